#include "test_util.h"

#include "core/common/app_paths.h"
#include "core/common/notification_hub.h"
#include "core/common/setting.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace trovara;

TEST(AppPaths, FoldersLiveUnderTheDataHome)
{
    EXPECT_TRUE(AppPaths::trovaraDirectory().endsWith(QStringLiteral("/Trovara")));
    EXPECT_TRUE(AppPaths::persistenceDirectory().endsWith(QStringLiteral("/TrovaraPersistence")));
    EXPECT_TRUE(AppPaths::trovaraDirectory().startsWith(trovara::test::testHome()));
}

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
    QFile(base + QStringLiteral("/sub/a.cube")).open(QIODevice::WriteOnly);
    QFile::link(QStringLiteral("/etc/hostname"), base + QStringLiteral("/link"));
    EXPECT_TRUE(AppPaths::isInside(base + QStringLiteral("/sub/a.cube"), base));
    EXPECT_TRUE(AppPaths::isInside(base + QStringLiteral("/not-yet.cube"), base));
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
    defaults.set(QStringLiteral("Trovara.blob.v1"), QByteArray("\x00\x01{}", 4));
    defaults.sync();

    UserDefaults reread(defaults.filePath());
    EXPECT_TRUE(reread.boolValue(QStringLiteral("TrovaraNightMode")));
    EXPECT_EQ(reread.integerValue(QStringLiteral("Trovara.count.v1")), 7);
    EXPECT_EQ(reread.dataValue(QStringLiteral("Trovara.blob.v1")), QByteArray("\x00\x01{}", 4));
    EXPECT_FALSE(reread.stringValue(QStringLiteral("Trovara.missing")));
    EXPECT_EQ(reread.integerValue(QStringLiteral("Trovara.missing")), 0);
    reread.remove(QStringLiteral("Trovara.count.v1"));
    EXPECT_FALSE(reread.contains(QStringLiteral("Trovara.count.v1")));
}

namespace {
enum class Tint { warm, cool };
} // namespace

template<>
struct trovara::RawEnum<Tint>
{
    static constexpr std::array<std::pair<Tint, const char *>, 2> cases{{{Tint::warm, "warm"}, {Tint::cool, "cool"}}};
};

// Only a missing value gives the default; what was stored reads back from the file, also when it is
// the opposite of the default.
TEST(Setting, MissingValuesReadAsTheDefaultAndStoredOnesComeBackFromTheFile)
{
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
    name.set(QString(), defaults);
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
    EXPECT_EQ(tint.value(reread), Tint::cool);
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
    worker->wait();
    ASSERT_TRUE(trovara::test::waitUntil([&] { return receivedOn != nullptr; }));
    EXPECT_EQ(receivedOn, QThread::currentThread());
    EXPECT_TRUE(info.contains(QStringLiteral("identifier")));
    QObject::disconnect(connection);
}
