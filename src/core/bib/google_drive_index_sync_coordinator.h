#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace trovara {

class BIBAnalyzerStore;
class GoogleDriveService;

// Feeds every photo of a chosen Drive folder, subfolders included, into the bib analysis: lists the
// folder, skips the photos the store knows, downloads the others one at a time and hands each over
// as the Drive upload engine hands over an uploaded photo. The folder is only read. One sync at a
// time; it cannot be stopped and outlives the screen that started it. GUI thread only.
class GoogleDriveIndexSyncCoordinator : public QObject
{
    Q_OBJECT
public:
    static inline const QString initialStatus =
        QStringLiteral("Pilih folder Google Drive untuk mulai indeks BIB dan wajah.");
    static inline const QString stillRunningStatus =
        QStringLiteral("Sinkronisasi masih berjalan di background. Berpindah menu tidak menghentikan proses.");

    // The program's coordinator, made on first use and never released.
    static GoogleDriveIndexSyncCoordinator &shared();

    explicit GoogleDriveIndexSyncCoordinator(QObject *parent = nullptr);

    bool isRunning() const { return m_isRunning; }
    const QString &status() const { return m_status; }
    // The Drive index card writes its own lines here too.
    void setStatus(const QString &status);

    // Returns at once; the sync goes on in a task of its own. Does nothing when the folder or the
    // event is blank, and only says so when a sync is already running.
    void start(const QString &folderID, const QString &folderName, const QString &eventSlug, const QString &eventName,
               GoogleDriveService *drive, BIBAnalyzerStore *bibStore);

    // The links and time a Drive file is handed over with.
    static QString remoteLink(const QString &fileID);
    static QString previewLink(const QString &fileID);
    // Drive's modification time, milliseconds included; `fallback` when absent or unreadable.
    static QDateTime uploadTime(const std::optional<QString> &modifiedTime, const QDateTime &fallback);

Q_SIGNALS:
    void changed();

private:
    struct Run
    {
        QString folderID;
        QString folderLabel;
        QString eventLabel;
    };
    static QCoro::Task<> sync(QPointer<GoogleDriveIndexSyncCoordinator> self, QPointer<GoogleDriveService> drive,
                              QPointer<BIBAnalyzerStore> bibStore, Run run);
    void finish(const QString &status);

    bool m_isRunning = false;
    QString m_status = initialStatus;
};

} // namespace trovara
