/*
 * Follows the last chosen canopy and price from SessionStore into one JSON file per account and
 * back. Most tests save through one store, drop it and make another, because the choice is read
 * again when the new store restores its session. The account decides the file name, so the same
 * steps also show what happens at sign-out, at a switch and when an account is removed. The
 * remaining cases put bad bytes, an older UserDefaults value or a full disk in the way.
 */
#include "file_size_limit.h"
#include "session_store_fixture.h"

#include "core/common/storage_notices.h"
#include "core/session/trovara_large_data_store.h"

#include <QFile>
#include <QFileInfo>

using namespace trovara;
using namespace trovara::test;

namespace {

class LastUploadSelection : public SessionStoreTest
{
protected:
    // Starts a store whose restored session belongs to the given account.
    void restoreAccount(std::optional<QString> remoteID, const QString &email)
    {
        // Clears what an earlier pass of a loop left behind, so files() lists only the current
        // account's file.
        resetState();
        const LumoraSession session = sessionFor(QStringLiteral("ana"), email, remoteID, QStringLiteral("tok"), std::nullopt, 3600);
        // Kept because an account with neither a remote identifier nor an e-mail has its file
        // named by this id, which is not known before the session is made.
        accountID = session.account.id;
        putStoredSession(session);
        makeStore();
    }
    static QString fileName(const QString &accountKey)
    {
        // Lets the data store turn the key into a name, so the expectation goes through the same
        // replacements as the real file.
        return QFileInfo(TrovaraLargeDataStore::filePath(SessionStore::lastUploadSelectionKeyPrefix + accountKey)).fileName();
    }
    // QDir sorts by name by default, which lets tests compare the list in a fixed order.
    QStringList files() const { return QDir(TrovaraLargeDataStore::directory()).entryList(QDir::Files); }

    QUuid accountID;
    const Canopy canopy{QStringLiteral("c-1"), QStringLiteral("Bali Run"), {QStringLiteral("Denpasar")}};
};

} // namespace

TEST_F(LastUploadSelection, IsKeptPerAccountInAFileNamedByTheAccount)
{
    struct Case
    {
        const char *name;
        std::optional<QString> remoteID;
        QString email;
        // Empty where the name depends on the generated account id; the loop then works it out.
        QString expectedFile;
    };
    // The remote identifier is tried first, then the e-mail, then the local id; blank text counts
    // as absent. In the first row " a/b\c:d " is trimmed and its three separators become
    // underscores, giving a_b_c_d. The e-mail is trimmed too but keeps its capitals.
    const QList<Case> cases{
        {"remote identifier, separators replaced", QStringLiteral(" a/b\\c:d "), QStringLiteral("x@example.com"),
         QStringLiteral("Trovara.lastUploadSelection.a_b_c_d.json")},
        {"e-mail with its letter case", std::nullopt, QStringLiteral(" Ana@Example.com "),
         QStringLiteral("Trovara.lastUploadSelection.Ana@Example.com.json")},
        {"local identifier", QStringLiteral("  "), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restoreAccount(c.remoteID, c.email);
        const QString expected = c.expectedFile.isEmpty() ? fileName(json::uuidText(accountID)) : c.expectedFile;
        store->saveLastUploadSelection(canopy, std::nullopt);
        EXPECT_EQ(files(), QStringList{expected});
        QFile file(TrovaraLargeDataStore::directory() + QLatin1Char('/') + expected);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The price was nullopt, and it must be left out of the file entirely, not written as
        // null.
        EXPECT_EQ(json::parse(file.readAll())->toObject().keys(), QStringList{QStringLiteral("tree")});

        // A new store has only the stored data to go by, so the values below prove the round trip
        // and not just the published state.
        store.reset();
        makeStore();
        EXPECT_EQ(store->lastSelectedCanopy(), canopy);
        EXPECT_FALSE(store->lastSelectedPrice());
    }
}

TEST_F(LastUploadSelection, SavingWhileSignedOutOnlyPublishes)
{
    makeStore();
    // With nobody signed in there is no account to name a file by, so the choice lives in the
    // store's memory only.
    store->saveLastUploadSelection(canopy, 15000);
    EXPECT_EQ(store->lastSelectedCanopy(), canopy);
    EXPECT_EQ(store->lastSelectedPrice(), 15000);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(LastUploadSelection, UnreadableChoiceIsDeletedAtRestore)
{
    // Text that is not JSON, a price that is not a whole number, and a tree with nothing but an
    // id. None of them may leave half a choice behind: canopy and price are both empty afterwards.
    for (const QByteArray &bad : {QByteArray("{nope"), QByteArray(R"({"price":12.5})"), QByteArray(R"({"tree":{"id":"x"}})")}) {
        SCOPED_TRACE(bad.toStdString());
        restoreAccount(QStringLiteral("acc-a"), QString());
        // A good choice is saved first, so the bad bytes take the place of a file that exists
        // under the very key the store uses.
        store->saveLastUploadSelection(canopy, 1);
        ASSERT_TRUE(TrovaraLargeDataStore::set(bad, SessionStore::lastUploadSelectionKeyPrefix + QStringLiteral("acc-a")));
        store.reset();
        makeStore();
        EXPECT_FALSE(store->lastSelectedCanopy());
        EXPECT_FALSE(store->lastSelectedPrice());
        EXPECT_TRUE(files().isEmpty());
    }
}

TEST_F(LastUploadSelection, OlderUserDefaultsValueMovesIntoTheFileOnce)
{
    const QString key = SessionStore::lastUploadSelectionKeyPrefix + QStringLiteral("acc-a");
    const QByteArray legacy = json::compact(QJsonObject{{QStringLiteral("tree"), canopy.toJson()}, {QStringLiteral("price"), 5000}});
    UserDefaults &defaults = UserDefaults::standard();

    restoreAccount(QStringLiteral("acc-a"), QString());
    // The old value is planted while no store exists, because the move takes place when the next
    // one restores the session. No choice has been saved yet, so there is no file to compete with
    // it.
    store.reset();
    defaults.set(key, legacy);
    makeStore();
    EXPECT_EQ(store->lastSelectedPrice(), 5000);
    // The bytes are moved as they are, not parsed and written anew.
    EXPECT_EQ(TrovaraLargeDataStore::data(key), legacy);
    EXPECT_FALSE(defaults.contains(key));

    // An existing file wins; the defaults value is still dropped.
    store->saveLastUploadSelection(canopy, 7000);
    // The file now says 7000 and the planted value 5000. Were the defaults read first, the newer
    // choice would be lost.
    store.reset();
    defaults.set(key, legacy);
    makeStore();
    EXPECT_EQ(store->lastSelectedPrice(), 7000);
    EXPECT_FALSE(defaults.contains(key));
}

// The screens forget the choice at sign-out and when another account signs in, but it stays with
// its account: signing in again, or switching back, brings that account's own choice back.
TEST_F(LastUploadSelection, StaysWithItsAccountThroughSignOutAndComesBackAtSignIn)
{
    remoteAccount(QStringLiteral("tok-a"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("a@example.com"));
    remoteAccount(QStringLiteral("tok-b"), QStringLiteral("acc-b"), QStringLiteral("budi"), QStringLiteral("b@example.com"));
    makeStore();
    signIn(QStringLiteral("tok-a"));
    store->saveLastUploadSelection(canopy, 1000);
    signIn(QStringLiteral("tok-b"));
    EXPECT_FALSE(store->lastSelectedCanopy()) << "b does not see a's choice";
    const Canopy other{QStringLiteral("c-2"), QStringLiteral("Jakarta Marathon")};
    store->saveLastUploadSelection(other, 2000);
    EXPECT_EQ(files(),
              (QStringList{QStringLiteral("Trovara.lastUploadSelection.acc-a.json"),
                           QStringLiteral("Trovara.lastUploadSelection.acc-b.json")}));

    // Saved accounts are listed in the order they signed in, so 0 is a and 1 is b; the removals
    // below count on this too.
    run(store->switchToSavedAccount(store->savedAccounts().at(0)));
    EXPECT_EQ(store->lastSelectedCanopy(), canopy);
    EXPECT_EQ(store->lastSelectedPrice(), 1000);

    store->logout();
    EXPECT_FALSE(store->lastSelectedCanopy());
    EXPECT_FALSE(store->lastSelectedPrice());
    signIn(QStringLiteral("tok-a"));
    EXPECT_EQ(store->lastSelectedCanopy(), canopy);
    EXPECT_EQ(store->lastSelectedPrice(), 1000);

    // An account removed from this computer takes its choice along.
    run(store->removeSavedAccount(store->savedAccounts().at(1)));
    EXPECT_EQ(files(), QStringList{QStringLiteral("Trovara.lastUploadSelection.acc-a.json")});
    // Only a is left, and it is the active account. Removing it has to delete its file as well,
    // unlike logout() above, which kept it.
    run(store->removeSavedAccount(store->savedAccounts().at(0)));
    EXPECT_EQ(files(), QStringList());
}

// A choice the disk refused stays the account's choice, and reaches its file once another file of
// the folder could be written; the red notice goes with it.
TEST_F(LastUploadSelection, AChoiceTheDiskRefusedReachesItsFileOnceThereIsRoom)
{
    restoreAccount(QStringLiteral("acc-a"), QString());
    // Lets pending work finish and makes sure no notice is showing, so the one expected below can
    // only come from the refused write.
    spin();
    ASSERT_FALSE(StorageNotices::shared().current());
    {
        // The limit holds for this block alone; the writes further down need it lifted.
        FileSizeLimit full(8);
        store->saveLastUploadSelection(canopy, 15000);
    }
    EXPECT_TRUE(files().isEmpty());
    ASSERT_TRUE(StorageNotices::shared().current());
    // The file does not exist, yet a new store still finds 15000. The refused bytes must therefore
    // be held outside the store object.
    store.reset();
    makeStore();
    EXPECT_EQ(store->lastSelectedPrice(), 15000);

    // The retry needs two things: the pause has to be over on the test clock, and another file has
    // to be written successfully. The notice disappears once the held choice is on disk.
    clock.advance(StorageNotices::firstRetryPause);
    ASSERT_TRUE(TrovaraLargeDataStore::set("[]", QStringLiteral("Trovara.other.v1")));
    ASSERT_TRUE(waitUntil([] { return !StorageNotices::shared().current(); }));
    EXPECT_TRUE(files().contains(QStringLiteral("Trovara.lastUploadSelection.acc-a.json")));
    TrovaraLargeDataStore::remove(QStringLiteral("Trovara.other.v1"));
    // This time the value can be read from the file, which the check above has just found.
    store.reset();
    makeStore();
    EXPECT_EQ(store->lastSelectedCanopy(), canopy);
}
