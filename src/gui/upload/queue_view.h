#pragma once

#include <QWidget>

namespace trovara {

class SessionStore;
class UploadStore;

// The queue screen.
class QueueView : public QWidget
{
    Q_OBJECT
public:
    explicit QueueView(UploadStore *uploadStore, SessionStore *sessionStore, QWidget *parent = nullptr);
};

} // namespace trovara
