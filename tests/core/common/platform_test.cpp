/*
 * Tests the path helpers, the settings store, the typed settings on top of it and the notification
 * hub. Most of the settings tests use a file in a temporary folder, change it through one
 * UserDefaults and check the result through a second one or by decoding the bytes, so that what
 * was only held in memory does not pass for stored. Failing writes are brought about with a file
 * size limit or file permissions, and the retries and notices that follow are checked as well.
 */
#include "file_size_limit.h"
#include "test_util.h"

#include "core/common/app_paths.h"
#include "core/common/notification_hub.h"
#include "core/common/setting.h"
#include "core/common/settings_ini.h"
#include "core/common/storage_notices.h"
#include "core/common/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace trovara;

// The first two checks pin the folder names on disk; the last one shows that the tests work under
// their own home and not in the data of whoever runs them.
TEST(AppPaths, FoldersLiveUnderTheDataHome)
{
    EXPECT_TRUE(AppPaths::trovaraDirectory().endsWith(QStringLiteral("/Trovara")));
    EXPECT_TRUE(AppPaths::persistenceDirectory().endsWith(QStringLiteral("/TrovaraPersistence")));
    EXPECT_TRUE(AppPaths::trovaraDirectory().startsWith(trovara::test::testHome()));
}

// Both kinds of slash separate components, so "DCIM\100CANON\IMG_1.CR3" gives "IMG_1.CR3". Names
// with nothing usable after the last separator, and "..", come back empty, which a caller has to
// expect. Control characters are dropped, not replaced: "bad", a newline, "name" and the byte 1
// close up to "badname.jpg".
TEST(AppPaths, SafeFileNameKeepsOnlyTheLastComponent)
{
    struct Case
    {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("DCIM\\100CANON\\IMG_1.CR3"), QStringLiteral("IMG_1.CR3")},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("a/"), QString()},
        {QStringLiteral("bad\nname\x01.jpg"), QStringLiteral("badname.jpg")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppPaths::safeFileName(c.in), c.out) << c.in.toStdString();
}

TEST(AppPaths, IsInsideResolvesTraversalAndSymlinks)
{
    const QString base = trovara::test::testHome() + QStringLiteral("/inside");
    QDir().mkpath(base + QStringLiteral("/sub"));
    // The unnamed QFile creates the file and closes it again at the end of the statement.
    QFile(base + QStringLiteral("/sub/a.cube")).open(QIODevice::WriteOnly);
    // The link lies in the folder but leads out of it, so a comparison of the path text alone
    // would wrongly accept it.
    QFile::link(QStringLiteral("/etc/hostname"), base + QStringLiteral("/link"));
    EXPECT_TRUE(AppPaths::isInside(base + QStringLiteral("/sub/a.cube"), base));
    // A file that does not exist yet counts as inside, so a path can be checked before anything is
    // written to it.
    EXPECT_TRUE(AppPaths::isInside(base + QStringLiteral("/not-yet.cube"), base));
    // From sub, the first ".." leads back to the base and the second to the test home, so the path
    // ends beside the base, although its text begins with it.
    EXPECT_FALSE(AppPaths::isInside(base + QStringLiteral("/sub/../../outside"), base));
    EXPECT_FALSE(AppPaths::isInside(base + QStringLiteral("/link"), base));
    EXPECT_FALSE(AppPaths::isInside(base, base));
}

TEST(UserDefaults, TypedReadsFollowThePlatformDefaults)
{
    auto &defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("TrovaraNightMode")));
    defaults.set(QStringLiteral("TrovaraNightMode"), true);
    defaults.set(QStringLiteral("Trovara.count.v1"), 7);
    // The length is given because the first byte is zero: without it the literal would be taken as
    // an empty string and the other three bytes lost.
    defaults.set(QStringLiteral("Trovara.blob.v1"), QByteArray("\x00\x01{}", 4));
    defaults.sync();

    UserDefaults reread(defaults.filePath());
    EXPECT_TRUE(reread.boolValue(QStringLiteral("TrovaraNightMode")));
    EXPECT_EQ(reread.integerValue(QStringLiteral("Trovara.count.v1")), 7);
    EXPECT_EQ(reread.dataValue(QStringLiteral("Trovara.blob.v1")), QByteArray("\x00\x01{}", 4));
    // A missing text reads as no value at all, while a missing number reads as 0 and a missing
    // flag as false; only contains() tells those from a stored 0 or false.
    EXPECT_FALSE(reread.stringValue(QStringLiteral("Trovara.missing")));
    EXPECT_EQ(reread.integerValue(QStringLiteral("Trovara.missing")), 0);
    reread.remove(QStringLiteral("Trovara.count.v1"));
    EXPECT_FALSE(reread.contains(QStringLiteral("Trovara.count.v1")));
}

// The file is written by our own durable writer, so it must read back exactly as QSettings reads
// the file it writes itself, for every kind of value the program stores.
TEST(UserDefaults, TheFileReadsBackAsQSettingsReadsItsOwn)
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // The order matters: a check at the end of the test takes the list2 entry by its index, 19.
    // Several values set traps for the escaping: the byte 1 is followed by the text "1f" and the
    // zero character by "7b", digits that a reader could take for part of a hexadecimal escape.
    // The lists cover none, one empty and several items, which are easily confused once joined by
    // commas. "General/x" must stay apart from the keys without a group, whose section is itself
    // called General.
    const QList<QPair<QString, QVariant>> values{
        {QStringLiteral("TrovaraNightMode"), true},
        {QStringLiteral("Trovara.off.v1"), false},
        {QStringLiteral("Trovara.count.v1"), 7},
        {QStringLiteral("Trovara.big.v1"), qint64(1) << 40},
        {QStringLiteral("Trovara.target.v1"), 3.0},
        {QStringLiteral("Trovara.fraction.v1"), -2.5e-7},
        {QStringLiteral("Trovara.empty.v1"), QString()},
        {QStringLiteral("Trovara.spaces.v1"), QStringLiteral(" lead and trail ")},
        {QStringLiteral("Trovara.separators.v1"), QStringLiteral("a,b;c=d")},
        {QStringLiteral("Trovara.escapes.v1"), QStringLiteral("q\"b\\s\nl\tt\rr\x01" "1f\x1f" "a")},
        {QStringLiteral("Trovara.hash.v1"), QStringLiteral("#ff0000 # not a comment")},
        {QStringLiteral("Trovara.at.v1"), QStringLiteral("@Variant(not one)")},
        {QStringLiteral("Trovara.unicode.v1"), QStringLiteral("Folder É ü Ω 😀 \x7f")},
        {QStringLiteral("Trovara.nul.v1"), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("7b"))},
        {QStringLiteral("Trovara.bytes.v1"), everyByte},
        {QStringLiteral("Trovara.noBytes.v1"), QByteArray()},
        {QStringLiteral("Trovara.path.v1"), QByteArray("/home/fotografer/Gambar/Lari 10K")},
        {QStringLiteral("Trovara.list0.v1"), QStringList()},
        {QStringLiteral("Trovara.list1.v1"), QStringList{QString()}},
        {QStringLiteral("Trovara.list2.v1"), QStringList{QStringLiteral("a,b"), QStringLiteral(" c "), QStringLiteral("@d")}},
        {QStringLiteral("Trovara.map.v1"), QVariantMap{{QStringLiteral("x"), QStringLiteral("1")}, {QStringLiteral("y"), 2}}},
        {QStringLiteral("group/inner/key"), QStringLiteral("grouped")},
        {QStringLiteral("General/x"), QStringLiteral("general group")},
        {QStringLiteral("key with space %Ω"), QStringLiteral("odd key")},
    };
    QTemporaryDir dir;
    const QString theirs = dir.filePath(QStringLiteral("qsettings.conf"));
    const QString ours = dir.filePath(QStringLiteral("ours.conf"));
    {
        // Both objects end with this block, before the files are copied: QSettings writes its
        // changes at the latest when it is destroyed, and our file has to be there by then too,
        // without a call to sync().
        QSettings settings(theirs, QSettings::IniFormat);
        UserDefaults defaults(ours);
        for (const auto &[key, value] : values) {
            settings.setValue(key, value);
            defaults.set(key, value);
        }
    }
    // Read from copies: QSettings answers from its cache for a path it wrote itself.
    ASSERT_TRUE(QFile::copy(theirs, theirs + QStringLiteral(".read")));
    ASSERT_TRUE(QFile::copy(ours, ours + QStringLiteral(".read")));
    // QSettings reads both copies, so a difference found below comes from how the files were
    // written and not from two different readers.
    const QSettings a(theirs + QStringLiteral(".read"), QSettings::IniFormat);
    const QSettings b(ours + QStringLiteral(".read"), QSettings::IniFormat);
    QStringList keysA = a.allKeys();
    QStringList keysB = b.allKeys();
    keysA.sort();
    keysB.sort();
    EXPECT_EQ(keysA, keysB);
    for (const auto &[key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(b.value(key), a.value(key));
    }
    // Then our own reader is put to the file our own writer made.
    UserDefaults reread(ours);
    EXPECT_TRUE(reread.boolValue(QStringLiteral("TrovaraNightMode")));
    EXPECT_EQ(reread.dataValue(QStringLiteral("Trovara.bytes.v1")), everyByte);
    // Index 19 is the list2 entry of the table; an entry added before it shifts the index.
    EXPECT_EQ(reread.stringList(QStringLiteral("Trovara.list2.v1")), values[19].second.toStringList());
}

TEST(UserDefaults, AFullDiskKeepsTheOldFileAndTheChangesUntilThereIsRoom)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Trovara.conf")));
    defaults.set(QStringLiteral("Trovara.uploadMethod.v1"), QStringLiteral("folderPhotos"));
    ASSERT_TRUE(defaults.sync());
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    defaults.set(QStringLiteral("Trovara.GoogleDrive.uploadedFingerprints.v1"), QStringList(3, QString(64, QLatin1Char('f'))));
    {
        // The new value alone has three texts of 64 characters, 192 in all, so a file that also
        // keeps the old content cannot fit in the old size plus 64.
        trovara::test::FileSizeLimit full(before.size() + 64);
        EXPECT_FALSE(defaults.sync());
        // The write the change had scheduled fails too.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(defaults.lastWriteFailure());
    EXPECT_EQ(defaults.lastWriteFailure()->kind, StorageFailure::Kind::full);
    // The failed writes must leave the stored bytes exactly as they were, neither cut short nor
    // partly new.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // With room again the changes held in memory reach the file without another change.
    EXPECT_TRUE(trovara::test::waitUntil([&] { return !defaults.lastWriteFailure(); }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll(), before);
    file.close();
    // Both keys must be there: the late write has to bring the failed change without losing the
    // value stored before it.
    UserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.stringList(QStringLiteral("Trovara.GoogleDrive.uploadedFingerprints.v1")).size(), 3);
    EXPECT_EQ(reread.stringValue(QStringLiteral("Trovara.uploadMethod.v1")), QStringLiteral("folderPhotos"));
}

// Another running program over the same settings file: a write keeps what it wrote and replaces only
// the keys changed here, also when its file is the same size as the one read before and written
// right after it (QSettings would answer from its cache). A settings file that is a link stays one,
// and is written through to its target.
TEST(UserDefaults, AWriteKeepsWhatAnotherProgramWroteAndWritesThroughALink)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("dotfiles")));
    const QString target = dir.filePath(QStringLiteral("dotfiles/Trovara.conf"));
    const QString link = dir.filePath(QStringLiteral("Trovara.conf"));
    // The target does not exist yet, so the link dangles and the first write has to create the
    // file at its far end.
    ASSERT_TRUE(QFile::link(target, link));

    UserDefaults ours(link);
    ours.set(QStringLiteral("TrovaraNightMode"), true);
    ours.set(QStringLiteral("Trovara.count.v1"), 1);
    ours.set(QStringLiteral("group/a"), QStringLiteral("x"));
    ASSERT_TRUE(ours.sync());
    // Renaming a finished temporary file onto the link's own path would have put a plain file in
    // its place.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    {
        // The other program, over the link's target.
        UserDefaults theirs(target);
        // Opened by the target's path, the count shows that the first write went through the link.
        EXPECT_EQ(theirs.integerValue(QStringLiteral("Trovara.count.v1")), 1);
        theirs.set(QStringLiteral("Trovara.count.v1"), 2);
        theirs.set(QStringLiteral("Trovara.uploadMethod.v1"), QStringLiteral("tetherUSB"));
        theirs.set(QStringLiteral("group/b"), QStringLiteral("y"));
        ASSERT_TRUE(theirs.sync());
    }
    // Only these two changes are pending here. The count of 1 was already written by the first
    // sync, so it must not come back over the 2 that the other object stored since.
    ours.set(QStringLiteral("TrovaraNightMode"), false);
    // Removing a group takes its keys with it, also group/b, which the other object added and this
    // one never set.
    ours.remove(QStringLiteral("group"));
    ASSERT_TRUE(ours.sync());
    EXPECT_EQ(ours.integerValue(QStringLiteral("Trovara.count.v1")), 2) << "what the other wrote is seen here too";

    // Same size: only the value differs.
    {
        // The count goes from 2 to 3, one digit for another, so neither the size nor, with a
        // coarse clock, the file's time need show that anything changed.
        UserDefaults theirs(target);
        theirs.set(QStringLiteral("Trovara.count.v1"), 3);
        ASSERT_TRUE(theirs.sync());
    }
    // An unrelated key gives the next sync something to write; if it started from values read
    // earlier, the 3 would fall back to 2.
    ours.set(QStringLiteral("Trovara.other.v1"), 1);
    ASSERT_TRUE(ours.sync());

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    UserDefaults reread(target);
    EXPECT_FALSE(reread.boolValue(QStringLiteral("TrovaraNightMode")));
    // A missing flag reads as false too, so this check is what shows that the false was stored.
    EXPECT_TRUE(reread.contains(QStringLiteral("TrovaraNightMode")));
    EXPECT_EQ(reread.integerValue(QStringLiteral("Trovara.count.v1")), 3);
    EXPECT_EQ(reread.stringValue(QStringLiteral("Trovara.uploadMethod.v1")), QStringLiteral("tetherUSB"));
    EXPECT_FALSE(reread.contains(QStringLiteral("group/a")));
    EXPECT_FALSE(reread.contains(QStringLiteral("group/b"))) << "removed here with its group";
}

namespace {

// While it lives, the calling thread meets the files' permissions as they are, also as root: root's
// overrides are dropped from its effective capabilities, and raised again after.
class FilePermissionsHold
{
public:
    FilePermissionsHold()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        // This version of the interface hands over each set as two 32-bit words, so both
        // structures are copied and passed back whole. The two overrides are numbers 1 and 2, both
        // in the first word, where the mask clears the bits 0b110. Only the effective set changes:
        // the permitted set keeps them, and that is what allows the destructor to raise them
        // again.
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, dropped);
    }
    ~FilePermissionsHold() { ::syscall(SYS_capset, &m_header, m_saved); }
    // No copies: the first one to end would raise the overrides while another still counts on
    // their being down.
    FilePermissionsHold(const FilePermissionsHold &) = delete;
    FilePermissionsHold &operator=(const FilePermissionsHold &) = delete;

private:
    // A process id of 0 means the calling thread, so the object has to be destroyed on the thread
    // that made it.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
};

// A file that cannot be opened gives the same empty result as an empty file, so a test that must
// tell them apart compares with content known not to be empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The stored values as "key=value" words, in key order.
QString storedText(const QString &path)
{
    // The file is decoded straight from its bytes, with no UserDefaults in between. Suited to
    // single values only: a list of several items has no text form in QVariant and would show as
    // nothing after the "=".
    QStringList words;
    const QMap<QString, QVariant> values = SettingsIni::decode(contents(path));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        words.append(it.key() + QLatin1Char('=') + it.value().toString());
    return words.join(QLatin1Char(' '));
}

QMap<QString, QVariant> alphaAndBeta()
{
    return {{QStringLiteral("alpha"), QStringLiteral("1")}, {QStringLiteral("beta"), QStringLiteral("2")}};
}

} // namespace

// The settings are read without a temporary file: with the temporary folder unusable (a plain file,
// as a full one fails too) the program starts on the stored values, and a change keeps them all.
TEST(UserDefaults, SettingsReadWithoutATemporaryFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Trovara.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SettingsIni::encode(alphaAndBeta()));
    file.close();
    // A plain file stands where the temporary folder should be, so creating anything under that
    // path fails, for root as well.
    const QString notAFolder = dir.filePath(QStringLiteral("tmp"));
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    {
        // The store lives entirely within the block, so its reading, the write and its end all
        // happen before TMPDIR is put back.
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.stringValue(QStringLiteral("alpha")), QStringLiteral("1"));
        defaults.set(QStringLiteral("gamma"), 3);
        EXPECT_TRUE(defaults.sync());
    }
    // A null result means the variable was not set at all, which differs from set but empty; each
    // case is put back as it was, for the tests that follow in this process.
    savedTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTmp);

    EXPECT_EQ(storedText(path), QStringLiteral("alpha=1 beta=2 gamma=3"));
}

// A settings file that is there but cannot be read is never written over: the change waits in
// memory, the photographer is told which file and why, and once the file reads again the change
// joins what it holds.
TEST(UserDefaults, ASettingsFileThatCannotBeReadIsNeverReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Trovara.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray stored = SettingsIni::encode(alphaAndBeta());
    file.write(stored);
    file.close();
    // Only the file loses its permissions. The folder still accepts changes, so a new file could
    // be renamed over this one, and nothing but the store's own refusal keeps the old content.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    {
        // Made before the store and so destroyed after it: a last write at the store's end still
        // meets the permissions as they are.
        FilePermissionsHold hold;
        UserDefaults defaults(path);
        // The stored key looks missing here, which is why writing out the values in memory would
        // lose alpha and beta.
        EXPECT_FALSE(defaults.contains(QStringLiteral("alpha")));
        defaults.set(QStringLiteral("gamma"), 3);
        EXPECT_FALSE(defaults.sync());
        ASSERT_TRUE(defaults.lastWriteFailure());
        EXPECT_EQ(defaults.lastWriteFailure()->kind, StorageFailure::Kind::unreadable);
        EXPECT_EQ(StorageNotices::shared().message(),
                  QStringLiteral("File %1 tidak dapat dibaca (izin ditolak), jadi tidak ditimpa: perubahan belum "
                                 "disimpan. Periksa file itu; perubahan disimpan begitu file dapat dibaca.")
                      .arg(path));
        // The write the change had scheduled refuses too.
        QCoreApplication::processEvents();
        // Reading is allowed again before the comparison, since contents() would otherwise return
        // nothing whatever the file held.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        EXPECT_EQ(contents(path), stored);

        // No new change is made here: the waiting gamma is enough for a write, which first takes
        // in alpha and beta from the file.
        EXPECT_TRUE(defaults.sync());
        EXPECT_EQ(defaults.stringValue(QStringLiteral("alpha")), QStringLiteral("1"));
    }
    EXPECT_EQ(storedText(path), QStringLiteral("alpha=1 beta=2 gamma=3"));
    // The notice is shared by the whole program, so the successful write has to take it away, or
    // it would also stand in the way of later tests.
    EXPECT_TRUE(StorageNotices::shared().message().isEmpty());
}

namespace {
enum class Tint { warm, cool };
} // namespace

// The table ties each case to the text stored for it. It has to come before the first use of
// Setting with this type, because a specialization must be declared before the template is
// instantiated for it.
template<>
struct trovara::RawEnum<Tint>
{
    static constexpr std::array<std::pair<Tint, const char *>, 2> cases{{{Tint::warm, "warm"}, {Tint::cool, "cool"}}};
};

// Only a missing value gives the default; what was stored reads back from the file, also when it is
// the opposite of the default.
TEST(Setting, MissingValuesReadAsTheDefaultAndStoredOnesComeBackFromTheFile)
{
    // Each default differs from the value stored later, so a setting that ignored the file and
    // gave its default would be noticed. The list has no default of its own and starts empty.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.conf")));
    const Setting<bool> on{QStringLiteral("on"), true};
    const Setting<Tint> tint{QStringLiteral("tint"), Tint::cool};
    const Setting<QString> name{QStringLiteral("name"), QStringLiteral("tanpa nama")};
    const Setting<qint64> count{QStringLiteral("count"), 5};
    const Setting<QStringList> list{QStringLiteral("list")};

    EXPECT_TRUE(on.value(defaults));
    EXPECT_EQ(tint.value(defaults), Tint::cool);
    EXPECT_EQ(name.value(defaults), QStringLiteral("tanpa nama"));
    EXPECT_EQ(count.value(defaults), 5);
    EXPECT_TRUE(list.value(defaults).isEmpty());

    on.set(false, defaults);
    tint.set(Tint::warm, defaults);
    // An empty name is a stored value like another and must not bring the default back.
    name.set(QString(), defaults);
    // This is 1099511627776, too large for 32 bits, so a narrower integer anywhere on the way
    // would spoil it.
    count.set(qint64(1) << 40, defaults);
    list.set({QStringLiteral("a"), QStringLiteral("b")}, defaults);
    defaults.sync();

    UserDefaults reread(defaults.filePath());
    EXPECT_FALSE(on.value(reread));
    EXPECT_EQ(reread.stringValue(tint.key()), QStringLiteral("warm")) << "enums are stored as their raw text";
    EXPECT_EQ(tint.value(reread), Tint::warm);
    EXPECT_EQ(name.value(reread), QString());
    EXPECT_EQ(count.value(reread), qint64(1) << 40);
    EXPECT_EQ(list.value(reread), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Text no enum case has, or a value of another type, reads as the default.
    reread.set(tint.key(), QStringLiteral("Warm"));
    // The text is compared with its case: "Warm" is not "warm", so the result is the default,
    // cool, and not the warm stored before.
    EXPECT_EQ(tint.value(reread), Tint::cool);
    // QVariant would turn a list of one item into the text "x"; the setting has to look at the
    // stored type to give the default instead.
    reread.set(name.key(), QStringList{QStringLiteral("x")});
    EXPECT_EQ(name.value(reread), QStringLiteral("tanpa nama"));
    on.remove(reread);
    EXPECT_FALSE(on.isStored(reread));
    EXPECT_TRUE(on.value(reread));
}

TEST(NotificationHub, DeliversPostsFromWorkerThreadsOnTheGuiThread)
{
    auto &hub = NotificationHub::shared();
    QThread *receivedOn = nullptr;
    QVariantMap info;
    // With the hub as context object, the lambda runs on the thread the hub lives in, whichever
    // thread posts. It filters by name because the hub is shared and may carry other posts.
    const auto connection = QObject::connect(&hub, &NotificationHub::posted, &hub,
                                             [&](const QString &name, const QVariant &, const QVariantMap &userInfo) {
                                                 if (name == Notifications::openLogin) {
                                                     receivedOn = QThread::currentThread();
                                                     info = userInfo;
                                                 }
                                             });
    std::unique_ptr<QThread> worker(QThread::create([] {
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
    }));
    worker->start();
    // Waiting for the worker does not run this thread's event loop, so a delivery queued by the
    // post is still to come and is waited for next.
    worker->wait();
    ASSERT_TRUE(trovara::test::waitUntil([&] { return receivedOn != nullptr; }));
    EXPECT_EQ(receivedOn, QThread::currentThread());
    // The value posted is a null text, so only the presence of the key can show that the
    // information came along.
    EXPECT_TRUE(info.contains(QStringLiteral("identifier")));
    // The hub outlives this test, while the lambda refers to its local variables; left connected,
    // a later post would write to variables that are gone.
    QObject::disconnect(connection);
}
