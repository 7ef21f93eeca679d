#pragma once

#include "google/fake_google.h"
#include "in_memory_keychain.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/signal_awaiter.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_requests.h"
#include "core/drive/google_drive_service.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace trovara::test {

// Sends `bytes` to 127.0.0.1:`port` as a browser would and returns what came back before the
// connection closed (polling, so a refused or silent peer cannot hang the test). With
// `closeAtOnce` it connects and hangs up without a word.
inline QCoro::Task<QByteArray> sendToLoopback(quint16 port, QByteArray bytes, bool closeAtOnce = false)
{
    using namespace std::chrono_literals;
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    QDeadlineTimer deadline(5s);
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState
           && !deadline.hasExpired())
        co_await QCoro::sleepFor(2ms);
    if (socket->state() != QAbstractSocket::ConnectedState)
        co_return QByteArray();
    if (closeAtOnce) {
        socket->close();
        co_return QByteArray();
    }
    socket->write(bytes);
    QByteArray reply;
    while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(2ms);
        reply += socket->readAll();
    }
    reply += socket->readAll();
    co_return reply;
}

inline QByteArray requestFor(const QString &target)
{
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: FakeBrowser\r\n\r\n";
}

// The system browser as the tests see it: it receives the sign-in address through the platform's
// URL handler and answers the way a test asks, on the next turn of the event loop.
class FakeBrowser : public QObject
{
    Q_OBJECT
public:
    enum class Act {
        followConsent,  // through the fake consent page to the loopback listener
        sendRequest,    // sends `request(authorizationURL)` straight to the listener
        emptyConnection, // connects to the listener and hangs up
        nothing,        // no browser opens
    };

    Act act = Act::followConsent;
    std::function<QByteArray(const QUrl &authorizationURL)> request;
    QList<QUrl> opened;
    QByteArray page;
    int visits = 0;

    static QUrl redirectOf(const QUrl &authorizationURL)
    {
        for (const auto &item : GoogleDriveRequests::queryItems(authorizationURL)) {
            if (item.name == QLatin1String("redirect_uri"))
                return QUrl(item.value.value_or(QString()));
        }
        return {};
    }
    static QString valueOf(const QUrl &url, const QString &name)
    {
        for (const auto &item : GoogleDriveRequests::queryItems(url)) {
            if (item.name == name)
                return item.value.value_or(QString());
        }
        return {};
    }

public Q_SLOTS:
    void open(const QUrl &url)
    {
        opened.append(url);
        QTimer::singleShot(0, this, [this, url] { visit(QPointer(this), url); });
    }

private:
    static QCoro::Task<> visit(QPointer<FakeBrowser> self, QUrl url)
    {
        const quint16 port = quint16(redirectOf(url).port());
        QByteArray bytes;
        switch (self->act) {
        case Act::nothing:
            co_return;
        case Act::emptyConnection: {
            const bool closeAtOnce = true;
            co_await sendToLoopback(port, QByteArray(), closeAtOnce);
            break;
        }
        case Act::sendRequest:
            bytes = self->request(url);
            break;
        case Act::followConsent: {
            HttpRequest consent;
            consent.url = url;
            consent.redirects = RedirectMode::Manual;
            const HttpResponse answer = co_await HttpClient::send(std::move(consent));
            const QUrl location(QString::fromUtf8(answer.headerValue("Location")));
            if (!self || answer.status != 302)
                co_return;
            QString target = location.path(QUrl::FullyEncoded);
            if (target.isEmpty())
                target = QStringLiteral("/");
            bytes = requestFor(target + QLatin1Char('?') + location.query(QUrl::FullyEncoded));
            break;
        }
        }
        if (!self || bytes.isEmpty())
            co_return;
        const QByteArray page = co_await sendToLoopback(port, bytes);
        if (self) {
            self->page = page;
            ++self->visits;
        }
    }
};

// The Drive service against the fake Google, an in-memory keyring, its own defaults file and the
// fake browser, on a clock the test moves.
class DriveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.holdSleeps = true;
        ASSERT_TRUE(google.start());
        ASSERT_TRUE(home.isValid());
        defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.ini")));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    }
    void TearDown() override
    {
        service.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    KeychainService keychain() const { return KeychainService(KeychainService::defaultServiceName, keyring); }

    GoogleDriveService &make(GoogleDriveConfiguration configuration)
    {
        service.reset();
        service = std::make_unique<GoogleDriveService>(keychain(), std::move(configuration), defaults.get());
        return *service;
    }
    GoogleDriveService &make() { return make(google.configuration()); }

    // Tokens the fake accepts, stored as a finished sign-in leaves them.
    GoogleDriveTokens storeTokens(int secondsLeft = 3600, bool withRefreshToken = true)
    {
        GoogleDriveTokens tokens{google.issueAccessToken(), withRefreshToken ? google.issueRefreshToken() : QString(),
                                 QStringLiteral("Bearer"), google.scope, now().addSecs(secondsLeft)};
        keychain().saveData(tokens.encode(), GoogleDriveService::tokensKeychainKey);
        return tokens;
    }
    std::optional<GoogleDriveTokens> storedTokens() const
    {
        const auto bytes = keychain().readData(GoogleDriveService::tokensKeychainKey);
        return bytes ? GoogleDriveTokens::decode(*bytes) : std::nullopt;
    }
    // A service with a signed-in account.
    GoogleDriveService &signedIn()
    {
        storeTokens();
        return make();
    }

    static QString describe(const DriveFailure &failure) { return failure.description(); }

    // An https address on a loopback port where nothing listens (kept connections to a stopped
    // peer would still answer).
    static QUrl nobodyListening(const QString &path)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path));
    }

    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc())};
    FakeGoogle google;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    FakeBrowser browser;
    std::unique_ptr<GoogleDriveService> service;
};

} // namespace trovara::test
