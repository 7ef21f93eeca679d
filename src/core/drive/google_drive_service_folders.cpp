/*
 * Keeps the local folder list, the chosen upload destination and that destination's link sharing
 * in step with Google Drive. Listings run through readAllPages, which sends one authorized GET per
 * page and hands each body to the caller's reader; the collected items are used only when the
 * whole listing succeeds. Choosing a folder updates both the published state and the stored
 * defaults, and creating a folder ends by choosing it. A sharing change lists the current
 * permissions, edits them, then reads them back. The service can be destroyed during a wait, so a
 * QPointer is tested after co_await before member state is used again.
 */
#include "core/drive/google_drive_requests.h"
#include "core/drive/google_drive_service.h"

#include "core/common/json_util.h"
#include "core/common/user_defaults.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace trovara {

namespace {

// Returned when no account is connected, and also when the service object has gone away during a
// wait, since there is then no session left to report on.
const QString kNotSignedIn = QStringLiteral("Login ke Google Drive terlebih dahulu.");
const QString kPageLoop = QStringLiteral("Google Drive mengirim halaman daftar yang sama dua kali. Daftar dihentikan; "
                                         "silakan coba lagi.");
const QString kRestricted = QStringLiteral("restricted");
const QString kAnyone = QStringLiteral("anyone");
const QString kReader = QStringLiteral("reader");

// Counts grapheme clusters rather than UTF-16 units, so the length matches what a user sees. The
// finder starts at position 0 and returns -1 past the end: "abc" gives boundaries 1, 2, 3 and a
// count of 3, "e" followed by a combining accent counts as 1, and an empty string gives 0.
int perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// A permission of type "anyone" that is not marked deleted.
bool isLiveLinkPermission(const QJsonObject &permission)
{
    const QJsonValue type = permission.value(QStringLiteral("type"));
    const QJsonValue deleted = permission.value(QStringLiteral("deleted"));
    // Only a JSON boolean true counts as deleted. A permission with no "deleted" field, or with
    // one of another type, is still treated as live.
    return type.isString() && type.toString() == kAnyone && !(deleted.isBool() && deleted.toBool());
}

} // namespace

// ---------------------------------------------------------------- shared request pieces

QUrl GoogleDriveService::driveURL(const QString &path) const
{
    return appendPath(m_configuration.driveApiURL, path);
}

// Asks validAccessToken for a token on every call, so a long listing does not depend on the token
// its first page used. A token error is passed on unchanged and no request is built. The caller
// still sets the body, its content type and any special limits before sending.
QCoro::Task<DriveResult<HttpRequest>> GoogleDriveService::authorizedRequest(QByteArray method, QUrl url)
{
    const DriveResult<QString> token = co_await validAccessToken();
    if (!token)
        co_return Err{token.error()};
    HttpRequest request = GoogleDriveRequests::make(method, url, m_configuration.requestTimeout);
    request.header("Authorization", "Bearer " + token->toUtf8());
    co_return request;
}

std::optional<GoogleDriveError> GoogleDriveService::requireSuccess(const HttpResponse &response)
{
    return GoogleDriveRequests::requireSuccess(response);
}

// Follows nextPageToken until the reader reports no further page. The reader has three answers: an
// error stops the listing, an empty optional means the last page, and a token asks for another
// round. The parameters are taken by value so that they live in the coroutine frame across the
// waits; whatever the reader captures by reference must outlive the awaited call, which holds when
// the caller co_awaits it in the same scope.
QCoro::Task<DriveResult<void>> GoogleDriveService::readAllPages(QUrl endpoint, QList<QPair<QString, QString>> query,
                                                                PageReader read)
{
    QPointer<GoogleDriveService> self(this);
    // Holds every token already handed out, so a cycle is caught even when the repeat is not
    // adjacent. With replies A, B, A, the third page's token is found here and the listing ends
    // with kPageLoop instead of running forever.
    QSet<QString> seenTokens;
    std::optional<QString> pageToken;
    const QByteArray method = "GET";
    for (;;) {
        // Starts again from the original query each round, so a request carries at most one
        // pageToken. Appending to a shared list would leave the older tokens in the address.
        QList<QPair<QString, QString>> items = query;
        if (pageToken)
            items.append({QStringLiteral("pageToken"), *pageToken});
        const QUrl url = withQuery(endpoint, items);
        auto request = co_await authorizedRequest(method, url);
        if (!self)
            co_return Err{GoogleDriveError::message(kNotSignedIn)};
        if (!request)
            co_return Err{request.error()};
        const HttpResponse response = co_await HttpClient::send(std::move(*request));
        if (!self)
            co_return Err{GoogleDriveError::message(kNotSignedIn)};
        const auto body = GoogleDriveRequests::checkedBody(response);
        if (!body)
            co_return Err{body.error()};
        // The reader runs before the repeat check, so it may already have collected items when an
        // error is returned. Callers therefore have to drop what they collected whenever this
        // method fails.
        const auto next = read(*body);
        if (!next)
            co_return Err{next.error()};
        if (!*next)
            co_return {};
        if (seenTokens.contains(**next))
            co_return Err{GoogleDriveError::message(kPageLoop)};
        seenTokens.insert(**next);
        pageToken = *next;
    }
}

// ---------------------------------------------------------------- folders

void GoogleDriveService::sortFolders()
{
    // Names are compared case-insensitively by collation, and the stable sort keeps names that
    // compare equal in their earlier order. After a refresh that is the order Drive sent; after
    // createFolder a new "docs" was appended last, so it lands behind an existing "Docs".
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_folders.begin(), m_folders.end(), [&collator](const GoogleDriveFolder &a, const GoogleDriveFolder &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

QCoro::Task<DriveResult<void>> GoogleDriveService::refreshFolders()
{
    // Both checks come before the refreshing flag is raised, so these early returns have no flag
    // to lower again.
    if (!m_isConnected)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    const QUrl endpoint = driveURL(QStringLiteral("/drive/v3/files"));
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        co_return Err{GoogleDriveError::message(QStringLiteral("URL daftar folder tidak valid."))};
    publish(m_isRefreshingFolders, true);

    QPointer<GoogleDriveService> self(this);
    // Pages are gathered here and not in m_folders. If a later page fails, the previous folder
    // list stays complete and visible instead of being replaced by a partial one.
    QList<GoogleDriveFolder> listed;
    // The "fields" mask has to name nextPageToken as well as the file fields. Drive returns only
    // what the mask lists, so without it every listing would seem to end after one page. The two
    // AllDrives parameters bring folders on shared drives into the result.
    const QList<QPair<QString, QString>> query{
        {QStringLiteral("q"), QStringLiteral("mimeType = '%1' and trashed = false").arg(folderMimeType)},
        {QStringLiteral("pageSize"), QStringLiteral("1000")},
        {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,parents)")},
        {QStringLiteral("orderBy"), QStringLiteral("name")},
        {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
        {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")}};
    const PageReader reader = [&listed](const QByteArray &body) -> DriveResult<std::optional<QString>> {
        auto page = GoogleDriveFilePage<GoogleDriveFolder>::read(body);
        if (!page)
            return Err{page.error()};
        listed.append(page->files);
        return page->nextPageToken;
    };
    const DriveResult<void> read = co_await readAllPages(endpoint, query, reader);
    if (!self)
        co_return read;
    // Lowered before the result is inspected, so success and failure both end the refreshing
    // state.
    publish(m_isRefreshingFolders, false);
    if (!read)
        co_return read;

    m_folders = listed;
    sortFolders();
    m_changes.mark();
    // A folder renamed on Drive gets its new name here, both on screen and in the defaults. If the
    // chosen ID is not in the new list, the selection and its last known name are left as they
    // were.
    if (!m_selectedFolderID.isEmpty()) {
        const auto found = std::find_if(m_folders.cbegin(), m_folders.cend(),
                                        [this](const GoogleDriveFolder &f) { return f.id == m_selectedFolderID; });
        if (found != m_folders.cend()) {
            publish(m_selectedFolderName, found->name);
            m_defaults.set(destinationFolderNameKey, found->name);
        }
    }
    setStatusMessage(QStringLiteral("Daftar folder Google Drive siap."));
    co_return {};
}

// Makes the ID the destination for the running program and for the next start. It accepts an ID
// that is not in m_folders, in which case the name is published and stored as an empty string;
// callers that want the name shown must put the folder into the list first, as createFolder does.
void GoogleDriveService::chooseDestinationFolder(const QString &id)
{
    publish(m_selectedFolderID, id);
    const auto found = std::find_if(m_folders.cbegin(), m_folders.cend(), [&id](const GoogleDriveFolder &f) { return f.id == id; });
    publish(m_selectedFolderName, found != m_folders.cend() ? found->name : QString());
    m_defaults.set(destinationFolderIDKey, id);
    // Reads the member published just above, so the stored name always matches the displayed one.
    // Moving this line up would save the previous folder's name under the new ID.
    m_defaults.set(destinationFolderNameKey, m_selectedFolderName);
    assignQueuedFilesWithoutDestination(id);
    refreshSourceMetrics();
    const bool anyWaiting = std::any_of(m_queue.cbegin(), m_queue.cend(), [](const GoogleDriveQueueItem &item) {
        return item.status == GoogleDriveQueueItem::waiting;
    });
    if (anyWaiting)
        setStatusMessage(QStringLiteral("Folder tujuan dipilih. File yang menunggu sudah siap di antrean; tekan Mulai Upload "
                                        "untuk mengirim."));
    // The monitor is restarted only after the new destination has been published, stored and given
    // to queued files, so it does not start again with the old one.
    if (m_isAutoUploadEnabled)
        restartMonitor();
}

void GoogleDriveService::clearDestinationFolderSelection()
{
    // Automatic upload is switched off first, while the destination is still set, so it is not
    // left enabled during the steps that remove its target.
    setAutoUploadEnabled(false);
    publish(m_selectedFolderID, QString());
    publish(m_selectedFolderName, QString());
    m_defaults.remove(destinationFolderIDKey);
    m_defaults.remove(destinationFolderNameKey);
    // Puts the displayed sharing state back to its starting values, since there is no folder left
    // for it to describe. These lines change local state only and do not alter permissions on
    // Drive.
    publish(m_destinationShareAccess, kRestricted);
    publish(m_destinationShareRole, kReader);
    publish(m_destinationSharingMessage, QStringLiteral("Pilih folder tujuan untuk mengatur izin berbagi."));
    refreshSourceMetrics();
    setStatusMessage(QStringLiteral("Pilihan folder tujuan dihapus dari Trovara. Folder dan file di Google Drive tetap aman; "
                                    "antrean yang sudah ada tidak dihapus."));
}

// Validates the name, posts the folder, then adds Drive's reply to the local list and selects it.
// The list and the selection are touched only after the reply has been parsed, so an error on any
// earlier path leaves both unchanged.
QCoro::Task<DriveResult<void>> GoogleDriveService::createFolder(QString name, std::optional<QString> parentID)
{
    if (!m_isConnected)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    const QString trimmed = json::trimmed(name);
    if (trimmed.isEmpty())
        co_return Err{GoogleDriveError::message(QStringLiteral("Masukkan nama folder terlebih dahulu."))};
    // The limit applies to the trimmed name and is inclusive: 100 visible characters pass, 101 are
    // refused. Spaces around the name do not count.
    if (perceivedLength(trimmed) > 100)
        co_return Err{GoogleDriveError::message(QStringLiteral("Nama folder maksimal 100 karakter."))};

    // A blank parent ID is treated like a missing one. The "parents" key is then left out, and
    // Drive puts the folder at the top level of the user's My Drive.
    const bool hasParent = parentID && !json::isBlank(*parentID);
    QJsonObject body{{QStringLiteral("name"), trimmed}, {QStringLiteral("mimeType"), folderMimeType}};
    if (hasParent)
        body.insert(QStringLiteral("parents"), QJsonArray{*parentID});
    const QUrl url = withQuery(driveURL(QStringLiteral("/drive/v3/files")),
                               {{QStringLiteral("fields"), QStringLiteral("id,name,parents")}});

    QPointer<GoogleDriveService> self(this);
    const QByteArray method = "POST";
    auto request = co_await authorizedRequest(method, url);
    if (!self)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    if (!request)
        co_return Err{request.error()};
    request->header("Content-Type", "application/json; charset=UTF-8");
    request->body = json::compact(body);
    const HttpResponse response = co_await HttpClient::send(std::move(*request));
    if (!self)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    const auto reply = GoogleDriveRequests::checkedBody(response);
    if (!reply)
        co_return Err{reply.error()};
    const auto object = readJsonObject(*reply);
    if (!object)
        co_return Err{object.error()};
    const auto created = GoogleDriveFolder::fromJson(*object);
    if (!created)
        co_return Err{created.error()};

    // A refresh that finished while the POST was under way may already have listed this folder.
    // Removing the same ID before appending keeps IDs from appearing twice.
    m_folders.removeIf([&created](const GoogleDriveFolder &f) { return f.id == created->id; });
    m_folders.append(*created);
    sortFolders();
    m_changes.mark();
    chooseDestinationFolder(created->id);
    // Set after chooseDestinationFolder because that call may set its own status about waiting
    // files, which would otherwise replace the confirmation.
    setStatusMessage(hasParent ? QStringLiteral("Subfolder '%1' berhasil dibuat di folder terpilih dan dipilih sebagai tujuan "
                                                "upload.")
                                     .arg(created->name)
                               : QStringLiteral("Folder '%1' berhasil dibuat di Google Drive dan dipilih sebagai tujuan "
                                                "upload.")
                                     .arg(created->name));
    co_return {};
}

// ---------------------------------------------------------------- sharing

QString GoogleDriveService::shareRoleLabel(const QString &role)
{
    // Maps Drive's role values to display text. Anything other than "writer" or "commenter",
    // including "reader" and unknown values, gets the viewer label.
    if (role == QLatin1String("writer"))
        return QStringLiteral("Editor");
    if (role == QLatin1String("commenter"))
        return QStringLiteral("Pemberi komentar");
    return QStringLiteral("Penonton");
}

// Collects the permissions of one file or folder over all pages, as raw JSON objects. Any page
// error discards the whole list, so callers never act on a partial set.
QCoro::Task<DriveResult<QList<QJsonObject>>> GoogleDriveService::listPermissions(QString fileID)
{
    // Identifiers go into the path; anything outside Drive's alphabet cannot name a Drive file.
    if (!GoogleDriveRequests::isDriveIdentifier(fileID))
        co_return Err{GoogleDriveError::message(QStringLiteral("URL daftar izin Google Drive tidak valid."))};
    const QUrl endpoint = driveURL(QStringLiteral("/drive/v3/files/%1/permissions").arg(GoogleDriveRequests::pathSegment(fileID)));
    QList<QJsonObject> permissions;
    const QList<QPair<QString, QString>> query{
        {QStringLiteral("pageSize"), QStringLiteral("100")},
        {QStringLiteral("fields"), QStringLiteral("nextPageToken,permissions(id,type,role,domain,emailAddress,deleted)")},
        {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    const PageReader reader = [&permissions](const QByteArray &body) -> DriveResult<std::optional<QString>> {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return Err{DriveFailure::decoding(QStringLiteral("bukan JSON"))};
        if (!document.isObject())
            return Err{GoogleDriveError::message(QStringLiteral("Respons izin Google Drive tidak valid."))};
        const QJsonObject object = document.object();
        const QJsonValue list = object.value(QStringLiteral("permissions"));
        if (list.isArray()) {
            const QJsonArray array = list.toArray();
            // A page's entries are taken all together or not at all: one element that is not an
            // object leaves out that page's entries, while its nextPageToken is still followed.
            const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
            if (allObjects) {
                for (const QJsonValue &v : array)
                    permissions.append(v.toObject());
            }
        }
        const QJsonValue next = object.value(QStringLiteral("nextPageToken"));
        return next.isString() ? std::optional<QString>(next.toString()) : std::nullopt;
    };
    const DriveResult<void> read = co_await readAllPages(endpoint, query, reader);
    if (!read)
        co_return Err{read.error()};
    co_return permissions;
}

// Publishes the link sharing that Drive reports for a folder, by default the selected one.
// Problems are shown through the sharing message rather than returned, and on failure the last
// published access and role stay as they were.
QCoro::Task<> GoogleDriveService::loadDestinationSharingSettings(std::optional<QString> folderID)
{
    // Fixed before the wait, because m_selectedFolderID can change while the permissions are
    // loading; the later comparison needs the ID that was actually requested.
    const QString target = folderID.value_or(m_selectedFolderID);
    if (!m_isConnected || target.isEmpty()) {
        setDestinationSharingMessage(QStringLiteral("Login dan pilih folder tujuan Google Drive terlebih dahulu."));
        co_return;
    }
    publish(m_isLoadingDestinationSharing, true);
    QPointer<GoogleDriveService> self(this);
    const auto permissions = co_await listPermissions(target);
    if (!self)
        co_return;
    publish(m_isLoadingDestinationSharing, false);
    if (!permissions) {
        setDestinationSharingMessage(QStringLiteral("Gagal membaca izin berbagi Google Drive: ")
                                     + permissions.error().description());
        co_return;
    }
    // A reply for a folder that is no longer the destination must not describe it.
    if (m_selectedFolderID != target)
        co_return;
    // The first live "anyone" permission decides the displayed state. Permissions for single
    // people, groups or domains are not considered, so a folder shared only with named people
    // shows as restricted.
    const auto link = std::find_if(permissions->cbegin(), permissions->cend(), isLiveLinkPermission);
    if (link != permissions->cend()) {
        const QJsonValue role = link->value(QStringLiteral("role"));
        publish(m_destinationShareAccess, kAnyone);
        publish(m_destinationShareRole, role.isString() ? role.toString() : kReader);
        setDestinationSharingMessage(QStringLiteral("Link umum aktif. Peran: %1.").arg(shareRoleLabel(m_destinationShareRole)));
    } else {
        publish(m_destinationShareAccess, kRestricted);
        publish(m_destinationShareRole, kReader);
        setDestinationSharingMessage(QStringLiteral("Akses link umum nonaktif. Folder dibatasi sesuai izin akun/orang yang "
                                                    "sudah ditambahkan."));
    }
}

// Changes link sharing on the selected folder, then reloads it so that the published access and
// role come from Drive and not from the request. The parameters are treated differently: an
// unknown access value is an error, while an unknown role falls back to "reader", the least
// powerful of the three.
QCoro::Task<DriveResult<void>> GoogleDriveService::applyDestinationSharing(QString access, QString role)
{
    if (!m_isConnected)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    // A copy, so the change and the reload both address the folder that was selected at the start,
    // even if the user picks another one during a wait.
    const QString folder = m_selectedFolderID;
    if (folder.isEmpty())
        co_return Err{GoogleDriveError::message(QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu."))};
    if (access != kRestricted && access != kAnyone)
        co_return Err{GoogleDriveError::message(QStringLiteral("Pilihan akses berbagi tidak dikenali."))};
    const QString effectiveRole = (role == kReader || role == QLatin1String("commenter") || role == QLatin1String("writer"))
                                      ? role
                                      : kReader;

    publish(m_isApplyingDestinationSharing, true);
    QPointer<GoogleDriveService> self(this);
    DriveResult<void> applied = co_await changeLinkSharing(folder, access, effectiveRole);
    if (!self)
        co_return applied;
    if (!applied) {
        publish(m_isApplyingDestinationSharing, false);
        co_return applied;
    }
    const std::optional<QString> reloadTarget = folder;
    co_await loadDestinationSharingSettings(reloadTarget);
    if (!self)
        co_return {};
    // The reload has just written its own sharing message; setting the confirmation afterwards
    // makes it the one that remains.
    setDestinationSharingMessage(access == kRestricted
                                     ? QStringLiteral("Selesai: akses 'Siapa saja yang memiliki link' dinonaktifkan. Izin "
                                                      "orang/domain yang ditambahkan langsung tidak dihapus.")
                                     : QStringLiteral("Selesai: siapa saja yang memiliki link memiliki akses sebagai %1.")
                                           .arg(shareRoleLabel(effectiveRole)));
    publish(m_isApplyingDestinationSharing, false);
    co_return {};
}

// Works in two phases: it turns the current link permissions into a list of steps, then sends them
// one after another. The first failing step ends the run with its error, and steps already sent
// are not undone. An empty list counts as success without sending a change.
QCoro::Task<DriveResult<void>> GoogleDriveService::changeLinkSharing(QString folder, QString access, QString role)
{
    QPointer<GoogleDriveService> self(this);
    const auto permissions = co_await listPermissions(folder);
    if (!self)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    if (!permissions)
        co_return Err{permissions.error()};
    QList<QJsonObject> links;
    std::copy_if(permissions->cbegin(), permissions->cend(), std::back_inserter(links), isLiveLinkPermission);

    const QString folderSegment = GoogleDriveRequests::pathSegment(folder);
    // Each step: the method, the address, the body, and the text for an address that cannot be formed.
    struct Step
    {
        QByteArray method;
        QString path;
        QList<QPair<QString, QString>> query;
        // Empty for DELETE, which then goes out without a body or a content type.
        std::optional<QJsonObject> body;
        QString invalidAddress;
        QString permissionID;
    };
    QList<Step> steps;
    // Restricting deletes each live link permission that has a usable ID. Permissions granted
    // directly to people or domains were filtered out above and stay in place.
    if (access == kRestricted) {
        for (const QJsonObject &link : std::as_const(links)) {
            const QJsonValue id = link.value(QStringLiteral("id"));
            if (!id.isString() || id.toString().isEmpty())
                continue;
            steps.append({"DELETE", QStringLiteral("/drive/v3/files/%1/permissions/%2"),
                          {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")}}, std::nullopt,
                          QStringLiteral("URL pengaturan izin Google Drive tidak valid."), id.toString()});
        }
    } else if (!links.isEmpty() && links.first().value(QStringLiteral("id")).isString()) {
        const QJsonObject &first = links.first();
        const QJsonValue currentRole = first.value(QStringLiteral("role"));
        // The role test sits inside this branch on purpose. If it were part of the branch
        // condition, a link that already has the wanted role would fall through to the POST below
        // instead of needing no step.
        if (!(currentRole.isString() && currentRole.toString() == role))
            steps.append({"PATCH", QStringLiteral("/drive/v3/files/%1/permissions/%2"),
                          {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
                           {QStringLiteral("fields"), QStringLiteral("id,type,role")}},
                          QJsonObject{{QStringLiteral("role"), role}},
                          QStringLiteral("URL perubahan izin Google Drive tidak valid."),
                          first.value(QStringLiteral("id")).toString()});
    } else {
        steps.append({"POST", QStringLiteral("/drive/v3/files/%1/permissions"),
                      {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
                       {QStringLiteral("fields"), QStringLiteral("id,type,role")}},
                      QJsonObject{{QStringLiteral("type"), kAnyone}, {QStringLiteral("role"), role}},
                      QStringLiteral("URL izin berbagi Google Drive tidak valid."), QString()});
    }

    for (const Step &step : std::as_const(steps)) {
        // "%2" in the template marks the steps that address an existing permission. The POST
        // template has none, so its empty permissionID is neither checked nor inserted.
        const bool hasPermission = step.path.contains(QLatin1String("%2"));
        if (hasPermission && !GoogleDriveRequests::isDriveIdentifier(step.permissionID))
            co_return Err{GoogleDriveError::message(step.invalidAddress)};
        // QString::arg fills the lowest-numbered placeholder first, so the folder must come before
        // the permission. With F1 and P1 the path becomes /drive/v3/files/F1/permissions/%2 and
        // then /drive/v3/files/F1/permissions/P1.
        QString path = step.path.arg(folderSegment);
        if (hasPermission)
            path = path.arg(GoogleDriveRequests::pathSegment(step.permissionID));
        const QUrl url = withQuery(driveURL(path), step.query);
        auto request = co_await authorizedRequest(step.method, url);
        if (!self)
            co_return Err{GoogleDriveError::message(kNotSignedIn)};
        if (!request)
            co_return Err{request.error()};
        if (step.body) {
            request->header("Content-Type", "application/json; charset=UTF-8");
            request->body = json::compact(*step.body);
        }
        const HttpResponse response = co_await HttpClient::send(std::move(*request));
        if (!self)
            co_return Err{GoogleDriveError::message(kNotSignedIn)};
        const auto checked = GoogleDriveRequests::checkedBody(response);
        if (!checked)
            co_return Err{checked.error()};
    }
    co_return {};
}

} // namespace trovara
