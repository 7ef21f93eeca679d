/*
 * Runs a search against a local fake server and checks that its end sets the upload store's active
 * account to the one signed in at that moment. The same search runs twice, before and after a
 * login, with the same sink.
 */
#include "lumora/fake_lumora.h"
#include "in_memory_keychain.h"
#include "test_util.h"

#include "app/qj_trovara_app_coordinator.h"
#include "core/lumora/lumora_tree_service.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

// The sink the coordinator gives the Canopy search: the list goes to the upload store, for the
// account signed in when the search ends.
TEST(CanopySearchSink, HandsTheListToTheUploadStoreForTheCurrentAccount)
{
    FakeLumora lumora;
    ASSERT_TRUE(lumora.start());
    lumora.accessToken = QStringLiteral("tok");
    lumora.installDefaultRoutes();
    UploadStore uploads;
    // A value that neither search should leave in place, so both checks prove that the sink set
    // the account.
    uploads.setActiveRemoteAccountID(QStringLiteral("stale"));
    auto keyring = std::make_shared<InMemoryKeychain>();
    SessionStore session(LumoraAuthService(lumora.api().url()), KeychainService(QStringLiteral("tree-test"), keyring));
    // The sink is made from the addresses of both stores, so they are declared first and outlive
    // the service.
    const LumoraTreeService service(lumora.api().url(), QStringLiteral("https://w"),
                                    QJTrovaraAppCoordinator::canopySearchSink(&uploads, &session));

    ASSERT_TRUE(run(service.search(QStringLiteral("jakarta"), QStringLiteral("tok"))));
    EXPECT_EQ(uploads.activeRemoteAccountID(), QStringLiteral("default")) << "no session: no account";

    run(session.loginWithCapturedAccessToken(QStringLiteral("tok"), QString()));
    ASSERT_TRUE(session.isLoggedIn());
    ASSERT_TRUE(run(service.search(QStringLiteral("jakarta"), QStringLiteral("tok"))));
    EXPECT_EQ(uploads.activeRemoteAccountID(), QStringLiteral("acc-1001"));
}
