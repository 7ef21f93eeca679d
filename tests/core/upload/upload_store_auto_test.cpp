/*
 * Checks when an upload store starts a run by itself, and which token and account its uploads
 * carry. A fake Lumora server backs the sign-in, while a fake upload client records its calls and
 * can hold uploads back until a test releases them. Tests that count runs attach the counter
 * before they arm or start the store, because a run is recognised only by a status text as it
 * appears.
 */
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
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // its server.
        ASSERT_TRUE(lumora.start());
    }

    // A signed-in session whose current token is `token`, renewable with `refreshToken`.
    std::unique_ptr<SessionStore> signIn(const QString &token, std::optional<QString> refreshToken = std::nullopt)
    {
        lumora.accessToken = token;
        lumora.installDefaultRoutes();
        auto session = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url()),
                                                      KeychainService(QStringLiteral("auto-test"), keyring));
        run(session->loginWithCapturedAccessToken(token, QString(), refreshToken, 3600));
        EXPECT_TRUE(session->isLoggedIn());
        return session;
    }

    // Counts run starts by their first status text.
    int countRuns(UploadStore &store)
    {
        // The comparison adds 1 for a run's first text and 0 for other texts, so later status
        // changes leave the count alone. With the store as context object, the connection ends
        // when the store is destroyed.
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
    // Declared before the store, so the session is destroyed after it and stays signed in for the
    // whole test.
    const auto session = signIn(QStringLiteral("current-token"));
    auto store = makeStore();
    countRuns(*store);
    addAndSettle(*store, files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    UploadRunOptions armed = options();
    // Differs from the session's token on purpose, so the check on the last call can tell which of
    // the two was sent.
    armed.accessToken = QStringLiteral("token-at-arming");
    store->armAutoUpload(armed);
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading() && store->pendingCount() == 0; }));
    // A surplus second start would come from a later turn of the event loop; this leaves it time
    // to show before the runs are counted.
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
    // A discovery that ends without adding a file still counts as a request to start.
    store->finishFileDiscovery(store->beginFileDiscovery());
    ASSERT_TRUE(waitUntil([&] { return store->completedCount() == 2 && !store->isUploading(); }));
    spin(30);
    EXPECT_EQ(runs, 1);

    // Disarmed before c.jpg is added, since an armed store would start a run for the new file.
    store->disarmAutoUpload();
    run(store->addFilesBatch(files({QStringLiteral("c.jpg")})));
    store->armAutoUpload(options());
    // No event loop turn lies between arming and disarming, so the start is still only scheduled
    // here.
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
    // A marker text: if arming wrote any status, even the one about waiting for a session, the
    // check below would no longer find it.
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

// A run follows the session: each item takes the token and member current when it starts.
using UploadStoreSession = UploadStoreAuto;

TEST_F(UploadStoreSession, EachItemTakesTheTokenCurrentAtItsStartAndWaitsWithoutASession)
{
    // The refresh token is needed for the forced renewal further down.
    const auto session = signIn(QStringLiteral("token-A"), lumora.refreshToken);
    auto store = makeStore();
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names.append(QStringLiteral("IMG_%1.jpg").arg(i));
    addAndSettle(*store, files(names));
    client->state->holdAll = true;
    client->state->validTokens = QSet<QString>{QStringLiteral("token-A")};
    UploadRunOptions o = options();
    o.accessToken = QStringLiteral("token-A");
    store->startUpload(std::nullopt, o);

    // Three items finish; the next three start meanwhile, all with the first token.
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));
    for (int i = 1; i <= 3; ++i) {
        // Four uploads are held at once, so each release frees one place: the started count goes
        // 5, 6, 7. Waiting for each step fixes which items start before the token changes.
        client->release(QStringLiteral("IMG_%1.jpg").arg(i));
        ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4 + i; }));
    }
    // The marketplace lets the first token go; the session store has renewed it by then.
    client->state->validTokens = QSet<QString>{QStringLiteral("token-B")};
    lumora.endTokenEarly(QStringLiteral("token-B"));
    // Renewal comes before releaseAll because the three items left read the token as soon as
    // places become free.
    ASSERT_TRUE(run(session->refreshSessionIfNeeded(true)));
    ASSERT_EQ(session->userAccessToken(), QStringLiteral("token-B"));
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));

    EXPECT_EQ(store->completedCount(), 10);
    EXPECT_EQ(store->failedCount(), 0);
    ASSERT_EQ(client->state->calls.size(), 10);
    for (qsizetype i = 0; i < client->state->calls.size(); ++i) {
        const LumoraUploadArguments &call = client->state->calls.at(i);
        // Four first starts plus three after releases make seven calls with token-A, indices 0 to
        // 6; indices 7 to 9 carry token-B. Ten calls in all also means that no item was sent
        // twice.
        EXPECT_EQ(call.accessToken, i < 7 ? QStringLiteral("token-A") : QStringLiteral("token-B")) << i;
        EXPECT_EQ(call.expectedMemberID, session->currentAccount()->remoteID);
    }

    // Signed out during a run: what has not started stays pending, waiting for a session.
    client->state->calls.clear();
    // Only the client's records restart from zero; the store keeps its ten completed items, which
    // the totals below include.
    client->state->started.clear();
    client->state->releasedFiles.clear();
    client->state->holdAll = true;
    QStringList more;
    for (int i = 1; i <= 8; ++i)
        more.append(QStringLiteral("next_%1.jpg").arg(i));
    addAndSettle(*store, files(more));
    // These options still name token-A, although the session has moved on to token-B.
    store->startUpload(std::nullopt, o);
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));
    client->release(QStringLiteral("next_1.jpg"));
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 5; }));
    // Signing out must precede releaseAll, or the freed places would be filled while a session
    // still exists.
    session->logout();
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
    EXPECT_EQ(client->state->started.size(), 5);
    // Ten from the first run plus the five already started, which finish despite the logout; the
    // other three of the eight stay pending rather than failed.
    EXPECT_EQ(store->completedCount(), 15);
    EXPECT_EQ(store->pendingCount(), 3);
    EXPECT_EQ(store->failedCount(), 0);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload otomatis menunggu sesi Lumora. Login dulu di tab Settings."));
}
