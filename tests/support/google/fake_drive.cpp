/*
 * Keeps an in-memory file store and answers Google Drive style HTTP requests from it.
 * installRoutes hooks the handlers onto a FakePeer; they share `files`, `sessions` and one id
 * counter, so what one request creates the next can list, read or share. Content arrives in one
 * multipart POST, or through a session that openSession creates and sessionPut fills chunk by
 * chunk; both end in createUploaded. Tests can also seed files and permissions directly, and step
 * in through hooks and scripted probe replies.
 */
#include "google/fake_drive.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace trovara::test {

namespace {

// The status goes out twice, as the HTTP status and as `code` inside the error object, so a client
// may read either.
FakeReply driveError(int status, const QString &message)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("error"),
                                                QJsonObject{{QStringLiteral("code"), status},
                                                            {QStringLiteral("message"), message}}}});
}

// Checksums and size are worked out from the content on each call, so they match the bytes held
// even after a test changes them.
QJsonObject describe(const FakeDrive::File &file)
{
    QJsonObject object{{QStringLiteral("id"), file.id},
                       {QStringLiteral("name"), file.name},
                       {QStringLiteral("mimeType"), file.mimeType},
                       {QStringLiteral("parents"), QJsonArray::fromStringList(file.parents)}};
    // Folders carry no time, size or checksums, so a client has to cope with those keys being
    // absent.
    if (file.mimeType != FakeDrive::folderMimeType) {
        object.insert(QStringLiteral("modifiedTime"), file.modifiedTime);
        // The size is a string because Drive's JSON writes 64-bit integers that way.
        object.insert(QStringLiteral("size"), QString::number(file.content.size()));
        object.insert(QStringLiteral("md5Checksum"),
                      QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Md5).toHex()));
        object.insert(QStringLiteral("sha256Checksum"),
                      QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex()));
    }
    object.insert(QStringLiteral("trashed"), file.trashed);
    if (!file.appProperties.isEmpty())
        object.insert(QStringLiteral("appProperties"), file.appProperties);
    if (file.driveId)
        object.insert(QStringLiteral("driveId"), *file.driveId);
    return object;
}

// One page of `items` from the offset in "pageToken", with the next offset when more are left.
QJsonObject page(const QList<QJsonObject> &items, const RecordedRequest &request, const QString &key, int defaultSize)
{
    // A missing token reads as 0, the first page. With 250 items and a size of 100 the tokens are
    // "100" and "200"; the third page holds 50 and has no token, since 300 is not below 250.
    // Offsets count positions in `items`, so a change to the store between two pages shifts what
    // the next one shows.
    const int offset = request.query.queryItemValue(QStringLiteral("pageToken")).toInt();
    int size = request.query.queryItemValue(QStringLiteral("pageSize")).toInt();
    if (size <= 0)
        size = defaultSize;
    QJsonArray slice;
    for (int i = offset; i < items.size() && i < offset + size; ++i)
        slice.append(items.at(i));
    QJsonObject out{{key, slice}};
    if (offset + size < items.size())
        out.insert(QStringLiteral("nextPageToken"), QString::number(offset + size));
    return out;
}

} // namespace

// The peer is held by reference and must outlive this object. `authorized` is asked afresh for
// each request that checks it, so a test can withdraw access midway.
FakeDrive::FakeDrive(FakePeer &peer, std::function<bool(const RecordedRequest &)> authorized)
    : m_peer(peer)
    , m_authorized(std::move(authorized))
{
}

// Pads the number to four digits, as in "fld_0001" and then "file_0002". Permissions draw on the
// same counter, so numbers are not consecutive within one kind.
QString FakeDrive::nextID(const QString &prefix)
{
    return QStringLiteral("%1_%2").arg(prefix).arg(++m_counter, 4, 10, QLatin1Char('0'));
}

QString FakeDrive::addFolder(const QString &name, const QString &parent)
{
    File folder;
    folder.id = nextID(QStringLiteral("fld"));
    folder.name = name;
    folder.mimeType = folderMimeType;
    folder.parents = {parent};
    files.append(folder);
    return folder.id;
}

QString FakeDrive::addFile(const QString &name, const QString &mimeType, const QString &parent, const QByteArray &content)
{
    File file;
    file.id = nextID(QStringLiteral("file"));
    file.name = name;
    file.mimeType = mimeType;
    file.parents = {parent};
    file.content = content;
    files.append(file);
    return file.id;
}

// Points into `files`, so appending a file may leave the pointer dangling; look it up again after
// adding one. Trashed files are found too, and an unknown id gives null.
FakeDrive::File *FakeDrive::file(const QString &id)
{
    for (File &f : files) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

// The id is "anyoneWithLink" plus the counter for type "anyone", otherwise 10000000 plus the
// counter, e.g. "10000005" when the counter reaches 5. For an unknown file nothing is stored,
// though an id is still used up and returned.
QString FakeDrive::addPermission(const QString &fileID, const QString &type, const QString &role, bool deleted)
{
    const QString id = type == QLatin1String("anyone") ? QStringLiteral("anyoneWithLink") + QString::number(++m_counter)
                                                       : QString::number(10000000 + ++m_counter);
    QJsonObject permission{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}, {QStringLiteral("role"), role}};
    // A deleted permission stays in the list with this mark, so clients reading the permissions
    // have to filter it out themselves.
    if (deleted)
        permission.insert(QStringLiteral("deleted"), true);
    if (File *f = file(fileID))
        f->permissions.append(permission);
    return id;
}

// The handlers capture `this`, so this object must stay alive as long as the peer can call them.
void FakeDrive::installRoutes()
{
    m_peer.onHandler("GET", filesPath, [this](const RecordedRequest &r) { return list(r); });
    m_peer.onHandler("POST", filesPath, [this](const RecordedRequest &r) { return create(r); });
    m_peer.onHandler("POST", uploadPath, [this](const RecordedRequest &r) {
        // Both kinds of upload POST to one path, and only the query tells them apart; anything but
        // "resumable" is taken as multipart.
        return r.query.queryItemValue(QStringLiteral("uploadType")) == QLatin1String("resumable") ? openSession(r)
                                                                                               : multipartUpload(r);
    });
    m_peer.onHandler("PUT", uploadPath, [this](const RecordedRequest &r) { return sessionPut(r); });
    // The added slash keeps the bare collection path out of the prefix, leaving that to list and
    // create.
    for (const char *method : {"GET", "POST", "PATCH", "DELETE"})
        m_peer.onPrefix(method, filesPath + QLatin1Char('/'), [this](const RecordedRequest &r) { return fileRoute(r); });
}

// Understands exactly two queries, all folders or the children of one parent, both without trashed
// files. The patterns are anchored, so any other wording, even a different order of terms, gets a
// 400.
FakeReply FakeDrive::list(const RecordedRequest &request)
{
    if (!m_authorized(request))
        return driveError(401, QStringLiteral("Request had invalid authentication credentials."));
    const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    static const QRegularExpression foldersQuery(
        QStringLiteral("^mimeType = 'application/vnd.google-apps.folder' and trashed = false$"));
    static const QRegularExpression childrenQuery(QStringLiteral("^'((?:[^'\\\\]|\\\\.)*)' in parents and trashed = false$"));
    std::function<bool(const File &)> wanted;
    if (foldersQuery.match(q).hasMatch()) {
        wanted = [](const File &f) { return f.mimeType == folderMimeType && !f.trashed; };
    } else if (const auto match = childrenQuery.match(q); match.hasMatch()) {
        QString parent = match.captured(1);
        // Undoes the query's backslash escapes after matching, so an id sent as a\'b is compared
        // as a'b.
        parent.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        wanted = [parent](const File &f) { return f.parents.contains(parent) && !f.trashed; };
    } else {
        return driveError(400, QStringLiteral("Invalid Value"));
    }
    QList<File> matching;
    std::copy_if(files.cbegin(), files.cend(), std::back_inserter(matching), wanted);
    // Sorting comes before paging so that offsets mean the same on each page. Names that differ
    // only in case keep the order in which they were added.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const File &a, const File &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    QList<QJsonObject> items;
    for (const File &f : std::as_const(matching))
        items.append(describe(f));
    QJsonObject reply = page(items, request, QStringLiteral("files"), 100);
    if (incompleteSearch)
        reply.insert(QStringLiteral("incompleteSearch"), true);
    return FakeReply::json(200, reply);
}

FakeReply FakeDrive::create(const RecordedRequest &request)
{
    if (!m_authorized(request))
        return driveError(401, QStringLiteral("Request had invalid authentication credentials."));
    const QJsonObject body = request.json();
    if (body.value(QStringLiteral("mimeType")).toString() != folderMimeType || body.value(QStringLiteral("name")).toString().isEmpty())
        return driveError(400, QStringLiteral("Only folders can be created here."));
    const QJsonArray parents = body.value(QStringLiteral("parents")).toArray();
    const QString parent = parents.isEmpty() ? QStringLiteral("root") : parents.first().toString();
    // "root" has no entry in `files`, so it is let through before the lookup.
    if (parent != QLatin1String("root") && !file(parent))
        return driveError(404, QStringLiteral("File not found: %1.").arg(parent));
    const QString id = addFolder(body.value(QStringLiteral("name")).toString(), parent);
    const File *created = file(id);
    return FakeReply::json(200, QJsonObject{{QStringLiteral("id"), created->id},
                                            {QStringLiteral("name"), created->name},
                                            {QStringLiteral("parents"), QJsonArray::fromStringList(created->parents)}});
}

FakeReply FakeDrive::fileRoute(const RecordedRequest &request)
{
    if (!m_authorized(request))
        return driveError(401, QStringLiteral("Request had invalid authentication credentials."));
    // What follows the collection path becomes the parts, e.g. "file_0001/permissions/10000002"
    // gives three. value() yields an empty string for a part that is not there, so the checks
    // below need no size test first.
    const QStringList parts = request.path.mid(filesPath.size() + 1).split(QLatin1Char('/'));
    File *target = file(parts.value(0));
    if (!target)
        return driveError(404, QStringLiteral("File not found: %1.").arg(parts.value(0)));

    if (parts.size() == 1 && request.method == "GET") {
        if (request.query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media"))
            return FakeReply::raw(200, target->content, target->mimeType.toUtf8());
        // The hook sees metadata reads only, since downloads have already returned. If it gives no
        // reply, the normal answer follows.
        if (fileReadHook) {
            if (auto reply = fileReadHook(*target, request))
                return *reply;
        }
        return FakeReply::json(200, describe(*target));
    }
    // Requests on the file itself other than GET end here as well, because their second part is
    // empty.
    if (parts.value(1) != QLatin1String("permissions"))
        return driveError(404, QStringLiteral("Not found."));

    if (parts.size() == 2 && request.method == "GET")
        return FakeReply::json(200, page(target->permissions, request, QStringLiteral("permissions"), 100));
    if (parts.size() == 2 && request.method == "POST") {
        const QJsonObject body = request.json();
        addPermission(target->id, body.value(QStringLiteral("type")).toString(), body.value(QStringLiteral("role")).toString());
        // addPermission appended to this same file, so the last entry is the new one.
        return FakeReply::json(200, target->permissions.last());
    }
    const QString permissionID = parts.value(2);
    auto it = std::find_if(target->permissions.begin(), target->permissions.end(), [&](const QJsonObject &p) {
        return p.value(QStringLiteral("id")).toString() == permissionID;
    });
    if (parts.size() != 3 || it == target->permissions.end())
        return driveError(404, QStringLiteral("Permission not found: %1.").arg(permissionID));
    if (request.method == "PATCH") {
        it->insert(QStringLiteral("role"), request.json().value(QStringLiteral("role")));
        return FakeReply::json(200, *it);
    }
    if (request.method == "DELETE") {
        target->permissions.erase(it);
        return FakeReply::raw(204, {}, {});
    }
    // Reached by a GET or POST that names a single existing permission.
    return driveError(405, QStringLiteral("Method not allowed."));
}

// The type comes from the upload's headers, not from the metadata. Only the first parent is kept,
// "root" if none is given, and unlike in create it need not exist.
QString FakeDrive::createUploaded(const QJsonObject &metadata, const QString &mimeType, const QByteArray &content)
{
    const QJsonArray parents = metadata.value(QStringLiteral("parents")).toArray();
    const QString id = addFile(metadata.value(QStringLiteral("name")).toString(), mimeType,
                               parents.isEmpty() ? QStringLiteral("root") : parents.first().toString(), content);
    file(id)->appProperties = metadata.value(QStringLiteral("appProperties")).toObject();
    return id;
}

FakeDrive::UploadSession *FakeDrive::session(const QString &id)
{
    for (UploadSession &s : sessions) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// Takes in only the first `count` bytes of a chunk, and only if it starts exactly where the held
// content ends. With 100 bytes held, "bytes 100-199/300" and a count of 40 leave 140. It never
// creates the file, even when the content becomes complete.
void FakeDrive::acceptPrefix(UploadSession &session, const RecordedRequest &request, qint64 count)
{
    const QByteArray range = request.header("Content-Range");
    const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
    if (first != session.content.size())
        return;
    session.content += request.body.left(count);
    session.bytesReceived += std::min<qint64>(count, request.body.size());
}

FakeReply FakeDrive::multipartUpload(const RecordedRequest &request)
{
    if (!m_authorized(request))
        return driveError(401, QStringLiteral("Request had invalid authentication credentials."));
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/related") || at < 0)
        return driveError(400, QStringLiteral("Bad multipart request."));
    // The boundary runs to the end of the header, so it must be the last parameter and unquoted.
    const QByteArray boundary = "--" + type.mid(at + 9);
    const QList<QByteArray> parts = [&] {
        QList<QByteArray> out;
        qsizetype from = 0;
        while ((from = request.body.indexOf(boundary, from)) >= 0) {
            from += boundary.size();
            // Two dashes right after a boundary mark the closing one.
            if (request.body.mid(from, 2) == "--")
                break;
            const qsizetype end = request.body.indexOf(QByteArray(QByteArray("\r\n") + boundary), from);
            if (end < 0)
                break;
            // Skips the line break after the boundary; the one before the next boundary belongs to
            // the framing, so it is left out of the part too.
            out.append(request.body.mid(from + 2, end - from - 2));
            from = end;
        }
        return out;
    }();
    if (parts.size() != 2)
        return driveError(400, QStringLiteral("Bad multipart body."));
    const auto split = [](const QByteArray &part) {
        const qsizetype gap = part.indexOf("\r\n\r\n");
        return std::pair{part.left(gap), part.mid(gap + 4)};
    };
    const auto [metaHead, metaBody] = split(parts.at(0));
    const auto [fileHead, fileBody] = split(parts.at(1));
    // Counts the file's bytes alone, without metadata or framing.
    uploadBytesReceived += fileBody.size();
    const QJsonObject metadata = QJsonDocument::fromJson(metaBody).object();
    // Takes all that follows the first ": ", so the file part must have its content type as its
    // sole header.
    const QString mimeType = QString::fromUtf8(fileHead.mid(fileHead.indexOf(": ") + 2));
    const QString id = createUploaded(metadata, mimeType, fileBody);
    return FakeReply::json(200, describe(*file(id))).withDelay(uploadDelay);
}

FakeReply FakeDrive::openSession(const RecordedRequest &request)
{
    if (!m_authorized(request))
        return driveError(401, QStringLiteral("Request had invalid authentication credentials."));
    UploadSession created;
    // Numbered by the length of the list, so ids stay unique only while sessions are never
    // removed.
    created.id = QStringLiteral("up_%1").arg(sessions.size() + 1);
    created.metadata = request.json();
    created.mimeType = QString::fromUtf8(request.header("X-Upload-Content-Type"));
    created.total = request.header("X-Upload-Content-Length").toLongLong();
    sessions.append(created);
    QUrl location = m_peer.url(uploadPath);
    location.setQuery(QStringLiteral("uploadType=resumable&upload_id=") + created.id);
    FakeReply reply = FakeReply::raw(200, {}, "text/plain");
    reply.withHeader("Location", location.toString().toUtf8());
    return reply;
}

// Finds its session by upload_id alone and asks for no authorization. Pointers into `sessions`
// stay good here, as finishing an upload appends only to `files`.
FakeReply FakeDrive::sessionPut(const RecordedRequest &request)
{
    UploadSession *target = session(request.query.queryItemValue(QStringLiteral("upload_id")));
    if (!target || target->expired)
        return driveError(404, QStringLiteral("Upload session not found."));
    const QByteArray range = request.header("Content-Range");
    const bool probe = range.startsWith("bytes */");
    target->probes += probe;
    // A scripted reply is used up before the session's state is looked at, so such a probe neither
    // reports nor completes anything.
    if (probe && !probeReplies.isEmpty())
        return probeReplies.takeFirst();
    if (!probe && chunkHook) {
        // A reply from the hook ends the request before the chunk is counted or stored.
        if (auto reply = chunkHook(*target, request))
            return *reply;
    }
    if (!probe) {
        // "bytes 200-349/500" gives 200; without the header this comes out as 0, so a whole body
        // in one PUT works.
        const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
        target->bytesReceived += request.body.size();
        uploadBytesReceived += request.body.size();
        // A resent chunk overwrites from its first byte: 300 held and 150 bytes from 200 leave
        // 350. One that would leave a gap is not stored, though its bytes were counted above.
        if (first <= target->content.size())
            target->content = target->content.left(first) + request.body;
    }
    // Repeating the last chunk or probing after completion returns the same file instead of making
    // a second.
    if (target->createdFileID)
        return FakeReply::json(200, describe(*file(*target->createdFileID)));
    if (target->content.size() >= target->total) {
        target->createdFileID = createUploaded(target->metadata, target->mimeType, target->content.left(target->total));
        return FakeReply::json(200, describe(*file(*target->createdFileID)));
    }
    FakeReply reply = FakeReply::raw(308, {}, "text/plain");
    // The range's end is inclusive, so 262144 bytes held read "bytes=0-262143". With nothing held
    // there is no such range to state, and the header is left out.
    if (!target->content.isEmpty())
        reply.withHeader("Range", "bytes=0-" + QByteArray::number(target->content.size() - 1));
    return reply;
}

} // namespace trovara::test
