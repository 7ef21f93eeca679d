#include "test_util.h"

#include "core/common/app_paths.h"
#include "core/common/notification_hub.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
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
