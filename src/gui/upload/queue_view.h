#pragma once

#include <QWidget>

namespace trovara {

class LUTManager;
class SessionStore;
class UploadStore;
class WatermarkManager;

// The queue screen.
class QueueView : public QWidget
{
    Q_OBJECT
public:
    QueueView(UploadStore *uploadStore, SessionStore *sessionStore, LUTManager *lutManager,
              WatermarkManager *watermarkManager, QWidget *parent = nullptr);
};

} // namespace trovara
