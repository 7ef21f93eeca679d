#pragma once

#include <QObject>
#include <QPointer>

namespace trovara {

class UploadStore;

// The watched-folder detector that feeds new files to the upload store. One instance. Main thread.
class FolderAutoDetectManager : public QObject
{
    Q_OBJECT
public:
    static FolderAutoDetectManager &shared();

    // Binds the detector to the store (kept weakly) and resumes watching the saved folder.
    void configure(UploadStore *uploadStore);
    UploadStore *uploadStore() const { return m_uploadStore.data(); }

    // Stops the scan timer and gives up the folder.
    void stopForApplicationTermination();

Q_SIGNALS:
    void changed();

private:
    FolderAutoDetectManager();

    QPointer<UploadStore> m_uploadStore;
};

} // namespace trovara
