// Serves the fake peers on 127.0.0.1 and prints the environment that points Trovara at them.
#include "google/fake_google.h"
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "lumora/fake_lumora_video.h"
#include "lumora/fake_lumora_hires.h"
#include "portal/fake_runner_portal.h"
#include "update/fake_update_manifest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    trovara::test::FakeLumora lumora;
    // Photos uploaded in the sandbox are asked for in full resolution, so the hi-res loop can be
    // watched; their originals (for the camera metadata) may sit in TROVARA_SANDBOX_ORIGINALS_DIR.
    lumora.hiRes().raiseForUploads = true;
    if (const QString originals = qEnvironmentVariable("TROVARA_SANDBOX_ORIGINALS_DIR"); !originals.isEmpty())
        lumora.hiRes().originalFolders.append(originals);
    if (!lumora.start()) {
        std::fprintf(stderr, "trovara-fakepeers: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // What the video registrations do, in turn, e.g. "created,gateway-timeout,created-behind-gateway-timeout".
    QList<trovara::test::FakeLumoraVideos::Registration> registrations;
    for (const QString &word : qEnvironmentVariable("TROVARA_FAKE_VIDEO_REGISTRATIONS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        using R = trovara::test::FakeLumoraVideos::Registration;
        registrations.append(word == QLatin1String("gateway-timeout")                  ? R::gatewayTimeout
                             : word == QLatin1String("created-behind-gateway-timeout") ? R::createdBehindGatewayTimeout
                                                                                       : R::created);
    }
    lumora.videos().scriptRegistrations(registrations);
    // Every n-th photo registration is made, and then its reply goes wrong: "drop:5", "garbage:5",
    // "cut:5", "stall:5", "oversized:5", "unreadable:5" or "gateway-timeout:5"; with "-before" after
    // the mode ("drop-before:5") the reply goes wrong and nothing is made.
    if (const QString fault = qEnvironmentVariable("TROVARA_FAKE_REGISTRATION_FAULT"); !fault.isEmpty()) {
        const QString mode = fault.section(QLatin1Char(':'), 0, 0);
        const QString every = fault.section(QLatin1Char(':'), 1);
        if (mode.endsWith(QLatin1String("-before")))
            lumora.uploads().beforeRegistration =
                trovara::test::FakeLumoraUploads::everyNth(mode.chopped(7) + QLatin1Char(':') + every);
        else
            lumora.uploads().afterRegistration = trovara::test::FakeLumoraUploads::everyNth(fault);
    }
    // The marketplace's clock runs this many seconds ahead of this machine's (behind, if negative):
    // its Date headers and the times it stamps on creations.
    if (const qint64 offset = qEnvironmentVariableIntValue("TROVARA_FAKE_CLOCK_OFFSET"); offset != 0)
        lumora.uploads().now = [offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); };
    // What the creations listing leaves out of its items: "no-times", "no-sizes", or both.
    for (const QString &word : qEnvironmentVariable("TROVARA_FAKE_LISTING_ITEMS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("no-times"))
            lumora.uploads().listsNoCreationTimes = true;
        else if (word == QLatin1String("no-sizes"))
            lumora.uploads().listsNoSizes = true;
    }
    // The first this many fee requests are refused.
    lumora.uploads().feeRefusals = qEnvironmentVariableIntValue("TROVARA_FAKE_FEE_REFUSALS");
    // A registered photo shows in the creations listing only this many seconds later.
    if (const int lag = qEnvironmentVariableIntValue("TROVARA_FAKE_LISTING_LAG"); lag > 0)
        lumora.uploads().listingLagMs = qint64(lag) * 1000;
    // The creations listing: "one-page" answers every page with the first, as a marketplace that
    // does not page; "one-page-of-10" does so in pages of 10, saying how many there are in all;
    // "one-page-of-10-no-total" in pages of 10 (fewer than asked for) without saying it;
    // "one-page-signed" every page the first, without a total, its links signed for each request.
    if (const QString listing = qEnvironmentVariable("TROVARA_FAKE_LISTING_PAGES"); listing.startsWith(QLatin1String("one-page"))) {
        lumora.uploads().listingIgnoresPage = true;
        if (listing.startsWith(QLatin1String("one-page-of-10")))
            lumora.uploads().listingPageSize = 10;
        const bool signedLinks = listing == QLatin1String("one-page-signed");
        lumora.uploads().listingSignsLinks = signedLinks;
        lumora.uploads().listingHidesTotal = signedLinks || listing.endsWith(QLatin1String("-no-total"));
    }
    // The lifetime, in seconds, that sign-ins and renewals state for their access token.
    if (const int lifetime = qEnvironmentVariableIntValue("TROVARA_FAKE_TOKEN_LIFETIME"); lifetime > 0)
        lumora.expiresIn = lifetime;
    // How renewals of the session answer: "refused" (401), "dropped" (no reply) or "tokens-refused"
    // (a new token that every call refuses).
    if (const QString renewal = qEnvironmentVariable("TROVARA_FAKE_RENEWAL"); !renewal.isEmpty()) {
        using R = trovara::test::FakeLumora::Renewal;
        lumora.renewal = renewal == QLatin1String("refused")          ? R::refused
                         : renewal == QLatin1String("dropped")        ? R::dropped
                         : renewal == QLatin1String("tokens-refused") ? R::tokensRefused
                                                                      : R::renews;
    }
    // Lumora refuses the session the program holds, and its renewal, from the moment this is posted.
    lumora.api().onHandler("POST", QStringLiteral("/sandbox/refuse-session"), [&lumora](const trovara::test::RecordedRequest &) {
        lumora.refuseSession();
        return trovara::test::FakeReply::json(200, QJsonObject{{QStringLiteral("refused"), true}});
    });
    const QString caPath = QDir::tempPath() + QStringLiteral("/trovara-fakepeers-ca.pem");
    QFile ca(caPath);
    if (ca.open(QIODevice::WriteOnly))
        ca.write(trovara::test::FakePeer::caCertificatePem());
    ca.close();

    std::printf("TROVARA_LUMORA_API_URL=%s\n", qPrintable(lumora.api().url().toString()));
    std::printf("TROVARA_LUMORA_WEB_URL=%s\n", qPrintable(lumora.web().url().toString()));
    const auto runnerPortal = trovara::test::FakeRunnerPortal::startForSandbox();
    std::printf("TROVARA_EXTRA_CA_CERTS=%s\n", qPrintable(caPath));
    const auto updateManifest = trovara::test::FakeUpdateManifest::startForSandbox();
    const auto google = trovara::test::FakeGoogle::startForSandbox();
    std::printf("# refuse the session: curl --cacert %s -X POST %s/sandbox/refuse-session\n", qPrintable(caPath),
                qPrintable(lumora.api().url().toString()));
    std::printf("# sign in as %s / %s\n", qPrintable(lumora.identifier), qPrintable(lumora.password));
    std::fflush(stdout);
    // At the end, what was made and how often the creations listing was read, for measurements.
    static std::atomic<bool> stopRequested{false};
    for (const int signal : {SIGTERM, SIGINT})
        std::signal(signal, [](int) { stopRequested = true; });
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    stopCheck.start(100);
    const int code = app.exec();
    std::fprintf(stderr, "creations=%d creation-list-reads=%d\n", int(lumora.uploads().creations().size()),
                 int(lumora.api().count("GET", QStringLiteral("/gs/v5/creations"))));
    return code;
}
