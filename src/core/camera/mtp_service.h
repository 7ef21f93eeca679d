#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace trovara {

// Reads photos and videos from a device that offers them only over MTP, by running the command-line
// tools mtp-detect, mtp-files and mtp-getfile (found on PATH, run without a shell). Every file it
// writes is announced with "Trovara.tetherPhotoImported" (object and user-info "url": the file's
// URL). Reports through its published values only. One instance. Main thread.
class MTPService : public QObject
{
    Q_OBJECT
public:
    // One file of a listing: its object identifier (decimal digits) and the name the device gives.
    struct MTPEntry
    {
        QString id;
        QString name;
        QString key() const { return id + QLatin1Char('|') + name; }
        bool operator==(const MTPEntry &) const = default;
    };

    struct ToolRun
    {
        int status = -1; // the tool's exit status; -1 when it could not start, crashed or timed out
        QString output;  // standard output, then standard error
    };

    static MTPService &shared();
    explicit MTPService(const QString &destination, QObject *parent = nullptr);
    ~MTPService() override;

    // Looks up the tools; when present, scans now and every 2 s.
    void start();
    // Stops the timer and any tool still running; the count and the files already seen are kept.
    void stop();
    // One listing that downloads every media file, seen before or not. Ends when the pass has ended.
    QCoro::Task<> importAll();

    bool isAvailable() const { return m_isAvailable; }
    bool isConnected() const { return m_isConnected; }
    const QString &status() const { return m_status; }
    const QString &deviceName() const { return m_deviceName; }
    int downloadedCount() const { return m_downloadedCount; }
    bool isScanning() const { return m_scanning; }

    // The listing read record by record: "File ID:" opens a record, the next "Filename:" names it.
    static QList<MTPEntry> parseFiles(const QString &listing);
    // The device line of mtp-detect's output; none when it reports no device.
    static std::optional<QString> deviceNameFromDetect(const QString &output);
    static std::optional<QString> executablePath(const QString &name);
    static inline const std::chrono::milliseconds detectTimeout{10000};
    static inline const std::chrono::milliseconds listTimeout{20000};
    static inline const std::chrono::milliseconds getFileTimeout{60000};

Q_SIGNALS:
    void changed();
    void connectionChanged(bool connected);
    void downloadedCountChanged(int count);
    // A scan pass has ended (also when it was cut short).
    void scanFinished();

private:
    QCoro::Task<> scan(bool downloadAll);
    QCoro::Task<> download(QList<MTPEntry> entries, CancellationToken token);
    QCoro::Task<ToolRun> run(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                             CancellationToken token);
    void tick();

    void setAvailable(bool on);
    void setConnected(bool on);
    void setStatus(const QString &text);
    void setDeviceName(const QString &name);

    ChangeCoalescer m_coalescer;
    QString m_destination;
    bool m_isAvailable = false;
    bool m_isConnected = false;
    QString m_status = QStringLiteral("MTP belum aktif.");
    QString m_deviceName;
    int m_downloadedCount = 0;

    std::optional<CancellationToken> m_timer;
    // Ends the running pass and its tool when stopped.
    CancellationToken m_runToken;
    QSet<QString> m_knownFiles;
    bool m_scanning = false;
};

} // namespace trovara
