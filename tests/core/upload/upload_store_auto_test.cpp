#include "lumora/fake_lumora.h"
#include "in_memory_keychain.h"
#include "upload_test_support.h"

#include "core/session/session_store.h"

using namespace trovara;
using namespace trovara::test;

class UploadStoreAuto : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        ASSERT_TRUE(lumora.start());
    }

    // A signed-in session whose current token is `token`.
    std::unique_ptr<SessionStore> signIn(const QString &token)
    {
        lumora.accessToken = token;
        lumora.installDefaultRoutes();
        auto session = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url()),
                                                      KeychainService(QStringLiteral("auto-test"), keyring));
        run(session->loginWithCapturedAccessToken(token, QString()));
        EXPECT_TRUE(session->isLoggedIn());
        return session;
    }

    // Counts run starts by their first status text.
    int countRuns(UploadStore &store)
    {
        QObject::connect(&store, &UploadStore::statusMessageChanged, &store, [this, &store] {
            runs += store.statusMessage() == QStringLiteral("Membaca file untuk upload…");
        });
        return 0;
    }

    FakeLumora lumora;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    int runs = 0;
};

TEST_F(UploadStoreAuto, ArmingThenStartingInOneTurnGivesOneRunWithTheSessionToken)
{
    const auto session = signIn(QStringLiteral("current-token"));
    auto store = makeStore();
    countRuns(*store);
    addAndSettle(*store, files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    UploadRunOptions armed = options();
    armed.accessToken = QStringLiteral("token-at-arming");
    store->armAutoUpload(armed);
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading() && store->pendingCount() == 0; }));
    spin(30);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(client->state->calls.size(), 2);

    // Files arriving later start a run by themselves, with the session's current token and account.
    addAndSettle(*store, files({QStringLiteral("c.jpg")}));
    ASSERT_TRUE(waitUntil([&] { return store->completedCount() == 3 && !store->isUploading(); }));
    EXPECT_EQ(runs, 2);
    const LumoraUploadArguments &sent = client->state->calls.last();
    EXPECT_EQ(sent.accessToken, QStringLiteral("current-token"));
    EXPECT_EQ(sent.expectedMemberID, session->currentAccount()->remoteID);
    EXPECT_EQ(sent.currencyID, session->currentAccount()->currencyID);
    EXPECT_EQ(sent.tree.name, QStringLiteral("Jakarta Marathon"));
}

TEST_F(UploadStoreAuto, RequestsInOneTurnCoalesceAndDisarmingCancelsAScheduledStart)
{
    const auto session = signIn(QStringLiteral("tok"));
    auto store = makeStore();
    countRuns(*store);
    run(store->addFilesBatch(files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")})));
    // Three requests in one turn: one start.
    store->armAutoUpload(options());
    store->armAutoUpload(options());
    store->finishFileDiscovery(store->beginFileDiscovery());
    ASSERT_TRUE(waitUntil([&] { return store->completedCount() == 2 && !store->isUploading(); }));
    spin(30);
    EXPECT_EQ(runs, 1);

    store->disarmAutoUpload();
    run(store->addFilesBatch(files({QStringLiteral("c.jpg")})));
    store->armAutoUpload(options());
    store->disarmAutoUpload();
    spin(50);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(store->pendingCount(), 1);
}

TEST_F(UploadStoreAuto, WithoutASessionNothingStartsAndTheStatusSaysSo)
{
    auto store = makeStore();
    countRuns(*store);
    addAndSettle(*store, files({QStringLiteral("a.jpg")}));
    store->armAutoUpload(options());
    spin(50);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(store->pendingCount(), 1);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload otomatis menunggu sesi Lumora. Login dulu di tab Settings."));
    EXPECT_TRUE(client->state->calls.isEmpty());
}

TEST_F(UploadStoreAuto, AllDuplicatesOrTerminationStartNothing)
{
    const auto session = signIn(QStringLiteral("tok"));
    auto store = makeStore();
    countRuns(*store);
    addAndSettle(*store, files({QStringLiteral("a.jpg")}));
    store->markDuplicate(store->items().first().id, QStringLiteral("x.jpg"));
    store->setStatusMessage(QStringLiteral("mark"));
    store->armAutoUpload(options());
    spin(30);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("mark"));

    store->stopForApplicationTermination();
    EXPECT_FALSE(store->isAutoUploadArmed());
    addAndSettle(*store, files({QStringLiteral("b.jpg")}));
    spin(30);
    EXPECT_EQ(runs, 0);
}
