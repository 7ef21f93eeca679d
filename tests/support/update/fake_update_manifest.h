#pragma once

#include "fake_peer.h"

#include <QJsonObject>
#include <QUrl>

#include <memory>

namespace trovara::test {

// The maker's update manifest on an HTTPS peer: served at manifestPath, and at Drive's
// direct-download form ("/uc?export=download&id=<driveFileID>") on the same peer, so both
// manifest addresses can point here.
class FakeUpdateManifest
{
public:
    FakeUpdateManifest();

    bool start();
    FakePeer &peer() { return *m_peer; }

    static inline const QString manifestPath = QStringLiteral("/trovara/update.json");
    static inline const QString driveFileID = QStringLiteral("trovara-manifest-file");

    // What both routes serve (a newer, optional update by default).
    QJsonObject manifest;
    void installDefaultRoutes();

    QUrl manifestURL() const { return m_peer->url(manifestPath); }
    // The value for TROVARA_GOOGLE_DRIVE_WEB_URL.
    QUrl driveWebURL() const { return m_peer->url(); }

    // For the fakepeers program: starts a manifest and prints the variables that point at it.
    static std::unique_ptr<FakeUpdateManifest> startForSandbox();

private:
    std::unique_ptr<FakePeer> m_peer;
};

} // namespace trovara::test
