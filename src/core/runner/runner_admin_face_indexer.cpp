/*
 * Publishes local photos in bulk to the portal, together with their face descriptors, driven by a
 * CSV whose rows are matched to files by name. The intake methods fill public fields such as
 * `csvText` and `folderFiles`; `startIndexing` checks consent, slug and token, then launches the
 * `runIndexing` coroutine, which reads those fields. Trouble found before the first row ends the
 * run, while trouble with a single row is only counted and logged. Replies from the portal pass
 * through a strict JSON reader, so a wrongly typed member rejects the whole reply. Unless the
 * indexer is destroyed while the run waits, the run finishes in `endRun`, which wipes the token
 * and carries out a pending `release`.
 */
#include "core/runner/runner_admin_face_indexer.h"

#include "core/common/durable_file.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/runner/runner_admin_records.h"
#include "core/runner/runner_face_descriptor_extractor.h"
#include "core/runner/runner_portal_sync_transport.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace trovara {

namespace {

using Error = RunnerAdminNativeAPIError;

// Builds an error from a message alone, leaving its second member empty.
Error failure(const QString &message)
{
    return Error{message, std::nullopt};
}

// Strict optional reads: missing or null is absent; another type fails the whole reply.
struct StrictReader
{
    QJsonObject object;
    // Once false this stays false, since each read can only and its own result into it. Callers
    // read all their fields first and test it once at the end.
    bool ok = true;

    const QJsonValue value(const char *key) const { return object.value(QLatin1String(key)); }
    bool absent(const QJsonValue &v) const { return v.isUndefined() || v.isNull(); }

    std::optional<QString> text(const char *key)
    {
        const QJsonValue v = value(key);
        if (absent(v))
            return std::nullopt;
        ok = ok && v.isString();
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    std::optional<bool> flag(const char *key)
    {
        const QJsonValue v = value(key);
        if (absent(v))
            return std::nullopt;
        ok = ok && v.isBool();
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    }
    std::optional<qint64> integer(const char *key)
    {
        const QJsonValue v = value(key);
        if (absent(v))
            return std::nullopt;
        // `toInteger` gives 0 for a number with a fraction, so 2.5 is compared with 0 and refused,
        // while 12.0 equals 12 and passes.
        const bool whole = v.isDouble() && v.toDouble() == double(v.toInteger());
        ok = ok && whole;
        return whole ? std::optional<qint64>(v.toInteger()) : std::nullopt;
    }
    std::optional<QStringList> texts(const char *key)
    {
        const QJsonValue v = value(key);
        if (absent(v))
            return std::nullopt;
        QStringList out;
        // A value that is not an array turns into an empty one here, so the loop is skipped and
        // only `ok` records the mismatch. The returned list therefore means nothing until `ok` has
        // been checked.
        const QJsonArray array = v.toArray();
        ok = ok && v.isArray();
        for (const QJsonValue &item : array) {
            ok = ok && item.isString();
            out.append(item.toString());
        }
        return out;
    }
};

// Yields nothing for a body that is not JSON or whose top level is not an object. Keys are turned
// to camel case here, which is why the readers below ask for one spelling only.
std::optional<QJsonObject> convertedObject(const QByteArray &body)
{
    const std::optional<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return RunnerAdminJson::convertKeysFromSnakeCase(*parsed).toObject();
}

QString number(qint64 n)
{
    return QString::number(n);
}

// The file manager's order: letters compared without case (and by the locale), runs of digits by
// their value. The collator's own numeric mode is not available in every build of the library.
int naturalCompare(const QCollator &collator, const QString &a, const QString &b)
{
    // `i` and `j` mark how far each string has been consumed. Each pass takes a digit run from
    // both, or a run without digits from both, and returns at the first difference. For IMG_2 and
    // IMG_10 the "IMG_" parts tie, then "2" is shorter than "10", so IMG_2 comes first.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros go, but the lookahead keeps the last character, so "007" becomes "7"
            // and "000" becomes "0".
            const QString na = a.mid(i, ei - i).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            const QString nb = b.mid(j, ej - j).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // order the same way as text. Nothing is converted to an integer, so a very long run
            // of digits cannot overflow.
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        // At least one side is not at a digit here, so at least one index moves forward and the
        // loop ends. If the other side is at a digit, its piece is empty.
        qsizetype ei = i;
        qsizetype ej = j;
        while (ei < a.size() && !a.at(ei).isDigit())
            ++ei;
        while (ej < b.size() && !b.at(ej).isDigit())
            ++ej;
        if (const int c = collator.compare(a.mid(i, ei - i), b.mid(j, ej - j)); c != 0)
            return c;
        i = ei;
        j = ej;
    }
    // Everything compared so far was equal, so the string with text left over sorts last: 1 if
    // that is `a`, -1 if it is `b`, 0 if both are used up. "7" and "007" also give 0.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

} // namespace

// ---- records

std::optional<RunnerAdminFaceStatus> RunnerAdminFaceStatus::fromReply(const QByteArray &body)
{
    const std::optional<QJsonObject> object = convertedObject(body);
    if (!object)
        return std::nullopt;
    StrictReader r{*object};
    RunnerAdminFaceStatus s;
    s.eventSlug = r.text("eventSlug");
    s.eventName = r.text("eventName");
    s.faceSearchEnabled = r.flag("faceSearchEnabled");
    s.keyConfigured = r.flag("keyConfigured");
    s.publishedPhotos = r.integer("publishedPhotos");
    s.indexedPhotos = r.integer("indexedPhotos");
    s.faceVectors = r.integer("faceVectors");
    s.modelVersion = r.text("modelVersion");
    s.preferredModelVersion = r.text("preferredModelVersion");
    s.supportedModelVersions = r.texts("supportedModelVersions");
    s.message = r.text("message");
    // Checked only after all members were read, because any one of them may have cleared `ok`.
    // Members that are merely missing stay empty and do not reject the reply.
    if (!r.ok)
        return std::nullopt;
    return s;
}

std::optional<RunnerAdminFaceIngestResult> RunnerAdminFaceIngestResult::fromReply(const QByteArray &body)
{
    const std::optional<QJsonObject> object = convertedObject(body);
    if (!object)
        return std::nullopt;
    StrictReader r{*object};
    RunnerAdminFaceIngestResult result;
    result.faceEmbeddingsStoredEncrypted = r.integer("faceEmbeddingsStoredEncrypted");
    result.galleryPublished = r.flag("galleryPublished");
    if (!r.ok)
        return std::nullopt;
    return result;
}

// ---- CSV

const QString RunnerFaceIndexerCSV::csvTemplate = QStringLiteral(
    "fileName,photoId,provider,previewUrl,originalUrl,bibCodes,takenAt,treeName\n"
    "DSC_0001.JPG,photo_0001,google_drive,https://drive.google.com/uc?export=view&id=PREVIEW_FILE_ID,"
    "https://drive.google.com/uc?export=download&id=ORIGINAL_FILE_ID,50273,2026-10-26T06:10:00Z,Jakarta 10K\n");

Result<QList<RunnerFaceIndexerRow>, Error> RunnerFaceIndexerCSV::parseCSV(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    // Trimming happens after the quotes have been taken off, so spaces at the edges of a quoted
    // field are lost too.
    const auto endField = [&] {
        row.append(field.trimmed());
        field.clear();
    };
    // A row whose fields are all empty is dropped, which covers blank lines and lines holding only
    // commas. Row positions in `rows` can thus differ from line positions in the text.
    const auto endRow = [&] {
        endField();
        if (std::any_of(row.cbegin(), row.cend(), [](const QString &f) { return !f.isEmpty(); }))
            rows.append(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes stands for one literal quote and the second is
                // skipped, so "a ""b""" reads as a "b".
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(c);
            }
            // Inside quotes, commas and line breaks are ordinary text, so they must not reach the
            // separator checks below.
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF counts as one line end; a lone CR or a lone LF ends the row as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRow();
        } else {
            field.append(c);
        }
    }
    // Flushes a last row that has no line break after it. When the text does end in a line break,
    // this adds one empty field, which `endRow` drops.
    endRow();
    // Tested before the row count, because an open quote swallows the rest of the text and could
    // otherwise be reported as missing data rows.
    if (inQuotes)
        return Err{failure(QStringLiteral("CSV tidak valid: tanda kutip belum ditutup."))};
    if (rows.size() < 2)
        return Err{failure(QStringLiteral("CSV harus memiliki header dan setidaknya satu baris data."))};

    QStringList header;
    for (QString name : rows.first()) {
        name = name.trimmed();
        // `trimmed` does not remove a byte order mark, and with it in place the first column would
        // not match its required name.
        if (name.startsWith(QChar(0xFEFF)))
            name.remove(0, 1);
        header.append(name);
    }
    for (const QString &required : requiredColumns) {
        if (!header.contains(required))
            return Err{failure(QStringLiteral("Header CSV wajib: fileName, photoId, provider, previewUrl, originalUrl."))};
    }
    QList<RunnerFaceIndexerRow> out;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        RunnerFaceIndexerRow values;
        // Cells are paired with the header by position. A short row gets empty strings for its
        // missing cells, surplus cells are ignored, and a column with an empty header is left out.
        // If a header name occurs twice, the later column wins.
        for (qsizetype c = 0; c < header.size(); ++c) {
            if (!header.at(c).isEmpty())
                values.insert(header.at(c), rows.at(r).value(c));
        }
        out.append(values);
    }
    return out;
}

// ---- the indexer

RunnerAdminFaceIndexer::RunnerAdminFaceIndexer(RunnerFaceDescriptorExtractor *extractor, QUrl base, QObject *parent)
    : QObject(parent)
    , m_extractor(extractor)
    , m_base(RunnerPortalAddress::parseBase(base.toString()).value_or(QUrl()))
{
}

RunnerFaceDescriptorExtractor &RunnerAdminFaceIndexer::extractor() const
{
    // The shared extractor is fetched on use, not at construction, when none was passed in.
    return m_extractor ? *m_extractor : RunnerFaceDescriptorExtractor::shared();
}

void RunnerAdminFaceIndexer::setStatus(const QString &text, std::optional<bool> isError)
{
    statusText = text;
    // Without `isError` the earlier flag stays as it was, so the progress texts of a run change
    // the wording only.
    if (isError)
        statusIsError = *isError;
    m_changes.mark();
}

bool RunnerAdminFaceIndexer::isValidEventSlug(const QString &slug)
{
    // One character, then 1 to 48, then one more gives 3 to 50 characters, with no hyphen at
    // either end: "a-b" passes, "ab" and "-ab" do not. The input is neither trimmed nor lowercased
    // here, so "Run10" is refused.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{1,48}[a-z0-9])$"));
    return pattern.match(slug).hasMatch();
}

bool RunnerAdminFaceIndexer::canStart() const
{
    // Asks for more than `startIndexing` does: CSV text and at least one folder file must also be
    // present. The token is measured after trimming, so padding does not help it reach the
    // minimum.
    return !isProcessing && privacyConsent && isValidEventSlug(eventSlug) && publishToken.trimmed().size() >= minimumTokenLength
        && !csvText.trimmed().isEmpty() && !folderFiles.isEmpty();
}

void RunnerAdminFaceIndexer::startIndexing()
{
    // Each check has its own message and returns before any state of the previous run is reset, so
    // the old logs and totals remain when a start is refused.
    if (!privacyConsent)
        return setStatus(QStringLiteral("Konfirmasi hak/izin wajib dicentang."), true);
    if (!isValidEventSlug(eventSlug))
        return setStatus(QStringLiteral("Slug event tidak valid."), true);
    if (publishToken.trimmed().size() < minimumTokenLength)
        return setStatus(QStringLiteral("Token publikasi tidak valid."), true);
    isProcessing = true;
    progress = 0;
    logs.clear();
    finalIndexedFaces = finalSkipped = finalFailed = 0;
    m_changes.mark();
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle. The flags above must be set before this call, as the run may already
    // reach `endRun` inside it.
    runIndexing();
}

void RunnerAdminFaceIndexer::appendLog(const QString &line)
{
    logs.append(line);
    // Drops the oldest lines first, so the 121st line pushes out the first.
    while (logs.size() > maximumLogLines)
        logs.removeFirst();
    m_changes.mark();
}

void RunnerAdminFaceIndexer::loadCSVFile(const QString &path)
{
    QFile file(path);
    QString error;
    if (file.open(QIODevice::ReadOnly)) {
        // Stateless decoding treats a sequence cut off at the end of the file as an error, where a
        // stateful decoder would wait for more bytes.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The bytes are converted when the result becomes a QString, so `hasError` has to be asked
        // afterwards. On an error the CSV loaded earlier and its name are kept.
        const QString text = decoder(file.readAll());
        if (!decoder.hasError()) {
            csvText = text;
            csvFileName = QFileInfo(path).fileName();
            return setStatus(QStringLiteral("CSV dimuat. Periksa header dan nama file sebelum mulai."), false);
        }
        error = QStringLiteral("isi file bukan teks UTF-8.");
    } else {
        error = file.errorString();
    }
    setStatus(QStringLiteral("CSV tidak dapat dibaca: ") + error, true);
}

void RunnerAdminFaceIndexer::saveTemplate(const QString &path)
{
    const auto written = DurableFile::write(path, RunnerFaceIndexerCSV::csvTemplate.toUtf8());
    if (written)
        return setStatus(QStringLiteral("Template CSV disimpan: ") + QFileInfo(path).fileName(), false);
    setStatus(QStringLiteral("Template CSV gagal disimpan: ") + written.error().description(), true);
}

QStringList RunnerAdminFaceIndexer::scanFolder(const QString &folder)
{
    QStringList found;
    // Folders still to be visited, taken from the front and added at the back, so the walk needs
    // no recursion. The order of visits matters little, as the result is sorted below.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        // Hidden entries (and everything inside hidden folders) are left out; linked folders are
        // not followed, so a link loop cannot hold the scan.
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            // `isDir` follows links, so a linked folder enters this branch and is dropped there. A
            // link to an image file does pass `isFile` below and is included.
            if (entry.isDir()) {
                if (!entry.isSymLink())
                    pending.append(entry.filePath());
            } else if (entry.isFile() && supportedExtensions.contains(entry.suffix().toLower())) {
                found.append(entry.filePath());
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Whole paths are compared, so folder names take part in the order. Paths that compare equal
    // keep the order in which the scan found them.
    std::stable_sort(found.begin(), found.end(),
                     [&](const QString &a, const QString &b) { return naturalCompare(collator, a, b) < 0; });
    return found;
}

void RunnerAdminFaceIndexer::chooseFolder(const QString &path)
{
    // Clears the flag of the earlier folder before the new one is judged, so it never describes a
    // folder that is no longer selected.
    stopFolderAccessIfNeeded();
    const QFileInfo info(path);
    folderAccessGranted = info.isDir() && info.isReadable();
    selectedFolderPath = path;
    folderFiles = scanFolder(path);
    selectedFolderName = path + QStringLiteral(" • ") + QLocale().toString(qint64(folderFiles.size())) + QStringLiteral(" foto didukung");
    if (folderFiles.isEmpty())
        setStatus(QStringLiteral("Folder ini tidak memiliki JPG, PNG, atau WebP yang didukung."), true);
    else
        setStatus(QStringLiteral("Folder dipilih. File akan diproses satu per satu."), false);
    // The log line is added only when the folder is unreadable and gave no files. A readable
    // folder without supported images gets the status text alone.
    if (!folderAccessGranted && folderFiles.isEmpty())
        appendLog(QStringLiteral("ERROR: Folder tidak dapat dibaca atau tidak berisi format yang didukung."));
}

void RunnerAdminFaceIndexer::stopFolderAccessIfNeeded()
{
    // There is no sandbox grant to give back here; only the flag follows the sheet.
    if (folderAccessGranted)
        m_changes.mark();
    folderAccessGranted = false;
}

void RunnerAdminFaceIndexer::release()
{
    indexerVisible = false;
    m_released = true;
    // During a run the object must outlive its sheet, so only the flags are set and `endRun` does
    // the deleting.
    if (!isProcessing) {
        stopFolderAccessIfNeeded();
        deleteLater();
    }
}

void RunnerAdminFaceIndexer::endRun()
{
    isProcessing = false;
    // The token is kept no longer than one run, whether it succeeded or stopped early. Another
    // start needs it entered again.
    publishToken.clear();
    if (!indexerVisible)
        stopFolderAccessIfNeeded();
    m_changes.mark();
    // Deletion waits for the event loop, so the coroutine that called this can still return
    // normally.
    if (m_released)
        deleteLater();
}

// ---- requests

QCoro::Task<Result<RunnerAdminFaceStatus, RunnerAdminNativeAPIError>> RunnerAdminFaceIndexer::fetchFaceStatus() const
{
    // Members are read only before the await. What follows it uses locals, so this coroutine can
    // finish even if the indexer is destroyed while the request is under way.
    const QString slug = eventSlug.trimmed().toLower();
    // The constructor stores an empty URL when `parseBase` refuses the address, so this test is
    // where a bad base comes to light.
    if (m_base.isEmpty())
        co_return Err{failure(QStringLiteral("Alamat pemeriksaan status wajah tidak valid."))};
    HttpRequest request;
    request.url = withQuery(appendPath(m_base, QStringLiteral("/api/face/status")), {{QStringLiteral("event"), slug}});
    request.timeout = std::chrono::seconds(30);
    request.maxBodyBytes = 1024 * 1024;
    request.header("Accept", "application/json").header("Cache-Control", "no-store");
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    // The three checks go from no usable exchange, to no usable status, to a status outside
    // 200–299. Only the last takes its message from the reply body.
    if (response.isTransportFailure())
        co_return Err{failure(response.failureDescription)};
    if (response.status <= 0)
        co_return Err{failure(QStringLiteral("Respons status wajah tidak valid."))};
    if (response.status < 200 || response.status >= 300)
        co_return Err{failure(RunnerAdminNativeErrorEnvelope::message(response.body, response.status))};
    const std::optional<RunnerAdminFaceStatus> status = RunnerAdminFaceStatus::fromReply(response.body);
    if (!status)
        co_return Err{failure(Error::unreadableReplyMessage)};
    co_return *status;
}

QCoro::Task<Result<RunnerAdminFaceIngestResult, RunnerAdminNativeAPIError>>
RunnerAdminFaceIndexer::postFaceMetadata(QJsonObject body, QString token) const
{
    // The base passed the portal address rule when the indexer was made, so the token never
    // travels anywhere but the portal's own https address.
    if (m_base.isEmpty())
        co_return Err{failure(QStringLiteral("Alamat endpoint indeks wajah tidak valid."))};
    HttpRequest request;
    request.method = "POST";
    request.url = appendPath(m_base, RunnerPortalSyncTransport::ingestPath);
    request.timeout = std::chrono::seconds(45);
    request.maxBodyBytes = 1024 * 1024;
    // A redirect is left to the caller, and a 3xx status falls outside the 200–299 range accepted
    // below, so it ends as a failure and is not followed with the token.
    request.redirects = RedirectMode::Manual;
    request.header("Accept", "application/json")
        .header("Content-Type", "application/json")
        .header("Origin", RunnerPortalAddress::text(m_base).toUtf8())
        .header("Authorization", "Bearer " + token.trimmed().toUtf8());
    request.body = json::compact(body);
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.isTransportFailure())
        co_return Err{failure(response.failureDescription)};
    if (response.status <= 0)
        co_return Err{failure(QStringLiteral("Respons Worker tidak valid."))};
    if (response.status < 200 || response.status >= 300)
        co_return Err{failure(RunnerAdminNativeErrorEnvelope::message(response.body, response.status))};
    const std::optional<RunnerAdminFaceIngestResult> result = RunnerAdminFaceIngestResult::fromReply(response.body);
    if (!result)
        co_return Err{failure(QStringLiteral("Respons Worker tidak menyertakan status publikasi galeri yang valid."))};
    co_return *result;
}

// ---- the run

QCoro::Task<> RunnerAdminFaceIndexer::runIndexing()
{
    // The indexer can be destroyed during any await, for example by its parent, while this
    // coroutine's frame lives on. After each await `self` must be tested before a member is
    // touched.
    QPointer<RunnerAdminFaceIndexer> self(this);
    // Ends the run with one message as both status and log line. It uses `self` without a test, so
    // call it only where `self` has been checked since the last await.
    const auto stop = [self](const QString &message) {
        self->setStatus(message, true);
        self->appendLog(QStringLiteral("ERROR: ") + message);
        self->endRun();
    };
    const QString version = RunnerPortalSyncTransport::faceModelVersion;

    setStatus(QStringLiteral("Memeriksa event, kunci enkripsi, dan status indeks…"));
    const Result<RunnerAdminFaceStatus, Error> preflight = co_await fetchFaceStatus();
    if (!self)
        co_return;
    if (!preflight)
        co_return stop(preflight.error().message);
    statusSnapshot = *preflight;
    // Comparing an optional with true also catches a missing value, so a reply that leaves the
    // member out stops the run just as false does.
    if (preflight->faceSearchEnabled != true)
        co_return stop(QStringLiteral("Pencarian wajah belum diaktifkan pada pengaturan event."));
    if (preflight->keyConfigured != true)
        co_return stop(QStringLiteral("FACE_INDEX_ENCRYPTION_KEY belum dikonfigurasi di Worker."));
    // The version may be named in any one of three places. A reply without a supported list still
    // passes if its preferred or current model equals `version`.
    if (!preflight->supportedModelVersions.value_or(QStringList()).contains(version)
        && preflight->preferredModelVersion != version && preflight->modelVersion != version)
        co_return stop(QStringLiteral("Worker belum mendukung model wajah V3 Trovara. Perbarui Runner terlebih dahulu."));
    appendLog(QStringLiteral("Preflight lolos: ") + number(preflight->publishedPhotos.value_or(0)) + QStringLiteral(" foto published; ")
              + number(preflight->indexedPhotos.value_or(0)) + QStringLiteral(" foto sudah berindeks; model ")
              + preflight->modelVersion.value_or(version) + QStringLiteral("."));

    const Result<QList<RunnerFaceIndexerRow>, Error> parsed = RunnerFaceIndexerCSV::parseCSV(csvText);
    if (!parsed)
        co_return stop(parsed.error().message);
    const QList<RunnerFaceIndexerRow> rows = *parsed;
    static const QRegularExpression photoIdPattern(QStringLiteral("^[A-Za-z0-9_-]{8,96}$"));
    static const QStringList providers = {QStringLiteral("google_drive"), QStringLiteral("lumora"), QStringLiteral("other")};
    QSet<QString> seen;
    // All rows are checked before the first photo is posted, so a mistake in the last row stops
    // the run with nothing published. Providers and file names are compared with case.
    for (const RunnerFaceIndexerRow &row : rows) {
        for (const QString &column : RunnerFaceIndexerCSV::requiredColumns) {
            if (row.value(column).trimmed().isEmpty())
                co_return stop(QStringLiteral("CSV memiliki kolom wajib yang kosong (") + column + QStringLiteral(")."));
        }
        const QString fileName = row.value(QStringLiteral("fileName"));
        if (!photoIdPattern.match(row.value(QStringLiteral("photoId"))).hasMatch())
            co_return stop(QStringLiteral("photoId tidak valid untuk ") + fileName
                           + QStringLiteral(". Gunakan 8–96 huruf/angka/underscore/tanda hubung."));
        if (!providers.contains(row.value(QStringLiteral("provider"))))
            co_return stop(QStringLiteral("Provider tidak valid untuk ") + fileName + QStringLiteral("."));
        if (seen.contains(fileName))
            co_return stop(QStringLiteral("CSV memiliki fileName duplikat: ") + fileName);
        seen.insert(fileName);
    }
    // Maps a bare file name to all paths that carry it, since the CSV knows no folders. Names that
    // differ in case are separate keys.
    QHash<QString, QStringList> files;
    for (const QString &path : std::as_const(folderFiles))
        files[QFileInfo(path).fileName()].append(path);
    setStatus(QStringLiteral("Model AI wajah disiapkan. Foto akan diproses secara lokal satu per satu."));

    const qsizetype total = rows.size();
    qint64 faces = 0;
    int failed = 0;
    int skipped = 0;
    for (qsizetype i = 0; i < total; ++i) {
        const RunnerFaceIndexerRow &row = rows.at(i);
        const QString fileName = row.value(QStringLiteral("fileName"));
        const QStringList matches = files.value(fileName);
        bool reached = false;
        // Exactly one match is needed. With DSC_0001.JPG in two subfolders there is no telling
        // which one the row means, so it is skipped, not guessed.
        if (matches.size() != 1) {
            ++skipped;
            appendLog(QStringLiteral("DILEWATI ") + fileName + QStringLiteral(": ")
                      + (matches.isEmpty() ? QStringLiteral("file tidak ditemukan di folder")
                                           : QStringLiteral("nama file sama di beberapa subfolder"))
                      + QStringLiteral("."));
        } else {
            reached = true;
            RunnerFaceDescriptorExtractor &engine = extractor();
            const QString path = matches.first();
            const Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError> descriptors = co_await engine.descriptors(path);
            if (!self)
                co_return;
            // A photo that cannot be processed counts as failed and the loop moves on; the
            // remaining rows are still handled.
            if (!descriptors) {
                ++failed;
                appendLog(QStringLiteral("GAGAL ") + fileName + QStringLiteral(": ") + descriptors.error().description());
            } else {
                QJsonArray bibs;
                // Codes are separated by semicolons and empty pieces are dropped: "50273; 50274;"
                // gives two codes. An empty cell gives an empty array, which goes out along with
                // `allowEmptyBib`.
                const QStringList pieces = row.value(QStringLiteral("bibCodes")).split(QLatin1Char(';'));
                for (const QString &piece : pieces) {
                    if (!piece.trimmed().isEmpty())
                        bibs.append(piece.trimmed());
                }
                const QString takenAt = row.value(QStringLiteral("takenAt"));
                const QString treeName = row.value(QStringLiteral("treeName"));
                QJsonObject body{
                    {QStringLiteral("eventSlug"), eventSlug.trimmed().toLower()},
                    {QStringLiteral("photoId"), row.value(QStringLiteral("photoId"))},
                    {QStringLiteral("fileName"), fileName},
                    {QStringLiteral("provider"), row.value(QStringLiteral("provider"))},
                    {QStringLiteral("previewUrl"), row.value(QStringLiteral("previewUrl"))},
                    {QStringLiteral("originalUrl"), row.value(QStringLiteral("originalUrl"))},
                    {QStringLiteral("bibCodes"), bibs},
                    {QStringLiteral("takenAt"), takenAt.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(takenAt)},
                    {QStringLiteral("treeName"), treeName.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(treeName)},
                    {QStringLiteral("includeInGallery"), true},
                    {QStringLiteral("publishToGallery"), true},
                    {QStringLiteral("allowEmptyBib"), true},
                    {QStringLiteral("visibility"), QStringLiteral("public")},
                    {QStringLiteral("manualConfirmed"), false},
                    {QStringLiteral("confidence"), 0},
                };
                // A photo in which no face was found is still posted and published, but without
                // embeddings, model version or the consent member that belongs to them.
                const bool sent = !descriptors->isEmpty();
                if (sent) {
                    body.insert(QStringLiteral("faceEmbeddings"), RunnerPortalSyncTransport::faceEmbeddingsJson(*descriptors));
                    body.insert(QStringLiteral("modelVersion"), version);
                    body.insert(QStringLiteral("faceIndexConsentConfirmed"), true);
                }
                const QString token = publishToken;
                const Result<RunnerAdminFaceIngestResult, Error> posted = co_await postFaceMetadata(body, token);
                if (!self)
                    co_return;
                if (!posted) {
                    ++failed;
                    appendLog(QStringLiteral("GAGAL ") + fileName + QStringLiteral(": ") + posted.error().message);
                } else if (posted->galleryPublished != true) {
                    ++failed;
                    appendLog(QStringLiteral("GAGAL ") + fileName
                              + QStringLiteral(": Worker belum mengonfirmasi foto masuk Foto Online Event dan Foto Publik."));
                } else {
                    // A missing count adds 0, and a negative one is raised to 0 so that it cannot
                    // lower the total.
                    const qint64 stored = std::max<qint64>(0, posted->faceEmbeddingsStoredEncrypted.value_or(0));
                    faces += stored;
                    const QString outcome = sent ? QString(QStringLiteral(": ") + number(stored)
                                                           + QStringLiteral(" descriptor wajah tersimpan terenkripsi; foto diterbitkan ke galeri."))
                                                 : QStringLiteral(": foto diterbitkan ke galeri tanpa BIB; tidak ada wajah yang dapat diindeks.");
                    appendLog(QStringLiteral("OK ") + fileName + outcome);
                }
            }
        }
        // `total` is at least 1, because `parseCSV` refuses a CSV without data rows. After the
        // third of four rows this is 0.75.
        progress = double(i + 1) / double(total);
        setStatus(QStringLiteral("Proses ") + number(i + 1) + QLatin1Char('/') + number(total)
                  + (reached ? QStringLiteral(" • descriptor ") : QStringLiteral(" • wajah ")) + number(faces)
                  + QStringLiteral(" • gagal ") + number(failed) + QStringLiteral(" • dilewati ") + number(skipped));
    }
    finalIndexedFaces = int(faces);
    finalSkipped = skipped;
    finalFailed = failed;
    const Result<RunnerAdminFaceStatus, Error> final = co_await fetchFaceStatus();
    if (!self)
        co_return;
    // If the closing request fails, the snapshot is emptied, so the numbers from before the run
    // are not shown as its result. The run itself still counts as finished.
    statusSnapshot = final ? std::optional<RunnerAdminFaceStatus>(*final) : std::nullopt;
    // A run in which no photo went through ends on that, not on the portal's own state line, which
    // may well say the index is active.
    const bool nonePublished = failed + skipped >= total;
    const QString closing = nonePublished ? QStringLiteral("Tidak ada foto yang berhasil diproses.")
                            : statusSnapshot && statusSnapshot->message ? *statusSnapshot->message
                                                                        : QStringLiteral("Status akhir belum tersedia.");
    // The error flag is set explicitly here, replacing whatever the progress texts left standing:
    // a single failed or skipped row marks the finished run as an error.
    setStatus(QStringLiteral("Selesai. Metadata diproses: ") + number(total) + QStringLiteral("; descriptor wajah diproses: ")
                  + number(faces) + QStringLiteral("; gagal: ") + number(failed) + QStringLiteral("; dilewati: ")
                  + number(skipped) + QStringLiteral(". ") + closing,
              failed > 0 || skipped > 0);
    appendLog(QStringLiteral("Selesai: ") + number(total) + QStringLiteral(" metadata; ") + number(faces)
              + QStringLiteral(" descriptor; ") + number(failed) + QStringLiteral(" gagal; ") + number(skipped)
              + QStringLiteral(" dilewati."));
    endRun();
}

} // namespace trovara
