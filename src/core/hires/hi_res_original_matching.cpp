/*
 * Pairs a requested photo with an original on disk and decides whether the pair may be sent
 * automatically. File names become folded keys; the folder scan maps those keys to paths, going
 * straight from bytes to keys for plain names and through the general key function for others, so
 * both routes must give identical keys. A chosen file can then be checked against the request by
 * presence or by EXIF text, and a failed check returns a fixed message. Later classification
 * recognises a request by its status and that message text, so the wording takes part in the
 * logic.
 */
#include "core/hires/hi_res_original_matching.h"

#include "core/common/json_util.h"
#include "core/hires/hi_res_upload_error.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace trovara {

namespace {

// Trailing slashes are cut first so that a folder path still yields its own name: for "/a/b/" end
// moves from 5 to 4, the last slash before it is at 2, and "b" is returned. A lone "/" gives an
// empty string, because the loop leaves at least one character.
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
    // Decomposition splits an accented letter into base letter and mark, which lets the loop drop
    // the mark: "Café" ends up as "cafe". Without this step a precomposed "é" would be a single
    // letter and pass through unchanged.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// .jpg, .jpeg or .png in any letter case.
bool isOriginalExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view ext = name.substr(dot + 1);
    // The length check also protects the four-byte buffer below, so a longer extension added to
    // the list needs both changed. A trailing dot, as in "photo.", gives an empty extension and is
    // refused here.
    if (ext.size() < 3 || ext.size() > 4)
        return false;
    char lower[4];
    for (size_t i = 0; i < ext.size(); ++i)
        lower[i] = char(std::tolower(static_cast<unsigned char>(ext[i])));
    const std::string_view folded(lower, ext.size());
    return folded == "jpg" || folded == "jpeg" || folded == "png";
}

// The comparison form of an EXIF value: compatibility form, trimmed, without NUL, lower case.
QString exifComparable(const QString &value)
{
    // Both sides of a comparison go through this same form, so " Canon" and "CANON" are equal.
    // Unlike file name folding it keeps diacritics, so "é" and "e" still differ.
    QString text = json::trimmed(value.normalized(QString::NormalizationForm_KC));
    text.remove(QChar(0));
    return text.toLower();
}

void ensureExiv2()
{
    // Exiv2's XMP parser setup is not thread-safe, so concurrent first readers must wait for one
    // single initialisation.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

} // namespace

QStringList hiResFilenameMatchKeys(const QString &fileNameOrPath)
{
    const QString name = lastPathComponent(fileNameOrPath);
    // ASCII names have no marks or compatibility forms to fold, so trimming and lower-casing is
    // enough for them. The folder scan has its own byte version of this branch; a change to the
    // key rules has to be made in both places.
    const QString key = isPlainAscii(name) ? name.trimmed().toLower()
                                           : json::trimmed(folded(name.normalized(QString::NormalizationForm_KC))).toLower();
    if (key.isEmpty())
        return {};
    const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
    // A name without a dot, or whose only dot comes first, has no stem to offer and gives one key.
    // Otherwise only the last extension goes: "IMG_1.edit.JPG" gives "img_1.edit.jpg" and
    // "img_1.edit".
    if (dot <= 0)
        return {key};
    return {key, key.left(dot)};
}

QHash<QString, QString> scanHiResOriginalFolderIndex(const QString &folder, const std::atomic<bool> *cancelled)
{
    QHash<QString, QString> index;
    // Each key goes to the first file that gives it.
    const auto own = [&index](const QString &key, const QString &path) {
        // Looking up a missing key inserts a null string, which marks it as not yet owned. With
        // "A.jpg" read before "A.png", each keeps its full key, but the shared key "a" stays with
        // "A.jpg".
        QString &owner = index[key];
        if (owner.isNull())
            owner = path;
    };
    // Depth first, in the order the file system returns entries (no sorting): the files of a
    // folder, then its subfolders in the order they were met. One read of each folder, and a stat
    // only where the entry does not give its type.
    std::vector<QByteArray> folders{QFile::encodeName(folder)};
    std::vector<QByteArray> below;
    char lowered[NAME_MAX + 1];
    while (!folders.empty()) {
        const QByteArray current = std::move(folders.back());
        folders.pop_back();
        DIR *dir = ::opendir(current.constData());
        // A folder that cannot be opened is passed over and the scan goes on, so an unreadable or
        // missing root simply gives an empty index.
        if (!dir)
            continue;
        const QByteArray separator = current.endsWith('/') ? QByteArray() : QByteArrayLiteral("/");
        const QString prefix = QFile::decodeName(current + separator);
        below.clear();
        while (const dirent *entry = ::readdir(dir)) {
            // Checked before each entry, so even one very large folder can be interrupted. The
            // caller gets a partial index, and must look at its own flag to tell that from a
            // finished scan.
            if (cancelled && cancelled->load(std::memory_order_relaxed)) {
                ::closedir(dir);
                return index;
            }
            const char *name = entry->d_name;
            // Besides hidden entries this drops "." and "..", without which the walk would descend
            // into itself forever. It also guarantees that the last dot of an accepted name is
            // never at position 0, so the stem key below is not empty.
            if (name[0] == '.' || name[0] == '\0')
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info;
                if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // DT_LNK stands here for everything that is neither folder nor regular file; the
                // type test below then ignores it, as it does real links.
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            const std::string_view bytes(name);
            if (type == DT_DIR) {
                below.push_back(current + separator + QByteArray(bytes.data(), qsizetype(bytes.size())));
                continue;
            }
            if (type != DT_REG || !isOriginalExtension(bytes))
                continue;
            // Camera names are plain ASCII: their keys come straight from the bytes.
            bool plain = !isAsciiSpace(bytes.front());
            for (size_t i = 0; plain && i < bytes.size(); ++i) {
                const auto c = static_cast<unsigned char>(bytes[i]);
                plain = c < 0x80;
                // Lower-casing happens in the same pass as the ASCII test. At the first byte of
                // 0x80 or above the loop stops, and the half-filled buffer is not used.
                lowered[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            }
            if (!plain) {
                const QString decoded = QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
                const QString path = prefix + decoded;
                for (const QString &key : hiResFilenameMatchKeys(decoded))
                    own(key, path);
                continue;
            }
            const QString path = prefix + QLatin1StringView(bytes.data(), qsizetype(bytes.size()));
            const qsizetype dot = qsizetype(bytes.rfind('.'));
            // Full name first, then the stem: "DSC_7.JPG" registers "dsc_7.jpg" and "dsc_7" for
            // the same path.
            own(QString::fromLatin1(lowered, qsizetype(bytes.size())), path);
            own(QString::fromLatin1(lowered, dot), path);
        }
        ::closedir(dir);
        // The vector is a stack read from its back, so subfolders go on in reverse: for a, b, c
        // met in that order it ends in c, b, a, and a is opened next. Its own subfolders then come
        // before b. This order decides which file owns a duplicate key.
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
        // Means only that the metadata could be parsed. An image without any EXIF also gets here,
        // which is why the two directory flags are kept separately.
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
            // A tag of another type counts as absent rather than being converted to text, so the
            // strict check reports incomplete EXIF instead of a mismatch.
            if (it == exif.end() || it->typeId() != Exiv2::asciiString)
                return std::nullopt;
            return QString::fromStdString(it->toString());
        };
        out.dateTimeOriginal = text("Exif.Photo.DateTimeOriginal");
        out.make = text("Exif.Image.Make");
        out.model = text("Exif.Image.Model");
    } catch (const std::exception &) {
        // Everything gathered so far is thrown away, so an exception halfway never leaves a result
        // marked readable with only some of its fields.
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
    // The request is judged before the file is opened, so missing request data is reported without
    // any disk read, whatever state the file is in.
    if (date.isEmpty() || make.isEmpty() || model.isEmpty())
        return kRequestMetadataIncomplete;
    const HiResOriginalExif exif = readHiResOriginalExif(fileURL.toLocalFile());
    if (!exif.readable || !exif.hasExifDirectory || !exif.hasTiffDirectory)
        return kExifUnreadable;
    if (!exif.dateTimeOriginal || !exif.make || !exif.model)
        return kExifIncomplete;
    // Dates are compared as text, not parsed: "2024:05:01 10:00:00" and "2024-05-01 10:00:00" do
    // not match. The first difference, in the order date, make, model, is the one reported.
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
    // A folder is refused, while a symbolic link to a regular file is accepted, since QFileInfo
    // follows links here.
    if (fileURL.isLocalFile() && QFileInfo(fileURL.toLocalFile()).isFile())
        return std::nullopt;
    return kFileInaccessible;
}

bool isHeldByMatchCheck(const HiResRequest &request)
{
    if (request.status != HiResRequest::Status::retry)
        return false;
    // Recognition rests on the message being identical to the constant. A new reason has to be
    // added to this list, and rewording one means requests carrying the old text are no longer
    // recognised as held.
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
    // The message was lower-cased above, so these fragments must be written in lower case to match
    // at all.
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
    // Only a known media extension disqualifies the name: "IMG_1.HEIC" is refused, whereas "Gala
    // 2.5" passes because "5" is not in the list.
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
