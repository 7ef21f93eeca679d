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
        QJsonObject appProperties;
        // The id of the shared drive holding it; none in My Drive.
        std::optional<QString> driveId;
    };

    // An open resumable upload: what it will create and the bytes received so far.
    struct UploadSession
    {
        QString id;
        QJsonObject metadata;
        QString mimeType;
        qint64 total = 0;
        QByteArray content;
        bool expired = false;
        std::optional<QString> createdFileID;
        // Every body byte that reached this session, resent bytes included.
        qint64 bytesReceived = 0;
        // Empty PUTs asking how much arrived.
        int probes = 0;
    };
    // Asked before each chunk PUT is handled: a reply to send instead (the hook may take part of the
    // chunk into the session first, as a connection that broke midway would), or none for normal handling.
    using ChunkHook = std::function<std::optional<FakeReply>(UploadSession &session, const RecordedRequest &request)>;

    static inline const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");
    static inline const QString filesPath = QStringLiteral("/drive/v3/files");
    static inline const QString uploadPath = QStringLiteral("/upload/drive/v3/files");

    FakeDrive(FakePeer &peer, std::function<bool(const RecordedRequest &)> authorized);

    void installRoutes();

    // Adds a folder or file and returns its identifier; "root" is the top of My Drive.
    QString addFolder(const QString &name, const QString &parent = QStringLiteral("root"));
    QString addFile(const QString &name, const QString &mimeType, const QString &parent, const QByteArray &content);
    File *file(const QString &id);
    // A permission given to a person, a domain or anyone; returns its identifier.
    QString addPermission(const QString &fileID, const QString &type, const QString &role, bool deleted = false);

    // Takes the first `count` bytes of the chunk into the session (as received before a break).
    static void acceptPrefix(UploadSession &session, const RecordedRequest &request, qint64 count);
    UploadSession *session(const QString &id);

    QList<File> files;
    QList<UploadSession> sessions;
    ChunkHook chunkHook;
    // Answers to probes (empty PUTs) before normal handling, in turn; consumed as used.
    QList<FakeReply> probeReplies;
    // Asked before a file's metadata is read back (verification): a reply to send instead, or none.
    std::function<std::optional<FakeReply>(const File &file, const RecordedRequest &request)> fileReadHook;
    // Time the multipart route waits before answering.
    std::chrono::milliseconds uploadDelay{0};
    // Listings report an incomplete search.
    bool incompleteSearch = false;
    // Every file body byte the upload routes received (multipart file parts and chunks).
    qint64 uploadBytesReceived = 0;

private:
    FakeReply multipartUpload(const RecordedRequest &request);
    FakeReply openSession(const RecordedRequest &request);
    FakeReply sessionPut(const RecordedRequest &request);
    QString createUploaded(const QJsonObject &metadata, const QString &mimeType, const QByteArray &content);

    FakeReply list(const RecordedRequest &request);
    FakeReply create(const RecordedRequest &request);
    FakeReply fileRoute(const RecordedRequest &request);
    QString nextID(const QString &prefix);

    FakePeer &m_peer;
    std::function<bool(const RecordedRequest &)> m_authorized;
    int m_counter = 0;
};

} // namespace trovara::test
