#pragma once

#include <QWidget>

namespace trovara {

class SessionStore;
class UploadStore;

// The upload screen.
class UploadView : public QWidget
{
    Q_OBJECT
public:
    explicit UploadView(UploadStore *uploadStore, SessionStore *sessionStore, QWidget *parent = nullptr);
};

} // namespace trovara
