#pragma once

#include "fake_peer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace trovara::test {

// The runner portal on an HTTPS peer: the admin interface under "/api/admin/" with its cookie
// session ("qv_runner_admin"), the health route, the face status and ingest routes of the
// publishing side, and the public pages. Backed by a small in-memory portal (accounts, events with
// per-account event roles and publish tokens, orders, ingested photos) so the program can be tried
// end to end; it also serves the QR-code images. Records travel in snake case, as the portal
// writes them. Tests may override any
// route on `peer()` to make it fail, stall or answer garbage, and call installDefaultRoutes() to
// get the portal back.
class FakeRunnerPortal
{
public:
    static inline const QString cookieName = QStringLiteral("qv_runner_admin");
    static inline const QString faceModelVersion =
        QStringLiteral("quorvantel-face-api-1.7.15-recognition-128d-tiny-landmarks-v3-quality64");

    struct Account
    {
        QString username;
        QString password;
        QString role;
        QString fullName;
    };

    struct Event
    {
        // As the portal lists it, without "event_role" (that depends on who asks).
        QJsonObject record;
        // username -> the account's role on this event ("Event Admin", "Finance", ...).
        QHash<QString, QString> roles;
        QString publishToken;
    };

    FakeRunnerPortal();
    ~FakeRunnerPortal();

    bool start();
    FakePeer &peer() { return *m_peer; }
    const FakePeer &peer() const { return *m_peer; }
    // The value for TROVARA_RUNNER_PORTAL_URL.
    QUrl url() const { return m_peer->url(); }
    QString origin() const;

    // Puts every route back (after a test replaced some).
    void installDefaultRoutes();

    // ---- the portal's data
    void addAccount(const Account &account);
    // Returns the event's publish token.
    QString addEvent(const QJsonObject &record, const QHash<QString, QString> &roles);
    void addOrder(const QJsonObject &order);
    // A live session for the account, as a login would open; returns the cookie value.
    QString openSession(const QString &username);
    bool hasSession(const QString &cookie) const;

    QList<Event> events() const;
    std::optional<Event> event(const QString &slug) const;
    QList<QJsonObject> orders() const;
    // Bodies the ingest route accepted, in order.
    QList<QJsonObject> ingested() const;

    bool healthy = true;
    bool faceKeyConfigured = true;
    // The one face model version the portal accepts (descriptors of any other are refused).
    QString acceptedModelVersion = faceModelVersion;
    // Whether ingest replies confirm the photo entered the gallery.
    bool confirmGallery = true;
    // Descriptors stored per event.
    QHash<QString, int> faceVectors;

    // For the fakepeers program: a portal with sample accounts, an event and orders; prints the
    // variable that points at it and the sign-in.
    static std::unique_ptr<FakeRunnerPortal> startForSandbox();

private:
    FakeReply route(const RecordedRequest &request);
    FakeReply adminRoute(const RecordedRequest &request, const QStringList &segments);
    FakeReply eventRoute(const RecordedRequest &request, const Account &account, const QString &slug,
                         const QString &action);
    FakeReply orderRoute(const RecordedRequest &request, const Account &account, const QString &orderID,
                         const QString &action);
    FakeReply listEvents(const Account &account) const;
    FakeReply listOrders(const RecordedRequest &request, const Account &account) const;
    FakeReply createEvent(const RecordedRequest &request, const Account &account);
    FakeReply login(const RecordedRequest &request);
    FakeReply registerAccount(const RecordedRequest &request);
    FakeReply faceStatus(const RecordedRequest &request) const;
    // The QR service: a PNG of the "data" value, "size" pixels square with a "margin".
    FakeReply qrCode(const RecordedRequest &request) const;
    FakeReply ingest(const RecordedRequest &request);
    std::optional<Account> sessionAccount(const RecordedRequest &request) const;
    QString eventRole(const Event &event, const Account &account) const;
    int eventIndex(const QString &slug) const;

    std::unique_ptr<FakePeer> m_peer;
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_sessions;
    QList<Event> m_events;
    QList<QJsonObject> m_orders;
    QList<QJsonObject> m_ingested;
};

} // namespace trovara::test
