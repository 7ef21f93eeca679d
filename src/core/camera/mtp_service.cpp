/*
 * Polls for an MTP device by running command-line tools as child processes, and copies media it
 * has not seen yet into a destination folder. A timer tick or importAll() begins a scan pass, a
 * coroutine that awaits detection, then the listing, then one download after another. m_scanning
 * keeps passes from overlapping, and scanFinished wakes callers waiting for their turn. Each pass
 * keeps its own copy of m_runToken, which stop() and the destructor cancel to kill the tool in
 * progress. The object can go away during a wait, so the pass holds a QPointer and tests it on
 * resuming.
 */
#include "core/camera/mtp_service.h"

#include "core/camera/camera_files.h"
#include "core/camera/camera_timers.h"
#include "core/common/notification_hub.h"
#include "core/common/signal_awaiter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace trovara {

using namespace std::chrono_literals;

namespace {

// Numbered names for MTP downloads have no practical limit.
constexpr int kUniqueNameLimit = 1000000;

bool isDecimal(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The text after `label` on the line, trimmed; none when the line does not carry the label.
std::optional<QString> valueAfter(const QString &line, QLatin1String label)
{
    const qsizetype at = line.indexOf(label, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    return line.mid(at + label.size()).trimmed();
}

} // namespace

MTPService &MTPService::shared()
{
    static auto *service = new MTPService(CameraFiles::mtpDirectory());
    return *service;
}

MTPService::MTPService(const QString &destination, QObject *parent)
    : QObject(parent)
    , m_coalescer(this, [this] { Q_EMIT changed(); })
    , m_destination(destination)
{
    QDir().mkpath(m_destination);
    m_isAvailable = executablePath(QStringLiteral("mtp-detect")) && executablePath(QStringLiteral("mtp-files"));
}

MTPService::~MTPService()
{
    if (m_timer)
        m_timer->cancel();
    // Cancelling kills a running tool; the pass it belonged to resumes later, finds its QPointer
    // null and touches no member.
    m_runToken.cancel();
}

std::optional<QString> MTPService::executablePath(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QList<MTPService::MTPEntry> MTPService::parseFiles(const QString &listing)
{
    QList<MTPEntry> entries;
    std::optional<QString> openId;
    const QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QString rest = line;
        // For "File ID: 12 Filename: A.JPG" the token is "12" and the rest becomes " Filename:
        // A.JPG", so an id and a name on one line work as well as on two. An id such as "0x1f" is
        // not decimal and leaves no record open, so the name after it is skipped.
        if (const auto id = valueAfter(line, QLatin1String("File ID:"))) {
            // A new record; one left without a name is dropped.
            const QString token = id->section(QRegularExpression(QStringLiteral("[ \\t]+")), 0, 0);
            openId = isDecimal(token) ? std::optional<QString>(token) : std::nullopt;
            rest = id->mid(token.size());
        }
        if (!openId)
            continue;
        if (const auto name = valueAfter(rest, QLatin1String("Filename:")); name && !name->isEmpty()) {
            entries.append({*openId, *name});
            openId.reset();
        }
    }
    return entries;
}

std::optional<QString> MTPService::deviceNameFromDetect(const QString &output)
{
    if (output.contains(QLatin1String("No raw devices found"), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The tool's own progress lines ("Listing raw device(s)", "Found 1 device(s):") carry no value;
    // a labelled line does, and the model's line names the device best.
    std::optional<QString> labelled;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const QString lower = line.toLower();
        if (!lower.contains(QLatin1String("model")) && !lower.contains(QLatin1String("device"))
            && !lower.contains(QLatin1String("manufacturer")))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || line.mid(colon + 1).trimmed().isEmpty())
            continue;
        // The whole line is returned, label included: "Manufacturer: X" followed by "Model: ABC"
        // gives "Model: ABC", while without a model line the first labelled one wins.
        if (lower.startsWith(QLatin1String("model:")))
            return line;
        if (!labelled)
            labelled = line;
    }
    return labelled.value_or(QStringLiteral("Perangkat MTP"));
}

// ---- start and stop

void MTPService::start()
{
    setAvailable(executablePath(QStringLiteral("mtp-detect")) && executablePath(QStringLiteral("mtp-files")));
    if (!m_isAvailable) {
        setStatus(QStringLiteral("MTP belum tersedia. Instal libmtp-tools (mtp-detect/mtp-files) untuk perangkat MTP."));
        return;
    }
    if (m_timer)
        m_timer->cancel();
    if (m_runToken.isCancelled())
        m_runToken = CancellationToken();
    // Set before tick(), because the scan runs synchronously up to its first wait and may already
    // publish a newer status.
    setStatus(QStringLiteral("Mencari perangkat MTP USB…"));
    tick();
    m_timer = CameraTimers::every(2s, this, [this] { tick(); });
}

void MTPService::stop()
{
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
    // Cancel first, then replace: the running pass shares the old state and must see it cancelled,
    // while later passes need a fresh one. m_scanning stays set until the killed tool has exited,
    // so a start() straight after may find its first tick skipped and scan on a later one.
    m_runToken.cancel();
    m_runToken = CancellationToken();
    setConnected(false);
    setDeviceName(QString());
    setStatus(QStringLiteral("MTP dihentikan."));
}

void MTPService::tick()
{
    // Scans never nest: a tick that finds one running leaves it alone.
    if (m_scanning)
        return;
    // The returned task is dropped on purpose: the coroutine has already run to its first wait,
    // with m_scanning set, and carries on by itself.
    scan(false);
}

QCoro::Task<> MTPService::importAll()
{
    if (!m_isAvailable) {
        setStatus(QStringLiteral("MTP tidak tersedia di komputer ini."));
        co_return;
    }
    QPointer<MTPService> self(this);
    // A loop, because several callers can wake on one scanFinished: the first to resume starts its
    // pass and sets m_scanning, and the others must wait again.
    while (self && self->m_scanning)
        co_await nextSignal(self.data(), &MTPService::scanFinished);
    if (!self)
        co_return;
    co_await self->scan(true);
}

// ---- one pass

QCoro::Task<> MTPService::scan(bool downloadAll)
{
    m_scanning = true;
    QPointer<MTPService> self(this);
    const CancellationToken token = m_runToken;
    const auto finish = [self] {
        if (!self)
            return;
        // Cleared before the signal, since importAll() tests the flag again when it wakes and
        // would otherwise go on waiting.
        self->m_scanning = false;
        Q_EMIT self->scanFinished();
    };

    const std::optional<QString> detect = executablePath(QStringLiteral("mtp-detect"));
    const std::optional<QString> files = executablePath(QStringLiteral("mtp-files"));
    if (!detect || !files) {
        setAvailable(false);
        setConnected(false);
        setStatus(QStringLiteral("MTP belum tersedia."));
        finish();
        co_return;
    }
    const QStringList noArguments;
    const ToolRun detected = co_await run(*detect, noArguments, detectTimeout, token);
    if (!self || token.isCancelled()) {
        finish();
        co_return;
    }
    const std::optional<QString> name = detected.status == 0 ? deviceNameFromDetect(detected.output) : std::nullopt;
    if (!name) {
        setConnected(false);
        setDeviceName(QString());
        setStatus(QStringLiteral("Tidak ada perangkat MTP yang dapat diakses."));
        finish();
        co_return;
    }
    // The name goes first because setConnected() emits connectionChanged at once, while a name
    // change is only announced later through the coalescer; a listener that reads deviceName() in
    // its slot then gets the new one.
    setDeviceName(*name);
    setConnected(true);

    const ToolRun listed = co_await run(*files, noArguments, listTimeout, token);
    if (!self || token.isCancelled()) {
        finish();
        co_return;
    }
    if (listed.status != 0) {
        setStatus(QStringLiteral("MTP terhubung, tetapi daftar file tidak dapat dibaca."));
        finish();
        co_return;
    }
    const QList<MTPEntry> entries = parseFiles(listed.output);
    setStatus(QStringLiteral("MTP aktif • ") + QString::number(entries.size()) + QStringLiteral(" media terdeteksi."));
    QList<MTPEntry> media;
    QList<MTPEntry> fresh;
    for (const MTPEntry &entry : entries) {
        if (!CameraFiles::isMTPMedia(entry.name))
            continue;
        media.append(entry);
        if (!m_knownFiles.contains(entry.key()))
            fresh.append(entry);
    }
    // With three media files listed and two already known, a timer pass fetches one and
    // importAll() fetches all three. Keys join id and name, so two objects with the same name
    // count separately.
    const QList<MTPEntry> wanted = downloadAll ? media : fresh;
    if (!wanted.isEmpty())
        co_await download(wanted, token);
    if (!self) {
        co_return;
    }
    // A pass cut short by stop() leaves what it never tried unseen.
    if (!token.isCancelled()) {
        for (const MTPEntry &entry : std::as_const(media))
            m_knownFiles.insert(entry.key());
    }
    finish();
}

QCoro::Task<> MTPService::download(QList<MTPEntry> entries, CancellationToken token)
{
    const std::optional<QString> getFile = executablePath(QStringLiteral("mtp-getfile"));
    if (!getFile)
        co_return;
    QPointer<MTPService> self(this);
    QDir().mkpath(m_destination);
    for (const MTPEntry &entry : entries) {
        if (!self || token.isCancelled())
            co_return;
        const QString name = CameraFiles::downloadName(entry.name);
        // The tool writes to a hidden scratch name; only a complete file gets its real name.
        const QString scratch = CameraFiles::scratchPath(m_destination);
        const QStringList arguments{entry.id, scratch};
        const ToolRun fetched = co_await run(*getFile, arguments, getFileTimeout, token);
        if (!self) {
            QFile::remove(scratch);
            co_return;
        }
        // Recorded whatever the outcome, so a file that fails is not tried again every 2 s;
        // importAll() still asks for it, as it does not filter by this set.
        m_knownFiles.insert(entry.key());
        // Exit status 0 alone is not enough: the scratch path must also hold a regular file. After
        // a cancel, the check at the head of the loop ends the download.
        if (fetched.status != 0 || token.isCancelled() || !QFileInfo(scratch).isFile()) {
            QFile::remove(scratch);
            continue;
        }
        const CameraFiles::Written written =
            CameraFiles::moveIntoPlace(scratch, m_destination, name, QLatin1Char('_'), kUniqueNameLimit);
        if (!written.ok())
            continue;
        ++m_downloadedCount;
        m_coalescer.mark();
        Q_EMIT downloadedCountChanged(m_downloadedCount);
        const QUrl url = QUrl::fromLocalFile(written.path);
        NotificationHub::shared().post(Notifications::tetherPhotoImported, url, QVariantMap{{QStringLiteral("url"), url}});
    }
}

// Runs one tool to its end without blocking the event loop. It uses no member of the service, so
// it can finish after the service has been destroyed, and its by-value parameters live in the
// coroutine frame across the waits.
QCoro::Task<MTPService::ToolRun> MTPService::run(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                                                 CancellationToken token)
{
    QProcess process;
    process.setProgram(tool);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    bool timedOut = false;
    const CancellationToken deadline = CameraTimers::after(timeout, &process, [&process, &timedOut] {
        timedOut = true;
        process.kill();
    });
    const QMetaObject::Connection cancelled =
        connect(token.state(), &CancellationState::cancelRequested, &process, [&process] { process.kill(); });
    process.start();
    // The state is tested before each wait, so a start that fails at once does not leave the
    // coroutine waiting for a signal that has already fired.
    while (process.state() != QProcess::NotRunning)
        co_await nextSignal(&process, &QProcess::stateChanged);
    deadline.cancel();
    disconnect(cancelled);

    ToolRun out;
    if (process.error() == QProcess::FailedToStart) {
        out.output = process.errorString();
        co_return out;
    }
    if (timedOut) {
        out.output = QStringLiteral("MTP command timeout");
        co_return out;
    }
    QByteArray bytes = process.readAllStandardOutput();
    bytes += process.readAllStandardError();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() means something only
    // afterwards. Invalid UTF-8 yields empty output, though the exit status is still reported.
    const QString text = decoder.decode(bytes);
    out.output = decoder.hasError() ? QString() : text;
    out.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return out;
}

// ---- publishing

void MTPService::setAvailable(bool on)
{
    if (m_isAvailable == on)
        return;
    m_isAvailable = on;
    m_coalescer.mark();
}

void MTPService::setConnected(bool on)
{
    // Returning early on an unchanged value means connectionChanged fires once per transition, not
    // on each 2 s pass that finds the same device.
    if (m_isConnected == on)
        return;
    m_isConnected = on;
    m_coalescer.mark();
    Q_EMIT connectionChanged(on);
}

void MTPService::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    m_coalescer.mark();
}

void MTPService::setDeviceName(const QString &name)
{
    if (m_deviceName == name)
        return;
    m_deviceName = name;
    m_coalescer.mark();
}

} // namespace trovara
