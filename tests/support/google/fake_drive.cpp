#include "google/fake_drive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace trovara::test {

namespace {

FakeReply driveError(int status, const QString &message)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("error"),
                                                QJsonObject{{QStringLiteral("code"), status},
                                                            {QStringLiteral("message"), message}}}});
}

QJsonObject describe(const FakeDrive::File &file)
{
    QJsonObject object{{QStringLiteral("id"), file.id},
                       {QStringLiteral("name"), file.name},
                       {QStringLiteral("mimeType"), file.mimeType},
                       {QStringLiteral("parents"), QJsonArray::fromStringList(file.parents)}};
    if (file.mimeType != FakeDrive::folderMimeType) {
        object.insert(QStringLiteral("modifiedTime"), file.modifiedTime);
        object.insert(QStringLiteral("size"), QString::number(file.content.size()));
    }
    return object;
}

// One page of `items` from the offset in "pageToken", with the next offset when more are left.
QJsonObject page(const QList<QJsonObject> &items, const RecordedRequest &request, const QString &key, int defaultSize)
{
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

FakeDrive::FakeDrive(FakePeer &peer, std::function<bool(const RecordedRequest &)> authorized)
    : m_peer(peer)
    , m_authorized(std::move(authorized))
{
}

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

FakeDrive::File *FakeDrive::file(const QString &id)
{
    for (File &f : files) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

QString FakeDrive::addPermission(const QString &fileID, const QString &type, const QString &role, bool deleted)
{
    const QString id = type == QLatin1String("anyone") ? QStringLiteral("anyoneWithLink") + QString::number(++m_counter)
                                                       : QString::number(10000000 + ++m_counter);
    QJsonObject permission{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}, {QStringLiteral("role"), role}};
    if (deleted)
        permission.insert(QStringLiteral("deleted"), true);
    if (File *f = file(fileID))
        f->permissions.append(permission);
    return id;
}

void FakeDrive::installRoutes()
{
    m_peer.onHandler("GET", filesPath, [this](const RecordedRequest &r) { return list(r); });
    m_peer.onHandler("POST", filesPath, [this](const RecordedRequest &r) { return create(r); });
    for (const char *method : {"GET", "POST", "PATCH", "DELETE"})
        m_peer.onPrefix(method, filesPath + QLatin1Char('/'), [this](const RecordedRequest &r) { return fileRoute(r); });
}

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
        parent.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        wanted = [parent](const File &f) { return f.parents.contains(parent) && !f.trashed; };
    } else {
        return driveError(400, QStringLiteral("Invalid Value"));
    }
    QList<File> matching;
    std::copy_if(files.cbegin(), files.cend(), std::back_inserter(matching), wanted);
    std::stable_sort(matching.begin(), matching.end(),
                     [](const File &a, const File &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    QList<QJsonObject> items;
    for (const File &f : std::as_const(matching))
        items.append(describe(f));
    return FakeReply::json(200, page(items, request, QStringLiteral("files"), 100));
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
    const QStringList parts = request.path.mid(filesPath.size() + 1).split(QLatin1Char('/'));
    File *target = file(parts.value(0));
    if (!target)
        return driveError(404, QStringLiteral("File not found: %1.").arg(parts.value(0)));

    if (parts.size() == 1 && request.method == "GET") {
        if (request.query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media"))
            return FakeReply::raw(200, target->content, target->mimeType.toUtf8());
        return FakeReply::json(200, describe(*target));
    }
    if (parts.value(1) != QLatin1String("permissions"))
        return driveError(404, QStringLiteral("Not found."));

    if (parts.size() == 2 && request.method == "GET")
        return FakeReply::json(200, page(target->permissions, request, QStringLiteral("permissions"), 100));
    if (parts.size() == 2 && request.method == "POST") {
        const QJsonObject body = request.json();
        addPermission(target->id, body.value(QStringLiteral("type")).toString(), body.value(QStringLiteral("role")).toString());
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
    return driveError(405, QStringLiteral("Method not allowed."));
}

} // namespace trovara::test
