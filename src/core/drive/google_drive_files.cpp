/*
 * Finds the media files under a folder, identifies each by size and modification time, and
 * computes the checksums and media type for an upload. A scan walks the folders, filters by
 * extension, sorts by path and then stamps each file through the same stat helper that the
 * checksum code uses to notice a change during reading. Signatures feed the fingerprint, which
 * ties one state of a file to one destination. The extension sets are built on first use and only
 * read afterwards, and the one reused buffer belongs to its thread, so calls share no changing
 * state.
 */
#include "core/drive/google_drive_files.h"

#include "core/common/local_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

namespace trovara {

namespace {

QSet<QString> setOf(std::initializer_list<const char *> names)
{
    QSet<QString> out;
    for (const char *name : names)
        out.insert(QString::fromLatin1(name));
    return out;
}

QString hex(const unsigned char *bytes, unsigned int length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), int(length)).toHex());
}

// Size and modification time, the two things by which a file counts as unchanged. Equality
// compares the double exactly, which works because both sides come from the same conversion in
// stampOf().
struct FileStamp
{
    qint64 size = -1;
    double seconds = 0;
    bool operator==(const FileStamp &) const = default;
};

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Near 1.7 billion seconds a double steps by about 0.24 microseconds, so the nanoseconds are
    // kept only to that precision.
    return FileStamp{qint64(info.st_size), double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9};
}

// Paths compared without regard to case, with runs of digits compared by their value, so IMG_2
// comes before IMG_10 whatever the machine's locale.
bool naturalLess(const QString &a, const QString &b)
{
    // Each path has its own position, since equal numbers may differ in length: "007" and "7"
    // match but move i by three and j by one.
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
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // Leading zeros do not change the value; the last digit is kept, so "000" becomes "0"
            // and not an empty run.
            while (da.size() > 1 && da.front() == QLatin1Char('0'))
                da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0'))
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number, so 2 sorts before 10.
            // Nothing is converted to an integer, so a very long run cannot overflow.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // Here at least one path is used up, and the one with less left comes first. "IMG_2" and
    // "img_02" both end with nothing left, so neither is less and they count as equal.
    return (a.size() - i) < (b.size() - j);
}

const QString kChangedWhileRead = QStringLiteral("File sumber berubah saat dibaca: %1. Upload dihentikan agar checksum "
                                                 "sesuai dengan isi file; coba Upload Ulang setelah file selesai disalin.");

} // namespace

QSet<QString> GoogleDriveChecksums::tokens() const
{
    // The prefix tells which algorithm made the digest, so both can share one set.
    return {QStringLiteral("md5:") + md5, QStringLiteral("sha256:") + sha256};
}

namespace GoogleDriveFiles {

const QSet<QString> &photoExtensions()
{
    static const QSet<QString> set = setOf({"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "bmp", "dng",
                                            "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
                                            "pef", "3fr", "iiq", "k25", "kdc", "mos", "mrw", "raw", "rwl", "x3f"});
    return set;
}

const QSet<QString> &supportedMediaExtensions()
{
    // Adding two sets gives their union: the 30 photo extensions plus 19 video ones make the 49.
    static const QSet<QString> set = photoExtensions()
                                     + setOf({"mp4", "mov", "m4v", "avi", "mkv", "mts", "m2ts", "m2t", "ts", "3gp",
                                              "webm", "wmv", "mpg", "mpeg", "vob", "mxf", "dv", "flv", "f4v"});
    return set;
}

const QSet<QString> &cameraPhotoExtensions()
{
    // Written out in full, not derived: it lacks 3fr, iiq, k25, kdc, mos and mrw, and an extension
    // added to photoExtensions() does not appear here by itself.
    static const QSet<QString> set = setOf({"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "bmp", "dng",
                                            "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
                                            "pef", "raw", "rwl", "x3f"});
    return set;
}

const QSet<QString> &compressibleExtensions()
{
    static const QSet<QString> set = setOf({"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "bmp"});
    return set;
}

const QSet<QString> &rawExtensions()
{
    // The 30 photo extensions less the 9 compressible ones leave 21. A new photo extension
    // therefore counts as RAW unless it is also added to compressibleExtensions().
    static const QSet<QString> set = photoExtensions() - compressibleExtensions();
    return set;
}

QString standardizedPath(const QString &path)
{
    // Works on the text alone: the disk is not asked and symbolic links are not resolved.
    return QDir::cleanPath(path);
}

QString lowerExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

QString signatureText(qint64 size, double secondsSince1970)
{
    // to_chars ignores the locale and, given no precision, writes the shortest digits that read
    // back to the same double; the fixed format rules out an exponent. Size 2048 at 1700000000.5
    // gives "2048|1700000000.5".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), secondsSince1970,
                                      std::chars_format::fixed);
    QString seconds = QString::fromLatin1(buffer.data(), int(result.ptr - buffer.data()));
    // A whole second comes out as "1700000000" and gets its ".0" here. The text is hashed into
    // fingerprints, so changing its form would change the fingerprint of an untouched file.
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    return QString::number(size) + QLatin1Char('|') + seconds;
}

std::optional<QString> signature(const QString &path)
{
    const auto stamp = stampOf(path);
    if (!stamp)
        return std::nullopt;
    return signatureText(stamp->size, stamp->seconds);
}

QString fingerprint(const QString &path, const QString &signature, const QString &destinationID)
{
    // The path is hashed as given, so callers must spell it the same way each time to get the same
    // fingerprint. The same file bound for another destination gets a different one.
    const QByteArray text = (destinationID + QLatin1Char('|') + path + QLatin1Char('|') + signature).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

qint64 expectedSize(const QString &signature)
{
    bool ok = false;
    // Takes the part before the first bar: "2048|1700000000.0" gives 2048, while an empty or
    // non-numeric front fails to parse and gives 0.
    const qint64 size = signature.section(QLatin1Char('|'), 0, 0).toLongLong(&ok);
    return ok ? size : 0;
}

QList<QUrl> mediaFiles(const QString &folder)
{
    // The sort key is kept apart from the URL because the two differ when a file is reached
    // through a link.
    struct Entry
    {
        QString path;
        QUrl url;
    };
    QList<Entry> entries;
    // Listed by hand, so a name that is not valid UTF-8 is reached through its link instead of
    // being passed over. Hidden entries are not listed, so hidden folders are not entered either;
    // links are not followed.
    QStringList folders{folder};
    // A queue instead of recursion, so deep nesting does not use up the stack. The order of visits
    // matters little, as everything is sorted at the end.
    while (!folders.isEmpty()) {
        const QString current = folders.takeFirst();
        for (const LocalFiles::Entry &item : LocalFiles::list(current)) {
            if (item.isHidden || item.isSymLink)
                continue;
            if (item.isDir) {
                // A folder with a listing failure is left out and the scan goes on with the
                // others.
                if (item.failure.isEmpty())
                    folders.append(item.path);
                continue;
            }
            // The extension comes from the file's name, not from item.path, which may be a link.
            // The test for a missing dot is needed: with dot at -1, mid(0) would return the whole
            // name and a file called just "jpg" would pass.
            const qsizetype dot = item.fileName.lastIndexOf(QLatin1Char('.'));
            if (!item.isFile || !item.failure.isEmpty() || dot < 0
                || !supportedMediaExtensions().contains(item.fileName.mid(dot + 1).toLower()) || item.size <= 0)
                continue;
            // A link stands for a name that is not valid UTF-8; it sorts by the folder it is in.
            const QString sortPath = standardizedPath(current + QLatin1Char('/') + item.fileName);
            entries.append({sortPath, QUrl::fromLocalFile(standardizedPath(item.path))});
        }
    }
    // Stable, so paths that compare as equal, such as those differing only in case, stay in the
    // order they were listed.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return naturalLess(a.path, b.path); });
    QList<QUrl> out;
    out.reserve(entries.size());
    for (const Entry &entry : std::as_const(entries))
        out.append(entry.url);
    return out;
}

QList<GoogleDriveScannedFile> scanSourceFiles(const QString &folder)
{
    QList<GoogleDriveScannedFile> out;
    for (const QUrl &url : mediaFiles(folder)) {
        // A file may vanish between the listing and this call; it then has no signature and is
        // dropped without failing the scan.
        if (auto text = signature(url.toLocalFile()))
            out.append({url, *text});
    }
    return out;
}

DriveResult<GoogleDriveChecksums> contentChecksums(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Stamped before opening, so a change between this point and the end of reading shows up in
    // the comparison below.
    const auto before = stampOf(path);
    QFile file(path);
    if (!before || !file.open(QIODevice::ReadOnly))
        return Err{DriveFailure::file(QStringLiteral("File \"%1\" tidak dapat dibuka.").arg(name))};

    using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    // The deleter frees both contexts on every early return.
    Context md5(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Context sha(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md5 || !sha || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1
        || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
        return Err{DriveFailure::file(QStringLiteral("Checksum file tidak dapat dihitung."))};

    // Small enough that the second digest finds the piece still in the processor's cache, and kept
    // by the thread: a fresh large buffer per file costs page faults on every file.
    constexpr qint64 piece = 256 * 1024;
    // One buffer per thread, kept until the thread ends, so parallel checksums do not write over
    // each other's data.
    thread_local const std::unique_ptr<char[]> buffer(new char[piece]);
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.read(buffer.get(), piece);
        // A negative count is a read error and zero is the end of the file; taking them as one
        // would pass off a partial read as complete.
        if (read < 0)
            return Err{DriveFailure::file(QStringLiteral("File \"%1\" tidak dapat dibaca.").arg(name))};
        if (read == 0)
            break;
        EVP_DigestUpdate(md5.get(), buffer.get(), size_t(read));
        EVP_DigestUpdate(sha.get(), buffer.get(), size_t(read));
        total += read;
    }
    file.close();
    // A stat that fails here yields an empty optional, which differs from the first stamp, so a
    // file deleted meanwhile is refused too. The byte count catches a short read that the stamps
    // miss.
    if (stampOf(path) != before || total != before->size)
        return Err{DriveFailure::file(kChangedWhileRead.arg(name))};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    GoogleDriveChecksums out;
    // Each call sets length to its own digest size, 16 bytes for MD5 and 32 for SHA-256, so the
    // array can be used twice and the texts have 32 and 64 characters.
    EVP_DigestFinal_ex(md5.get(), digest, &length);
    out.md5 = hex(digest, length);
    EVP_DigestFinal_ex(sha.get(), digest, &length);
    out.sha256 = hex(digest, length);
    return out;
}

QString uploadMIMEType(const QString &path)
{
    // Looked up before the MIME database, so these types do not depend on what the machine has
    // installed.
    static const QHash<QString, QString> videos = {
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},       {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("f4v"), QStringLiteral("video/mp4")},       {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")}, {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("mts"), QStringLiteral("video/mp2t")},      {QStringLiteral("m2ts"), QStringLiteral("video/mp2t")},
        {QStringLiteral("m2t"), QStringLiteral("video/mp2t")},      {QStringLiteral("ts"), QStringLiteral("video/mp2t")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},      {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("wmv"), QStringLiteral("video/x-ms-wmv")},  {QStringLiteral("mpg"), QStringLiteral("video/mpeg")},
        {QStringLiteral("mpeg"), QStringLiteral("video/mpeg")},     {QStringLiteral("vob"), QStringLiteral("video/dvd")},
        {QStringLiteral("mxf"), QStringLiteral("application/mxf")}, {QStringLiteral("dv"), QStringLiteral("video/x-dv")},
        {QStringLiteral("flv"), QStringLiteral("video/x-flv")},
    };
    const QString extension = QFileInfo(path).suffix();
    if (const auto it = videos.constFind(extension.toLower()); it != videos.cend())
        return *it;
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    // By name only: the registry's type for the extension, as the file's content is not asked.
    static const QMimeDatabase database;
    // The made-up stem "x" keeps the real file name from matching a pattern of its own; only the
    // extension decides.
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    if (types.isEmpty() || types.first().isDefault())
        return QStringLiteral("application/octet-stream");
    return types.first().name();
}

} // namespace GoogleDriveFiles

} // namespace trovara
