#pragma once

#include <QWidget>

namespace trovara {

class SessionStore;
class UploadStore;

// The home dashboard.
class DashboardHomeView : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardHomeView(UploadStore *uploadStore, SessionStore *sessionStore, QWidget *parent = nullptr);
};

} // namespace trovara
