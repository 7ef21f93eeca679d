// Exercises the real Secret Service, which scripts/test provides through a private D-Bus session
// with an unlocked gnome-keyring.
#include "core/session/keychain_service.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace trovara;

namespace {

// The process id keeps parallel runs, and leftovers of an earlier run, out of each other's items.
QString testService()
{
    return QStringLiteral("com.qj.Trovara.test.%1").arg(QCoreApplication::applicationPid());
}

// What the keyring itself holds for (service, key): one accessibility line per matching item.
QStringList storedAccessibility(const QString &service, const QString &key)
{
    // Asks through a separate program so that the answer does not depend on the code under test.
    // It also shows duplicates: two items for the same key would give two lines, where readData
    // would return just one value.
    QProcess tool;
    // Merged so that the attribute lines are found on whichever channel the tool prints them.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                                service, QStringLiteral("account"), key});
    // If the tool is missing or too slow, the output holds no matching line and the list lacks the
    // expected entry, so the caller's comparison fails.
    tool.waitForFinished(10000);
    QStringList out;
    static const QRegularExpression line(QStringLiteral("^attribute\\.accessibility = (.*)$"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromUtf8(tool.readAll()));
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

class KeychainSecretService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A bus address says nothing about a keyring behind it, so a probe item is saved too.
        // Where that fails, the test is skipped, not failed.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !keychain.save(QStringLiteral("probe"), QStringLiteral("probe")))
            GTEST_SKIP() << "no Secret Service in this session; run through scripts/test";
        keychain.remove(QStringLiteral("probe"));
    }
    void TearDown() override
    {
        // Keys are listed by hand. A test that uses a new one must add it here, or its item stays
        // in the keyring under a service name that later runs do not clean.
        for (const char *key : {"k", "bin", "other"})
            keychain.remove(QString::fromLatin1(key));
        KeychainService(testService() + QStringLiteral(".second")).remove(QStringLiteral("k"));
    }

    KeychainService keychain{testService()};
};

} // namespace

TEST_F(KeychainSecretService, SavesReplacesReadsAndDeletes)
{
    const QString key = QStringLiteral("k");
    EXPECT_FALSE(keychain.readData(key));

    ASSERT_TRUE(keychain.saveData("first", key));
    EXPECT_EQ(keychain.readData(key), QByteArray("first"));
    EXPECT_EQ(storedAccessibility(testService(), key), QStringList{QStringLiteral("afterFirstUnlock")});

    // Update-first: one item, newer bytes and newer accessibility.
    ASSERT_TRUE(keychain.saveDataThisDeviceOnly("second", key));
    EXPECT_EQ(keychain.readData(key, false), QByteArray("second"));
    EXPECT_EQ(storedAccessibility(testService(), key), QStringList{QStringLiteral("afterFirstUnlockThisDeviceOnly")});

    ASSERT_TRUE(keychain.save(QStringLiteral("tëxt"), key));
    EXPECT_EQ(keychain.read(key), QStringLiteral("tëxt"));

    // Another service name addresses other items.
    KeychainService second(testService() + QStringLiteral(".second"));
    EXPECT_FALSE(second.readData(key));
    ASSERT_TRUE(second.saveData("elsewhere", key));
    EXPECT_EQ(keychain.read(key), QStringLiteral("tëxt"));

    // Removed twice: the second call finds nothing and must pass quietly. The item with the same
    // key under the other service has to survive both.
    keychain.remove(key);
    EXPECT_FALSE(keychain.readData(key));
    keychain.remove(key);
    EXPECT_EQ(second.readData(key), QByteArray("elsewhere"));
}

TEST_F(KeychainSecretService, BytesThatAreNotUtf8ReadOnlyAsData)
{
    // The length is given because of the zero byte; without it the array would end after two
    // bytes. 0xff cannot occur in UTF-8, so read() has to return nothing where readData() returns
    // all four bytes.
    const QByteArray bytes("\xff\xfe\x00\x01", 4);
    ASSERT_TRUE(keychain.saveData(bytes, QStringLiteral("bin")));
    EXPECT_EQ(keychain.readData(QStringLiteral("bin")), bytes);
    EXPECT_FALSE(keychain.read(QStringLiteral("bin")));
}

TEST(KeychainError, DescriptionCarriesTheSignedStatus)
{
    EXPECT_EQ(KeychainError{-25300}.description(), QStringLiteral("Keyring sistem error (-25300)."));
    EXPECT_EQ(KeychainError{2}.description(), QStringLiteral("Keyring sistem error (2)."));
}

// In a fresh process, so that no bus connection is cached yet.
TEST(KeychainWithoutSecretServiceDeathTest, SavingFailsAndNothingIsRead)
{
    // This style starts the test program again for the child instead of only forking, so the child
    // does not inherit connections the parent has opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves with 7 only if the save failed with a non-zero status and the usual text,
    // and the read found nothing; otherwise with 1. The bus address is changed in the child alone,
    // so the other tests keep theirs.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trovara-no-bus");
            KeychainService keychain(testService());
            const auto saved = keychain.saveData("secret", QStringLiteral("k"));
            const bool failedClearly = !saved && saved.error().status != 0
                                       && saved.error().description().startsWith(QStringLiteral("Keyring sistem error ("));
            std::exit(failedClearly && !keychain.readData(QStringLiteral("k")) ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}
