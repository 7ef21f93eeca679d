#include "core/hires/hi_res_original_matching.h"

#include "core/common/json_util.h"
#include "core/hires/hi_res_upload_error.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace trovara {

namespace {

QString lastPathComponent(const QString &text)
{
    qsizetype end = text.size();
    while (end > 1 && text.at(end - 1) == QLatin1Char('/'))
        --end;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'), end - 1);
    return text.mid(slash + 1, end - slash - 1);
}

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Case- and diacritic-insensitive folding: marks are dropped from the decomposed form.
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

bool isOriginalExtension(const std::string &name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string_view ext(name.data() + dot + 1, name.size() - dot - 1);
    if (ext.size() < 3 || ext.size() > 4)
        return false;
    std::string lower(ext);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "jpg" || lower == "jpeg" || lower == "png";
}

// The comparison form of an EXIF value: compatibility form, trimmed, without NUL, lower case.
QString exifComparable(const QString &value)
{
    QString text = json::trimmed(value.normalized(QString::NormalizationForm_KC));
    text.remove(QChar(0));
    return text.toLower();
}

void ensureExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

} // namespace

QStringList hiResFilenameMatchKeys(const QString &fileNameOrPath)
{
    const QString name = lastPathComponent(fileNameOrPath);
    const QString key = isPlainAscii(name) ? name.trimmed().toLower()
                                           : json::trimmed(folded(name.normalized(QString::NormalizationForm_KC))).toLower();
    if (key.isEmpty())
        return {};
    const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {key};
    return {key, key.left(dot)};
}

QHash<QString, QString> scanHiResOriginalFolderIndex(const QString &folder, const std::atomic<bool> *cancelled)
{
    namespace fs = std::filesystem;
    QHash<QString, QString> index;
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::error_code error;
    // Depth first, in the order the file system returns entries (no sorting).
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path current = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        std::vector<fs::path> below;
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error)
                break;
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                return index;
            const fs::directory_entry &entry = *it;
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.front() == '.')
                continue;
            std::error_code typeError;
            const fs::file_status status = entry.symlink_status(typeError);
            if (typeError)
                continue;
            if (fs::is_directory(status)) {
                below.push_back(entry.path());
                continue;
            }
            if (!isOriginalExtension(name) || !fs::is_regular_file(status))
                continue;
            const QString path = QFile::decodeName(QByteArray::fromStdString(entry.path().string()));
            for (const QString &key : hiResFilenameMatchKeys(QFile::decodeName(QByteArray::fromStdString(name)))) {
                if (!index.contains(key))
                    index.insert(key, path);
            }
        }
        // Subfolders in the order they were met.
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }
    return index;
}

HiResOriginalExif readHiResOriginalExif(const QString &path)
{
    ensureExiv2();
    HiResOriginalExif out;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return out;
        image->readMetadata();
        out.readable = true;
        const Exiv2::ExifData &exif = image->exifData();
        for (const Exiv2::Exifdatum &datum : exif) {
            const std::string group = datum.groupName();
            if (group == "Photo")
                out.hasExifDirectory = true;
            else if (group == "Image")
                out.hasTiffDirectory = true;
        }
        const auto text = [&exif](const char *key) -> std::optional<QString> {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it == exif.end() || it->typeId() != Exiv2::asciiString)
                return std::nullopt;
            return QString::fromStdString(it->toString());
        };
        out.dateTimeOriginal = text("Exif.Photo.DateTimeOriginal");
        out.make = text("Exif.Image.Make");
        out.model = text("Exif.Image.Model");
    } catch (const std::exception &) {
        out = HiResOriginalExif();
    }
    return out;
}

namespace HiResMatchChecks {

namespace {
// Every reason a check gives for holding an automatic send.
const QString kRequestMetadataIncomplete =
    QStringLiteral("Metadata EXIF dari permintaan Lumora tidak lengkap (DateTimeOriginal, Make, Model). "
                   "Pengiriman otomatis ditahan; pilih Original manual atau lengkapi metadata sumber.");
const QString kExifUnreadable = QStringLiteral("EXIF Original tidak dapat dibaca. Pengiriman otomatis ditahan.");
const QString kExifIncomplete =
    QStringLiteral("EXIF Original tidak lengkap (DateTimeOriginal, Make, Model). Pengiriman otomatis ditahan.");
const QString kDateMismatch =
    QStringLiteral("EXIF DateTimeOriginal tidak cocok dengan permintaan Lumora. Pengiriman otomatis ditahan.");
const QString kMakeMismatch = QStringLiteral("EXIF Camera Make tidak cocok dengan permintaan Lumora. Pengiriman otomatis ditahan.");
const QString kModelMismatch =
    QStringLiteral("EXIF Camera Model tidak cocok dengan permintaan Lumora. Pengiriman otomatis ditahan.");
const QString kNoContentID = QStringLiteral("ID foto Lumora tidak tersedia — pengiriman otomatis ditahan.");
const QString kFileInaccessible = QStringLiteral("File original tidak dapat diakses — pengiriman otomatis ditahan.");
} // namespace

std::optional<QString> strictEXIFMatchFailure(const HiResRequest &request, const QUrl &fileURL)
{
    const QString date = json::trimmed(request.remoteCaptureDate.value_or(QString()));
    const QString make = json::trimmed(request.remoteCameraMake.value_or(QString()));
    const QString model = json::trimmed(request.remoteCameraModel.value_or(QString()));
    if (date.isEmpty() || make.isEmpty() || model.isEmpty())
        return kRequestMetadataIncomplete;
    const HiResOriginalExif exif = readHiResOriginalExif(fileURL.toLocalFile());
    if (!exif.readable || !exif.hasExifDirectory || !exif.hasTiffDirectory)
        return kExifUnreadable;
    if (!exif.dateTimeOriginal || !exif.make || !exif.model)
        return kExifIncomplete;
    if (exifComparable(date) != exifComparable(*exif.dateTimeOriginal))
        return kDateMismatch;
    if (exifComparable(make) != exifComparable(*exif.make))
        return kMakeMismatch;
    if (exifComparable(model) != exifComparable(*exif.model))
        return kModelMismatch;
    return std::nullopt;
}

std::optional<QString> automaticMatchFailure(const HiResRequest &request, const QUrl &fileURL)
{
    if (json::isBlank(request.contentID))
        return kNoContentID;
    if (fileURL.isLocalFile() && QFileInfo(fileURL.toLocalFile()).isFile())
        return std::nullopt;
    return kFileInaccessible;
}

bool isHeldByMatchCheck(const HiResRequest &request)
{
    if (request.status != HiResRequest::Status::retry)
        return false;
    for (const QString *reason : {&kRequestMetadataIncomplete, &kExifUnreadable, &kExifIncomplete, &kDateMismatch,
                                  &kMakeMismatch, &kModelMismatch, &kNoContentID, &kFileInaccessible}) {
        if (request.message == *reason)
            return true;
    }
    return false;
}

bool isRecoverableOriginalMatchFailure(const HiResRequest &request)
{
    if (request.status != HiResRequest::Status::failed)
        return false;
    const QString message = json::trimmed(request.message).toLower();
    if (message == HiResUploadError::description(HiResUploadError::Kind::originalNotFound).toLower())
        return true;
    for (const char *fragment : {"original belum ditemukan", "belum ditemukan file original", "belum cocok otomatis"}) {
        if (message.contains(QLatin1String(fragment)))
            return true;
    }
    return false;
}

bool isMeaningfulEventName(const QString &name)
{
    const QString trimmed = json::trimmed(name);
    if (trimmed.isEmpty())
        return false;
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("canopy id ")) || lower.contains(QLatin1String("canopy/event belum dikenali"))
        || lower == QLatin1String("tidak diketahui"))
        return false;
    const QString last = lastPathComponent(trimmed);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        static const QStringList mediaExtensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                                    QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
                                                    QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("dng"),
                                                    QStringLiteral("raw"),  QStringLiteral("mp4"),  QStringLiteral("mov"),
                                                    QStringLiteral("m4v"),  QStringLiteral("avi")};
        if (mediaExtensions.contains(last.mid(dot + 1).toLower()))
            return false;
    }
    return true;
}

} // namespace HiResMatchChecks

} // namespace trovara
