#pragma once

#include "fake_peer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace trovara::test {

// Drive v3 as the program uses it, in memory, on Google's interface peer: folder and file listings
// with paging, folder creation, file metadata and content, and permissions. Every route wants a
// bearer token the fake Google issued.
class FakeDrive
{
public:
    struct File
    {
        QString id;
        QString name;
        QString mimeType;
        QStringList parents;
        QByteArray content;
        QString modifiedTime = QStringLiteral("2026-03-01T08:00:00.000Z");
        bool trashed = false;
        QList<QJsonObject> permissions;
    };

    static inline const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");
    static inline const QString filesPath = QStringLiteral("/drive/v3/files");

    FakeDrive(FakePeer &peer, std::function<bool(const RecordedRequest &)> authorized);

    void installRoutes();

    // Adds a folder or file and returns its identifier; "root" is the top of My Drive.
    QString addFolder(const QString &name, const QString &parent = QStringLiteral("root"));
    QString addFile(const QString &name, const QString &mimeType, const QString &parent, const QByteArray &content);
    File *file(const QString &id);
    // A permission given to a person, a domain or anyone; returns its identifier.
    QString addPermission(const QString &fileID, const QString &type, const QString &role, bool deleted = false);

    QList<File> files;

private:
    FakeReply list(const RecordedRequest &request);
    FakeReply create(const RecordedRequest &request);
    FakeReply fileRoute(const RecordedRequest &request);
    QString nextID(const QString &prefix);

    FakePeer &m_peer;
    std::function<bool(const RecordedRequest &)> m_authorized;
    int m_counter = 0;
};

} // namespace trovara::test
