#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace trovara {

class GoogleDriveService;
class TrovaraButton;

// The Google Drive screen. For now it carries the Google account alone: who is signed in, the
// service's status line, and the sign-in and sign-out buttons.
class GoogleDriveView : public QWidget
{
    Q_OBJECT
public:
    // `drive` defaults to the program's one Drive service; without one the account part stays empty.
    explicit GoogleDriveView(GoogleDriveService *drive = nullptr, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<GoogleDriveService> m_drive;
    QLabel *m_account = nullptr;
    QLabel *m_status = nullptr;
    TrovaraButton *m_login = nullptr;
    TrovaraButton *m_logout = nullptr;
};

} // namespace trovara
