/*
 * Answers update checks with one JSON object that both routes read through the captured this at
 * each request. A test can edit the object after start() and the next reply shows it, but the fake
 * must outlive its peer's serving and stay at one address.
 */
#include "update/fake_update_manifest.h"

#include <QJsonArray>

#include <cstdio>

namespace trovara::test {

FakeUpdateManifest::FakeUpdateManifest()
    : m_peer(std::make_unique<FakePeer>(true))
{
    manifest = QJsonObject{
        {QStringLiteral("latest_version"), QStringLiteral("99.1")},
        {QStringLiteral("minimum_version"), QStringLiteral("1.0")},
        {QStringLiteral("force_update"), false},
        {QStringLiteral("title"), QStringLiteral("Trovara 99.1 tersedia")},
        {QStringLiteral("changelog"),
         QJsonArray{QStringLiteral("Upload lebih cepat"), QStringLiteral("Perbaikan Hi-Res otomatis")}},
        {QStringLiteral("mac_url"), QStringLiteral("https://downloads.trovara.example/Trovara-99.1.tar.gz")},
    };
}

bool FakeUpdateManifest::start()
{
    if (!m_peer->start())
        return false;
    installDefaultRoutes();
    return true;
}

void FakeUpdateManifest::installDefaultRoutes()
{
    // Clearing first lets a test call this again to drop its own routes; edits to the manifest
    // stay.
    m_peer->clearRoutes();
    m_peer->onHandler("GET", manifestPath, [this](const RecordedRequest &) { return FakeReply::json(200, manifest); });
    m_peer->onHandler("GET", QStringLiteral("/uc"), [this](const RecordedRequest &r) {
        // Both items must match: export=view with the right id still gets the 404.
        if (r.query.queryItemValue(QStringLiteral("export")) != QLatin1String("download")
            || r.query.queryItemValue(QStringLiteral("id")) != driveFileID)
            return FakeReply::raw(404, "Not Found", "text/plain");
        return FakeReply::json(200, manifest);
    });
}

std::unique_ptr<FakeUpdateManifest> FakeUpdateManifest::startForSandbox()
{
    auto fake = std::make_unique<FakeUpdateManifest>();
    if (!fake->start()) {
        std::fprintf(stderr, "trovara-fakepeers: the update manifest cannot listen on 127.0.0.1\n");
        // A failed start still returns an object, not null, with no variables printed.
        return fake;
    }
    std::printf("TrovaraUpdateManifestURL=%s\n", qPrintable(fake->manifestURL().toString()));
    std::printf("TROVARA_GOOGLE_DRIVE_WEB_URL=%s\n", qPrintable(fake->driveWebURL().toString()));
    std::printf("TrovaraUpdateManifestDriveFileID=%s\n", qPrintable(driveFileID));
    // Piped stdout is block-buffered, so unflushed lines could stay unseen while the process runs
    // on.
    std::fflush(stdout);
    return fake;
}

} // namespace trovara::test
