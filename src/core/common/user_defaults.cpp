#include "core/common/user_defaults.h"

#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <mutex>

#include <sys/stat.h>

namespace trovara {

namespace {

// The INI forms below are those QSettings writes, so that QSettings reads the file back as it
// would read its own.

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

void appendEscapedKey(const QString &key, QByteArray &out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
}

void appendEscapedString(const QString &text, QByteArray &out)
{
    // Binary forms keep their bytes as Latin-1 characters; text goes out as UTF-8.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // A hexadecimal or octal escape reads every digit that follows it: a digit right after one is
    // escaped too.
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                out += text.mid(i, pair ? 2 : 1).toUtf8();
                if (pair)
                    ++i;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString variantToString(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1StringView(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    default:
        break;
    }
    const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
    }
    return (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant("))
        + QLatin1StringView(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

void appendValue(const QVariant &value, QByteArray &out)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            // An empty list reads back as no value, whose list is empty.
            out += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i != 0)
                out += ", ";
            appendEscapedString(variantToString(list.at(i)), out);
        }
        return;
    }
    appendEscapedString(variantToString(value), out);
}

// As with QSettings, a key also removes the keys of its group. True when anything went.
template<typename T>
bool removeWithGroup(QMap<QString, T> &map, const QString &key)
{
    const QString group = key + QLatin1Char('/');
    bool removed = map.remove(key) > 0;
    for (auto it = map.lowerBound(group); it != map.end() && it.key().startsWith(group);) {
        it = map.erase(it);
        removed = true;
    }
    return removed;
}

} // namespace

QByteArray UserDefaults::encodeIni(const QMap<QString, QVariant> &values)
{
    // Keys without a "/" go in [General]; "a/b/c" is key "b/c" in section [a].
    QMap<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].append({it.key(), it.value()});
        else
            sections[it.key().left(slash)].append({it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (section.key().isEmpty())
            out += "General";
        else if (section.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
            out += "%General";
        else
            appendEscapedKey(section.key(), out);
        out += "]\n";
        for (const auto &[key, value] : section.value()) {
            appendEscapedKey(key, out);
            out += '=';
            appendValue(value, out);
            out += '\n';
        }
    }
    return out;
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 + QStringLiteral("/Trovara/Trovara.conf"));
    return defaults;
}

// One file's values, shared by every object over that file in this program, as QSettings shares
// them: a value set through one is seen at once through another.
struct UserDefaults::File : std::enable_shared_from_this<UserDefaults::File>
{
    // Which file on the disk the values were last read from or written to.
    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };

    QString path;
    QMap<QString, QVariant> values;
    // The keys changed here since the last write: true when set, false when removed with their
    // group. Only these win over what another program wrote to the file meanwhile.
    QMap<QString, bool> changes;
    std::optional<Stamp> stamp;
    bool dirty = false;
    bool writeScheduled = false;
    std::optional<StorageFailure> lastWriteFailure;

    void read();
    void noteChange(const QString &key, bool set);
    bool write();
};

namespace {

std::mutex &filesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, std::weak_ptr<UserDefaults::File>> &openFiles()
{
    static QHash<QString, std::weak_ptr<UserDefaults::File>> files;
    return files;
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath)
{
    std::lock_guard lock(filesMutex());
    std::weak_ptr<File> &open = openFiles()[filePath];
    m_file = open.lock();
    if (m_file)
        return;
    m_file = std::make_shared<File>();
    m_file->path = filePath;
    m_file->read();
    open = m_file;
}

UserDefaults::~UserDefaults()
{
    sync();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_file->values.contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    return m_file->values.value(key);
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_file->values.insert(key, value);
    m_file->noteChange(key, true);
    scheduleWrite();
}

void UserDefaults::remove(const QString &key)
{
    if (removeWithGroup(m_file->values, key)) {
        m_file->noteChange(key, false);
        scheduleWrite();
    }
}

void UserDefaults::scheduleWrite()
{
    m_file->dirty = true;
    if (m_file->writeScheduled)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        sync();
        return;
    }
    m_file->writeScheduled = true;
    // Several changes in one turn of the event loop become one write.
    QMetaObject::invokeMethod(
        app,
        [file = std::weak_ptr<File>(m_file)] {
            if (const auto alive = file.lock()) {
                alive->writeScheduled = false;
                alive->write();
            }
        },
        Qt::QueuedConnection);
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = m_file->values.value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerValue(const QString &key) const
{
    bool ok = false;
    const QVariant v = m_file->values.value(key);
    if (v.typeId() == QMetaType::QString && (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("false")))
        return v.toString() == QLatin1String("true") ? 1 : 0;
    const qint64 i = v.toLongLong(&ok);
    if (ok)
        return i;
    const double d = v.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

double UserDefaults::doubleValue(const QString &key) const
{
    bool ok = false;
    const double d = m_file->values.value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = m_file->values.value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QStringList
        || v.typeId() == QMetaType::QVariantList)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = m_file->values.value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

QStringList UserDefaults::stringList(const QString &key) const
{
    return m_file->values.value(key).toStringList();
}

bool UserDefaults::sync()
{
    return m_file->write();
}

const std::optional<StorageFailure> &UserDefaults::lastWriteFailure() const
{
    return m_file->lastWriteFailure;
}

namespace {

std::optional<UserDefaults::File::Stamp> stampOf(const struct stat &info)
{
    return UserDefaults::File::Stamp{info.st_dev, info.st_ino, info.st_size,
                                     qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<UserDefaults::File::Stamp> stampOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

// The values of INI bytes as QSettings reads them. Read from a copy of a name of its own:
// QSettings answers from its cache for a path it read before when the size and the modification
// time (in milliseconds) look the same, and another program's write can look the same.
std::optional<QMap<QString, QVariant>> parseIni(const QByteArray &bytes)
{
    QMap<QString, QVariant> values;
    if (bytes.isEmpty())
        return values;
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/trovara-settings-XXXXXX.conf"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return std::nullopt;
    const QSettings file(copy.fileName(), QSettings::IniFormat);
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

} // namespace

void UserDefaults::File::read()
{
    // QSettings only reads: it writes through a buffer whose last flush can fail unnoticed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        stamp = stampOf(path);
        return;
    }
    struct stat info = {};
    const bool stamped = ::fstat(file.handle(), &info) == 0;
    const QByteArray bytes = file.readAll();
    const auto parsed = file.error() == QFileDevice::NoError ? parseIni(bytes) : std::nullopt;
    if (!parsed)
        return;
    // What this program changed and has not written yet stays as it is.
    QMap<QString, QVariant> merged = *parsed;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value()) {
            merged.insert(it.key(), values.value(it.key()));
            continue;
        }
        removeWithGroup(merged, it.key());
    }
    values = std::move(merged);
    stamp = stamped ? stampOf(info) : std::nullopt;
}

void UserDefaults::File::noteChange(const QString &key, bool set)
{
    // A removal takes the group's changes with it.
    if (!set)
        removeWithGroup(changes, key);
    changes.insert(key, set);
}

bool UserDefaults::File::write()
{
    if (!dirty)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Another program over the same file may have written it since: its keys are kept, and only
    // the keys changed here replace theirs.
    if (stampOf(path) != stamp)
        read();
    const auto written = DurableFile::write(path, encodeIni(values));
    StorageNotices::shared().report(path, written, [file = weak_from_this()] {
        const auto alive = file.lock();
        if (!alive || !alive->dirty)
            return false;
        alive->write();
        return true;
    });
    if (!written) {
        // Logged once per kind of failure; the changes stay, and StorageNotices tries them again
        // until there is room, not only with the next change.
        if (lastWriteFailure != written.error())
            TrovaraLogger::shared().log(QStringLiteral("[Settings]"), written.error().description());
        lastWriteFailure = written.error();
        return false;
    }
    dirty = false;
    changes.clear();
    stamp = stampOf(path);
    lastWriteFailure.reset();
    return true;
}

QString UserDefaults::filePath() const
{
    return m_file->path;
}

} // namespace trovara
