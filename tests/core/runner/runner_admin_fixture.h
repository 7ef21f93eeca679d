/*
 * Sets up the shared test bed for the admin client: a local fake portal plus an in-memory keyring,
 * with a client wired to both. SetUp fills the portal with accounts, one event and two orders
 * before each test. signedIn then puts a session on both sides, and transport or makeModel builds
 * a client that reads its cookie from the same keychain. Tests check the outcome through the
 * keyring, the requests the portal has recorded and the list of catalogue refreshes.
 */
#pragma once

#include "in_memory_keychain.h"
#include "portal/fake_runner_portal.h"
#include "test_util.h"

#include "core/runner/runner_admin_native_model.h"
#include "core/runner/runner_admin_transport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {

// The admin client against the fake portal and an in-memory keyring. The portal knows one account
// per role; `signedIn` opens a portal session and stores its cookie as a login would have.
class RunnerAdminTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(portal.start());
        portal.addAccount({QStringLiteral("fotografer01"), QStringLiteral("rahasia-portal-01"), QStringLiteral("Photographer"),
                           QStringLiteral("Fotografer Satu")});
        portal.addAccount({QStringLiteral("keuangan01"), QStringLiteral("rahasia-portal-02"), QStringLiteral("Finance"), {}});
        // This account gets no role in the event added below, unlike the other two.
        portal.addAccount({QStringLiteral("tamu01"), QStringLiteral("rahasia-portal-03"), QStringLiteral("Guest"), {}});
        portal.addEvent(event(QStringLiteral("jakarta-10k-2026"), QStringLiteral("Jakarta 10K 2026")),
                        {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")},
                         {QStringLiteral("keuangan01"), QStringLiteral("Finance")}});
        // The two orders differ in status, so a list filtered by status can be told from the full
        // one.
        portal.addOrder(order(QStringLiteral("ord-1"), QStringLiteral("pending_payment")));
        portal.addOrder(order(QStringLiteral("ord-2"), QStringLiteral("paid")));
    }

    static QJsonObject event(const QString &slug, const QString &name)
    {
        return QJsonObject{{QStringLiteral("slug"), slug},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("status"), QStringLiteral("published")},
                           {QStringLiteral("price_per_photo"), 15000},
                           {QStringLiteral("face_search_enabled"), 1}};
    }

    static QJsonObject order(const QString &id, const QString &status)
    {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("event_slug"), QStringLiteral("jakarta-10k-2026")},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("total"), 45000},
                           {QStringLiteral("photo_count"), 3}};
    }

    // Each call builds a new transport from the current timeoutMs, so a test has to change that
    // field before it calls this or makeModel.
    RunnerAdminTransport transport() const
    {
        RunnerAdminTransport t(keychain, portal.url());
        t.setTimeout(std::chrono::milliseconds(timeoutMs));
        return t;
    }

    // Replaces and destroys the model of an earlier call, so a reference returned before must not
    // be used afterwards.
    RunnerAdminNativeModel &makeModel()
    {
        model = std::make_unique<RunnerAdminNativeModel>(transport());
        // Stands in for the event catalogue's refresh and only records the call: a forced refresh
        // of endpoint E is listed as "E force", an unforced one as "E".
        model->setEventCatalogueRefresh([calls = &catalogueRefreshes](QString endpoint, bool force) -> QCoro::Task<> {
            calls->append(endpoint + (force ? QStringLiteral(" force") : QString()));
            co_return;
        });
        return *model;
    }

    // A live portal session for `username`, its cookie in the keyring.
    QString signedIn(const QString &username, const QString &role)
    {
        const QString cookie = portal.openSession(username);
        (void)keychain.save(cookie, RunnerAdminTransport::cookieKeychainKey);
        // The identity is a second keychain entry beside the cookie. Both are written because the
        // client can lose one and keep the other, and tests check them separately.
        RunnerAdminNativeSession session;
        session.authenticated = true;
        session.username = username;
        session.role = role;
        (void)keychain.saveData(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact),
                                RunnerAdminTransport::identityKeychainKey);
        return cookie;
    }

    std::optional<QString> storedCookie() const { return keychain.read(RunnerAdminTransport::cookieKeychainKey, false); }
    bool hasIdentity() const { return keychain.readData(RunnerAdminTransport::identityKeychainKey, false).has_value(); }
    int count(const QByteArray &method, const QString &path) const { return portal.peer().count(method, path); }

    static QStringList eventSlugs(const RunnerAdminNativeModel &m)
    {
        QStringList out;
        for (const auto &e : m.events())
            out.append(e.slug);
        return out;
    }
    static QStringList orderIDs(const RunnerAdminNativeModel &m)
    {
        QStringList out;
        for (const auto &o : m.orders())
            out.append(o.orderID);
        return out;
    }

    FakeRunnerPortal portal;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    // Built from keyring, so it must stay declared after it: members are initialised in the order
    // of declaration. Tests keep their own hold on the store behind it.
    KeychainService keychain{KeychainService::defaultServiceName, keyring};
    int timeoutMs = 5000;
    // Null until makeModel is called.
    std::unique_ptr<RunnerAdminNativeModel> model;
    QStringList catalogueRefreshes;
};

} // namespace trovara::test
