/*
 * Covers signing in to Lumora with a captured token and with a password, and what each way leaves
 * in the current session, the saved accounts and the keyring. remoteAccount ties a token to the
 * profile the fake API returns for it, so it comes before the sign-in with that token. A sign-in
 * is a task that run() drives to its end, which is why the checks after it can read the final
 * state at once.
 */
#include "session_store_fixture.h"

#include "core/common/notification_hub.h"
#include "core/session/trovara_large_data_store.h"

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

// Shown when a fourth account signs in while three are saved; compared as a whole string.
const QString kAccountLimit = QStringLiteral(
    "Maksimal 3 akun Lumora dapat disimpan pada perangkat ini. Hapus salah satu akun terlebih dahulu untuk "
    "menambahkan akun baru.");

// Builds a token of three parts separated by dots, whose middle part is the JSON object with exp
// in base64url without padding, the form JWTs use. exp counts seconds since the epoch. The
// signature is plain text, since these tests need nothing but a readable payload.
QString jwtExpiringAt(double exp)
{
    const QByteArray payload = json::compact(QJsonObject{{QStringLiteral("exp"), exp}});
    return QStringLiteral("eyJhbGciOiJub25lIn0.")
           + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".sig");
}

// Starts each test with tok-a known to the API as ana's token and with a new store; tests add the
// further tokens they need.
class SignIn : public SessionStoreTest
{
protected:
    void SetUp() override
    {
        SessionStoreTest::SetUp();
        remoteAccount(QStringLiteral("tok-a"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
        makeStore();
    }
};

} // namespace

TEST_F(SignIn, CapturedTokenBecomesAStoredSessionWithTheProfilesAccount)
{
    // Trimming takes off the outer whitespace alone, so "Bearer-less tok-a" is sent as it is. No
    // profile is registered for that text, and the answer is 401.
    run(store->loginWithCapturedAccessToken(QStringLiteral("  Bearer-less tok-a \n"), QString()));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Pemeriksaan session Lumora gagal. HTTP 401."));
    EXPECT_FALSE(store->isLoggedIn());

    // Here trimming leaves the known tok-a. The profile supplies name and e-mail, so the typed
    // identifier is not used for either.
    run(store->loginWithCapturedAccessToken(QStringLiteral("  tok-a \n"), QStringLiteral("typed"), QStringLiteral("ref-a"), 1800));
    ASSERT_TRUE(store->isLoggedIn());
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->errorMessage());
    const LumoraAccount account = *store->currentAccount();
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a"));
    EXPECT_EQ(account.remoteID, QStringLiteral("acc-a"));
    EXPECT_EQ(account.creatorID, QStringLiteral("acc-a"));
    EXPECT_EQ(account.name, QStringLiteral("ana"));
    EXPECT_EQ(account.email, QStringLiteral("ana@example.com"));
    EXPECT_EQ(account.currencyID, QStringLiteral("IDR"));
    EXPECT_EQ(account.apiURL, lumora.api().url().toString());
    // The exact comparison works because the clock behind now() does not move between the sign-in
    // and this line.
    EXPECT_EQ(store->currentSession()->expiresAt, now().addSecs(1800));
    EXPECT_EQ(store->currentSession()->refreshToken, QStringLiteral("ref-a"));

    ASSERT_EQ(store->savedAccounts().size(), 1);
    const SavedLumoraLogin saved = store->savedAccounts().at(0);
    EXPECT_EQ(saved, (SavedLumoraLogin{account.id, QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com")}));
    // The session is stored twice: as the current one and under the saved account's own key.
    EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a"));
    EXPECT_EQ(storedSession(saved.sessionKeychainKey())->account, account);
}

TEST_F(SignIn, EmptyTokenChangesNothingElse)
{
    // Nothing but whitespace is left out by trimming, so the token is empty and the sign-in ends
    // before a request is sent.
    run(store->loginWithCapturedAccessToken(QStringLiteral(" \n "), QStringLiteral("x")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Session Lumora kosong."));
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(lumora.api().requests().isEmpty());
}

TEST_F(SignIn, LifetimeComesFromTheCallerTheTokenOrTheDefault)
{
    const double nowSeconds = double(now().toSecsSinceEpoch());
    struct Case
    {
        const char *name;
        QString token;
        std::optional<double> given;
        // Counted from now(), not an absolute time.
        qint64 expectedSeconds;
    };
    // A given lifetime of 1234 is taken as it is. An exp of now + 900 gives 900 seconds, while now
    // - 900 would give a negative lifetime and is raised to 60. A token without a readable exp
    // gets 3600.
    const QList<Case> cases{
        {"given lifetime", QStringLiteral("tok-plain"), 1234, 1234},
        {"the token's own exp", jwtExpiringAt(nowSeconds + 900), std::nullopt, 900},
        {"exp already passed", jwtExpiringAt(nowSeconds - 900), std::nullopt, 60},
        {"nothing readable", QStringLiteral("tok-plain"), std::nullopt, 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The token text differs from case to case, and one without a profile would be answered
        // with 401 instead of signing in.
        remoteAccount(c.token, QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
        run(store->loginWithCapturedAccessToken(c.token, QString(), std::nullopt, c.given));
        ASSERT_TRUE(store->isLoggedIn());
        EXPECT_EQ(store->currentSession()->expiresAt, now().addSecs(c.expectedSeconds));
    }
}

TEST_F(SignIn, RefreshTokenIsKeptOnlyForTheSameAccount)
{
    // tok-a2 is a second token of acc-a, whereas tok-b belongs to another account.
    remoteAccount(QStringLiteral("tok-a2"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
    remoteAccount(QStringLiteral("tok-b"), QStringLiteral("acc-b"), QStringLiteral("budi"), QStringLiteral("budi@example.com"));

    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"));
    // A refresh token of spaces counts as none captured, so ref-a from the sign-in before is
    // carried over.
    signIn(QStringLiteral("tok-a2"), QStringLiteral("   "));
    EXPECT_EQ(store->currentSession()->refreshToken, QStringLiteral("ref-a")) << "same account, none captured";

    // Whitespace matters just for deciding whether a token was captured; the value itself keeps
    // its spaces.
    signIn(QStringLiteral("tok-a"), QStringLiteral(" ref-new "));
    EXPECT_EQ(store->currentSession()->refreshToken, QStringLiteral(" ref-new ")) << "a captured token wins, untrimmed";

    // Carrying a refresh token over to acc-b would tie its session to the renewal of acc-a's.
    signIn(QStringLiteral("tok-b"));
    EXPECT_FALSE(store->currentSession()->refreshToken) << "another account, none captured";
}

TEST_F(SignIn, ResigningInReusesTheSavedAccount)
{
    signIn(QStringLiteral("tok-a"));
    const SavedLumoraLogin first = store->savedAccounts().at(0);

    // The remote ID changes and the e-mail differs in case, so the match with the saved entry
    // cannot rest on the ID or on an exact e-mail. The entry keeps its local id and takes the new
    // spelling.
    remoteAccount(QStringLiteral("tok-a2"), QStringLiteral("acc-a-renamed"), QStringLiteral("ana"), QStringLiteral("ANA@Example.com"));
    signIn(QStringLiteral("tok-a2"));
    ASSERT_EQ(store->savedAccounts().size(), 1);
    EXPECT_EQ(store->currentAccount()->id, first.id);
    EXPECT_EQ(store->savedAccounts().at(0).id, first.id);
    EXPECT_EQ(store->savedAccounts().at(0).email, QStringLiteral("ANA@Example.com"));
}

TEST_F(SignIn, MissingProfileFallsBackToPlaceholderNameAndTypedIdentifier)
{
    // The token is accepted, but the profile read fails.
    lumora.api().onHandler("GET", APIConfig::profilePath, [](const RecordedRequest &r) {
        // The Origin header marks the profile read, which gets 500; the validation comes without
        // it and gets 200.
        return FakeReply::json(r.hasHeader("Origin") ? 500 : 200, QJsonObject{});
    });
    // With no profile, the typed identifier serves as the e-mail, trimmed but with its capitals
    // kept.
    run(store->loginWithCapturedAccessToken(QStringLiteral("tok-x"), QStringLiteral(" Foto@Example.com ")));
    ASSERT_TRUE(store->isLoggedIn());
    EXPECT_EQ(store->userName(), QStringLiteral("Lumora"));
    EXPECT_EQ(store->userEmail(), QStringLiteral("Foto@Example.com"));
    EXPECT_FALSE(store->currentAccount()->remoteID);
    // No lifetime was given and tok-x holds no exp, so the default of 3600 seconds applies.
    EXPECT_EQ(store->currentSession()->expiresAt, now().addSecs(3600));
}

TEST_F(SignIn, ANewSignInLeavesThePreviousAccountsUploadChoiceWithThatAccount)
{
    signIn(QStringLiteral("tok-a"));
    Canopy canopy{QStringLiteral("c1"), QStringLiteral("Jakarta Run")};
    store->saveLastUploadSelection(canopy, 25000);
    // The key ends in the account's own ID, which keeps the choices of two accounts apart.
    const QString key = SessionStore::lastUploadSelectionKeyPrefix + QStringLiteral("acc-a");
    ASSERT_TRUE(TrovaraLargeDataStore::data(key));

    remoteAccount(QStringLiteral("tok-b"), QStringLiteral("acc-b"), QStringLiteral("budi"), QStringLiteral("budi@example.com"));
    signIn(QStringLiteral("tok-b"));
    // The stored choice of acc-a has to outlive the switch, while acc-b starts with no canopy and
    // no price.
    EXPECT_TRUE(TrovaraLargeDataStore::data(key));
    EXPECT_FALSE(store->lastSelectedCanopy());
    EXPECT_FALSE(store->lastSelectedPrice());
}

TEST_F(SignIn, FourthAccountStaysSignedInButLeavesNoItemOfItsOwn)
{
    // Fills the limit of three, with a refresh token for each account.
    for (const char *who : {"a", "b", "c"}) {
        const QString token = QStringLiteral("tok-") + QLatin1String(who);
        remoteAccount(token, QStringLiteral("acc-") + QLatin1String(who), QLatin1String(who), QLatin1String(who) + QStringLiteral("@example.com"));
        signIn(token, QStringLiteral("ref-") + QLatin1String(who));
    }
    remoteAccount(QStringLiteral("tok-d"), QStringLiteral("acc-d"), QStringLiteral("dewi"), QStringLiteral("dewi@example.com"));
    // Taken after three sign-ins, so the item of the current session is already among the keys.
    // The fourth sign-in may replace its content but must not add a key.
    const QStringList itemsBefore = keyring->keys(KeychainService::defaultServiceName);

    signIn(QStringLiteral("tok-d"), QStringLiteral("ref-d"));
    EXPECT_EQ(store->errorMessage(), kAccountLimit);
    EXPECT_EQ(store->userName(), QStringLiteral("dewi"));
    EXPECT_EQ(store->savedAccounts().size(), 3);
    // The limit concerns the saved list; the fourth session still replaces the current one.
    EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-d"));
    EXPECT_EQ(keyring->keys(KeychainService::defaultServiceName), itemsBefore);
    EXPECT_FALSE(storedSession(stableAccountKey(*store->currentAccount())));
}

TEST_F(SignIn, KeyringFailureIsReportedAndTheSessionStaysCurrent)
{
    // The code set here comes back in the message as (2).
    keyring->failSavesWith = 2;
    signIn(QStringLiteral("tok-a"));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Session gagal disimpan ke keyring sistem: Keyring sistem error (2)."));
    EXPECT_TRUE(keyring->items.isEmpty());
    // Without a stored session the account is not put on the saved list either.
    EXPECT_TRUE(store->savedAccounts().isEmpty());
}

TEST_F(SignIn, PasswordSignIn)
{
    // The password route hands out tok-a, so the sign-in ends with the profile SetUp registered
    // for ana. Account and token are set before the routes are installed, so that the replies can
    // carry them.
    lumora.account = profiles.value(QStringLiteral("tok-a"));
    lumora.accessToken = QStringLiteral("tok-a");
    lumora.installDefaultRoutes();

    // Blank after trimming, so the identifier counts as missing even though a password is given.
    run(store->login(QStringLiteral("  "), QStringLiteral("x")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Email/identifier dan password wajib diisi."));

    run(store->login(lumora.identifier, QStringLiteral("wrong")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Email/identifier atau password Lumora salah."));
    EXPECT_FALSE(store->isLoading());

    // The leading space must not spoil the login: the identifier is trimmed before it is compared.
    run(store->login(QStringLiteral(" ") + lumora.identifier, lumora.password));
    ASSERT_TRUE(store->isLoggedIn()) << store->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(store->userName(), QStringLiteral("ana"));
    EXPECT_EQ(store->currentSession()->refreshToken, lumora.refreshToken);
    EXPECT_EQ(store->savedAccounts().size(), 1);

    // An account that asks for an authenticator code waits for it.
    lumora.api().on("POST", APIConfig::oauthLoginPath, FakeReply::json(200, QJsonObject{{QStringLiteral("mfa_required"), true}}));
    // The reply asks for MFA instead of giving a token. The identifier is kept without its spaces
    // for the next step.
    run(store->login(QStringLiteral(" budi "), QStringLiteral("pw")));
    EXPECT_TRUE(store->requiresMFA());
    EXPECT_EQ(store->pendingIdentifier(), QStringLiteral("budi"));
    // The message is there when the call returns, with no task to run: a code entered here does
    // not complete the login.
    store->verifyMFA(QStringLiteral("123456"));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Silakan gunakan Login Lumora resmi untuk menyelesaikan MFA."));
    // Going back clears the MFA state, the kept identifier and the message together.
    store->backToLogin();
    EXPECT_FALSE(store->requiresMFA());
    EXPECT_EQ(store->pendingIdentifier(), QString());
    EXPECT_FALSE(store->errorMessage());
}
