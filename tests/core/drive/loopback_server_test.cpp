#include "drive_fixture.h"

#include "core/drive/google_drive_loopback_server.h"

namespace trovara {
namespace {

using namespace std::chrono_literals;
using test::sendToLoopback;

class LoopbackListener : public ::testing::Test
{
protected:
    // Held sleeps stay pending until advance is called, so the time-out can be seen armed without
    // waiting for it.
    void SetUp() override { clock.holdSleeps = true; }

    // googletest builds a new fixture for each test, so the record in clock.sleeps starts empty
    // every time.
    test::ManualClock clock;
};

struct CallbackCase
{
    const char *name;
    QByteArray request;
    // Expected inside the page's paragraph exactly as sent, so special characters stand here
    // already escaped.
    QString page;
    // The path and query handed to the sign-in, or the error when the request is refused.
    QString handedOver;
    // Empty means the redirect is accepted. The loop picks its checks by this, so a refused row
    // must carry a text.
    QString error;
};

TEST_F(LoopbackListener, AnswersTheBrowserAndHandsTheRedirectOverOnce)
{
    const QString declined = QStringLiteral("Login Google dibatalkan atau ditolak. Kembali ke Trovara untuk melihat statusnya.");
    const QString received = QStringLiteral("Respons Google diterima. Trovara sedang menyelesaikan login. Kembali ke aplikasi "
                                            "dan tunggu status akun berubah menjadi terhubung.");
    const QString noCode = QStringLiteral("Google tidak mengirim kode login. Kembali ke Trovara lalu coba login lagi.");
    const QString unknown = QStringLiteral("Permintaan callback tidak dikenal. Kembali ke Trovara.");
    const QString mismatch = QStringLiteral("Alamat callback OAuth tidak cocok.");
    const CallbackCase cases[] = {
        {"code", test::requestFor(QStringLiteral("/?state=s1&code=4%2Fabc")), received, QStringLiteral("/?state=s1&code=4%2Fabc"), {}},
        {"declined", test::requestFor(QStringLiteral("/?error=access_denied&state=s1")), declined,
         QStringLiteral("/?error=access_denied&state=s1"), {}},
        // Whatever Google (or anyone) puts in the error reaches the page as text, never as markup.
        {"other error, escaped", test::requestFor(QStringLiteral("/?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E")),
         QStringLiteral("Google mengembalikan error: &lt;script&gt;alert(1)&lt;/script&gt;. Kembali ke Trovara untuk melihat "
                        "statusnya."),
         QStringLiteral("/?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E"), {}},
        {"empty code", test::requestFor(QStringLiteral("/?state=s1&code=")), noCode, QStringLiteral("/?state=s1&code="), {}},
        {"bare error item", test::requestFor(QStringLiteral("/?error&code=x")), received, QStringLiteral("/?error&code=x"), {}},
        {"site icon", test::requestFor(QStringLiteral("/favicon.ico")), unknown, {}, mismatch},
        {"another host in the target", test::requestFor(QStringLiteral("@evil.example/?code=x")), unknown, {}, mismatch},
        {"not UTF-8", QByteArray("GET /?code=\xff\xfe HTTP/1.1\r\n\r\n"), unknown, {}, mismatch},
        {"one word", QByteArray("HELLO\r\n\r\n"), unknown, {}, mismatch},
    };
    for (const CallbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A listener gives one result only, so each row needs its own.
        GoogleDriveLoopbackServer listener;
        const auto address = listener.start();
        ASSERT_TRUE(address.ok());
        // The port differs from listener to listener, so the expected address is built from
        // port(). It has no trailing slash.
        EXPECT_EQ(address->toString(), QStringLiteral("http://127.0.0.1:%1").arg(listener.port()));

        const QByteArray page = test::run(sendToLoopback(listener.port(), c.request));
        // The status is 200 for refused requests too; only the text of the page tells them apart.
        EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
        // The body starts after the four bytes of the blank line that ends the headers.
        const QByteArray body = page.mid(page.indexOf("\r\n\r\n") + 4);
        // Content-Length counts bytes, not characters, so it is compared with the size of the raw
        // body.
        EXPECT_TRUE(page.contains(QByteArray("Content-Length: " + QByteArray::number(body.size()) + "\r\n")));
        EXPECT_TRUE(body.contains(QByteArray("<p>" + c.page.toUtf8() + "</p>"))) << body.toStdString();

        // The result came first; the wait returns it at once.
        const auto result = test::run(listener.waitForCallback());
        if (c.error.isEmpty()) {
            ASSERT_TRUE(result.ok());
            // Dropping scheme and authority leaves path and query, which can be compared whatever
            // the port. Escapes must survive: "4%2Fabc" stays as it was sent.
            EXPECT_EQ(result->toString(QUrl::RemoveScheme | QUrl::RemoveAuthority), c.handedOver);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), GoogleDriveError::message(c.error));
        }
        EXPECT_FALSE(listener.isListening());
        EXPECT_TRUE(clock.sleeps.isEmpty()) << "no time-out is armed for a result that is already there";
    }
}

TEST_F(LoopbackListener, AnEmptyOrSilentConnectionIsRefusedAndNothingElseIsAccepted)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "closed at once");
        // The second argument is the receive deadline. Nothing here advances the manual clock, so
        // this deadline has to pass without it, and 100 ms keeps the silent round short.
        GoogleDriveLoopbackServer listener(300s, 100ms);
        ASSERT_TRUE(listener.start().ok());
        // The wait begins before the client connects, the reverse of the test above, where the
        // result was already stored.
        auto wait = listener.waitForCallback();
        // A silent client is cut at the receive deadline, then shown the refusal page.
        const QByteArray page = test::run(sendToLoopback(listener.port(), QByteArray(), !silent));
        ASSERT_TRUE(test::waitUntil([&] { return listener.hasFinished(); }));
        if (silent) {
            EXPECT_TRUE(page.contains("Permintaan callback tidak dikenal."));
        }
        const auto result = test::run(std::move(wait));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Alamat callback OAuth tidak cocok."));
        // The listening socket is gone: a later redirect is refused by the system.
        EXPECT_TRUE(test::run(sendToLoopback(listener.port(), test::requestFor(QStringLiteral("/?code=x")))).isEmpty());
    }
}

TEST_F(LoopbackListener, TimesOutCancelsAndDeliversTheFirstResultOnly)
{
    // The default constructor is used on purpose: its login time-out of 300 s is what the sleep
    // list below must show.
    GoogleDriveLoopbackServer timing;
    ASSERT_TRUE(timing.start().ok());
    auto waiting = timing.waitForCallback();
    // Lets the wait run far enough to arm its sleep before the list is read.
    test::spin();
    EXPECT_EQ(clock.sleeps, QList<std::chrono::milliseconds>{300s});
    clock.advance(300s);
    const auto timedOut = test::run(std::move(waiting));
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().errorDescription(), QStringLiteral("Waktu login Google habis. Silakan coba kembali."));
    // A cancel after the time-out changes nothing.
    timing.finish(Err{GoogleDriveError::message(QStringLiteral("Login Google dibatalkan."))});
    // A second wait on a finished listener returns the stored time-out, not the cancel that came
    // later.
    EXPECT_EQ(test::run(timing.waitForCallback()).error(), GoogleDriveError::timeout());

    GoogleDriveLoopbackServer cancelled;
    ASSERT_TRUE(cancelled.start().ok());
    auto cancelledWait = cancelled.waitForCallback();
    // finish settles a wait that is already pending, with the very error passed in.
    cancelled.finish(Err{GoogleDriveError::message(QStringLiteral("Login Google dibatalkan."))});
    EXPECT_EQ(test::run(std::move(cancelledWait)).error(), GoogleDriveError::message(QStringLiteral("Login Google dibatalkan.")));
    // A redirect after the cancel finds nobody listening.
    EXPECT_TRUE(test::run(sendToLoopback(cancelled.port(), test::requestFor(QStringLiteral("/?code=x")))).isEmpty());
}

TEST_F(LoopbackListener, ReadsAnOversizedHeadFromWhatItGot)
{
    GoogleDriveLoopbackServer listener;
    ASSERT_TRUE(listener.start().ok());
    // The head runs past 40000 bytes and has no closing blank line, so the server must stop
    // reading on its own. The request line stands complete at the front, which is enough to
    // recover the query.
    const QByteArray head = "GET /?state=s&code=abc HTTP/1.1\r\nX-Long: " + QByteArray(40000, 'a');
    // The page may be lost to the reset that closing on unread bytes causes; the result is not.
    test::run(sendToLoopback(listener.port(), head));
    const auto result = test::run(listener.waitForCallback());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->query(), QStringLiteral("state=s&code=abc"));
}

} // namespace
} // namespace trovara
