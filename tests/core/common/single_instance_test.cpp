#include "test_util.h"

#include "core/common/single_instance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

// A second launch over the same data folder is turned away and brings the first one's window
// forward; another folder is a program of its own; once the first has ended, whatever it left
// behind does not stand in the next one's way.
TEST(SingleInstance, OneProgramPerDataFolder)
{
    QTemporaryDir data;
    QTemporaryDir otherData;
    auto first = std::make_unique<SingleInstance>(data.path());
    ASSERT_TRUE(first->isPrimary());
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);

    {
        SingleInstance second(data.path());
        EXPECT_FALSE(second.isPrimary());
        EXPECT_EQ(second.serverName(), first->serverName());
        EXPECT_TRUE(second.askPrimaryToRaise(std::chrono::seconds(5)));
    }
    ASSERT_TRUE(waitUntil([&] { return raised.count() == 1; }));

    SingleInstance elsewhere(otherData.path());
    EXPECT_TRUE(elsewhere.isPrimary());
    EXPECT_NE(elsewhere.serverName(), first->serverName());

    // Ended as by a kill: the lock goes with the process, the socket file stays.
    const QString socket = first->serverName();
    first.reset();
    QFile(socket).open(QIODevice::WriteOnly);
    SingleInstance next(data.path());
    ASSERT_TRUE(next.isPrimary());
    QSignalSpy nextRaised(&next, &SingleInstance::raiseRequested);
    SingleInstance late(data.path());
    EXPECT_FALSE(late.isPrimary());
    EXPECT_TRUE(late.askPrimaryToRaise(std::chrono::seconds(5)));
    EXPECT_TRUE(waitUntil([&] { return nextRaised.count() == 1; }));
}

// The data folder reached through a symbolic link, before it exists: the first launch makes it, and
// a later one over the same link finds the first one's socket.
TEST(SingleInstance, OneSocketThroughALinkedDataFolder)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("real")), root.filePath(QStringLiteral("share"))));
    const QString dataFolder = root.filePath(QStringLiteral("share/Trovara"));

    SingleInstance first(dataFolder);
    ASSERT_TRUE(first.isPrimary());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    SingleInstance second(dataFolder);
    EXPECT_FALSE(second.isPrimary());
    EXPECT_EQ(second.serverName(), first.serverName());
    EXPECT_TRUE(second.askPrimaryToRaise(std::chrono::seconds(5)));
    EXPECT_TRUE(waitUntil([&] { return raised.count() == 1; }));
}
