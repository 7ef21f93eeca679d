/*
 * Gives shell tests a signed-in or signed-out program without a real service or system keyring.
 * SetUp starts the fake servers and puts their addresses into the environment; a test may then
 * call storeSession, and makeStore builds a session store on the same servers and keyring.
 */
#pragma once

#include "lumora/fake_lumora.h"
#include "in_memory_keychain.h"
#include "test_util.h"

#include "core/common/endpoints.h"
#include "core/common/service_call_log.h"
#include "core/common/user_defaults.h"
#include "core/lumora/lumora_auth_service.h"
#include "core/lumora/lumora_records.h"
#include "core/session/keychain_service.h"
#include "core/session/session_store.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {

// The fake Lumora on 127.0.0.1, an in-memory keyring and the program pointed at both.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The servers must run before their addresses are read for the variables below.
        ASSERT_TRUE(lumora.start());
        qputenv(Endpoints::kLumoraApiUrlVar, lumora.api().url().toString().toUtf8());
        qputenv(Endpoints::kLumoraWebUrlVar, lumora.web().url().toString().toUtf8());
        // Saved accounts and the call log outlive a single test, so both are emptied here.
        UserDefaults::standard().remove(QStringLiteral("Trovara.savedLumoraAccounts.v2"));
        ServiceCallLog::clear();
    }

    LumoraAuthService authService() { return LumoraAuthService(lumora.api().url(), Endpoints::lumoraWebOrigin()); }
    KeychainService keychain() const { return KeychainService(QStringLiteral("com.qj.Trovara"), keyring); }

    // A stored session that the next store restores, as after an earlier sign-in; its token
    // expires `secondsLeft` from now (already, when negative).
    void storeSession(const QString &name, const std::optional<QString> &avatarURL = std::nullopt,
                      int secondsLeft = 3600)
    {
        LumoraSession session;
        session.account.id = QUuid::createUuid();
        session.account.remoteID = QStringLiteral("acc-1001");
        session.account.name = name;
        session.account.email = lumora.identifier;
        session.account.avatarURL = avatarURL;
        session.accessToken = lumora.accessToken;
        session.refreshToken = lumora.refreshToken;
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
        // Written past KeychainService, so the service name must match the one in keychain().
        keyring->items[{QStringLiteral("com.qj.Trovara"), QStringLiteral("session")}] = {session.encode(), {}};
    }

    // Every store shares the fixture's keyring, so a second one finds what the first saved, as
    // after a restart.
    std::unique_ptr<SessionStore> makeStore() { return std::make_unique<SessionStore>(authService(), keychain()); }

    FakeLumora lumora;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
};

} // namespace trovara::test
