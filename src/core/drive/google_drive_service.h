#pragma once

#include <QObject>

#include <QCoroTask>

namespace trovara {

// The Google Drive account, client and upload automation. One instance. Main thread.
class GoogleDriveService : public QObject
{
    Q_OBJECT
public:
    static GoogleDriveService &shared();

    // Refreshes the Google access token when it expires within 60 s; never fails.
    QCoro::Task<> refreshSessionIfNeeded();
    // Resumes the saved source folder, camera standby and folder monitor.
    void startSavedAutomationIfPossible();
    // Stops the folder monitor and camera intake and cancels the Drive tasks.
    void stopForApplicationTermination();

Q_SIGNALS:
    void changed();

private:
    GoogleDriveService() = default;
};

} // namespace trovara
