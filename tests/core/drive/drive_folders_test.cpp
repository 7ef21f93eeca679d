/*
 * Runs the Drive service against the fake Google to check how it lists and creates folders,
 * remembers the upload destination and reads or changes that folder's link sharing. A test first
 * prepares folders, permissions or scripted replies, then gets a service from signedIn() or
 * make(), runs its coroutines and compares the getters, the saved defaults and the recorded
 * requests. Both makers destroy the previous service, so an older reference must not be used after
 * them, while the fake, the keyring and the defaults live on for the whole test. Scripted replies
 * also stay in force, so later steps in a test may depend on earlier ones.
 */
#include "drive_fixture.h"

#include <QJsonArray>

namespace trovara {
namespace {

using namespace std::chrono_literals;
using test::FakeDrive;
using test::FakeReply;

// Shared by listing and creating, which both refuse with this text before any request goes out.
// Reading the sharing state has a wording of its own.
const QString kNotSignedIn = QStringLiteral("Login ke Google Drive terlebih dahulu.");

// Adds builders for Drive's JSON replies and short views of the results to the common fixture.
class DriveFolders : public test::DriveTest
{
protected:
    static QJsonObject folder(const QString &id, const QString &name)
    {
        return QJsonObject{{"id", id}, {"name", name}, {"parents", QJsonArray{"root"}}};
    }
    // An empty `next` leaves the token key out altogether, which is how Drive marks the last page.
    static FakeReply page(const QJsonArray &files, const QString &next = {})
    {
        QJsonObject body{{"files", files}};
        if (!next.isEmpty())
            body.insert(QStringLiteral("nextPageToken"), next);
        return FakeReply::json(200, body);
    }
    // Keeps the order of the service's list, so comparisons check sorting as well as content.
    static QStringList names(const QList<GoogleDriveFolder> &folders)
    {
        QStringList out;
        for (const auto &f : folders)
            out.append(f.name);
        return out;
    }
    // Covers the listing path alone and counts from the last clearRequests(), so permission reads
    // do not show up here.
    QList<test::RecordedRequest> listings() { return google.apis().requests("GET", FakeDrive::filesPath); }
};

TEST_F(DriveFolders, ListsEveryPageThenSortsByNameKeepingDrivesOrderForEqualNames)
{
    // Alpha arrives on the first page and alpha on the second. They are equal when case is
    // ignored, so only a stable sort over both pages keeps them in this order.
    google.apis().onSequence("GET", FakeDrive::filesPath,
                             {page({folder("f_beta", "beta"), folder("f_Alpha", "Alpha")}, QStringLiteral("p2")),
                              page({folder("f_alpha", "alpha"), folder("f_dest", "Tujuan Baru")})});
    // The saved name is out of date on purpose: the refresh must find f_dest by its id and correct
    // the name both in the service and in the defaults.
    defaults->set(GoogleDriveService::destinationFolderIDKey, QStringLiteral("f_dest"));
    defaults->set(GoogleDriveService::destinationFolderNameKey, QStringLiteral("Tujuan Lama"));
    GoogleDriveService &drive = signedIn();
    ASSERT_TRUE(test::run(drive.refreshFolders()).ok());

    EXPECT_EQ(names(drive.folders()), (QStringList{"Alpha", "alpha", "beta", "Tujuan Baru"}));
    EXPECT_EQ(drive.selectedFolderName(), QStringLiteral("Tujuan Baru"));
    EXPECT_EQ(defaults->stringValue(GoogleDriveService::destinationFolderNameKey), QStringLiteral("Tujuan Baru"));
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Daftar folder Google Drive siap."));
    EXPECT_FALSE(drive.isRefreshingFolders());

    const auto requests = listings();
    // Two pages take exactly two requests, and the second carries the token that came with the
    // first.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].query.hasQueryItem(QStringLiteral("pageToken")));
    EXPECT_EQ(requests[1].query.queryItemValue(QStringLiteral("pageToken")), QStringLiteral("p2"));
    QStringList keys;
    for (const auto &item : requests[0].query.queryItems())
        keys.append(item.first);
    // The keys are compared as a list, so their order in the query counts too.
    EXPECT_EQ(keys, (QStringList{"q", "pageSize", "fields", "orderBy", "supportsAllDrives", "includeItemsFromAllDrives"}));
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("mimeType = 'application/vnd.google-apps.folder' and trashed = false"));
    for (const auto &r : requests)
        EXPECT_TRUE(r.header("Authorization").startsWith("Bearer ya29."));
}

// One way for a listing to go wrong: the scripted replies, the exact error text and the number of
// requests after which the service must have stopped.
struct ListingFailure
{
    const char *name;
    QList<FakeReply> replies;
    QString error;
    int requests;
};

TEST_F(DriveFolders, AFailedListingPublishesNothingAndNeverLoops)
{
    // In the first case the single reply answers both requests. The second request already carries
    // the token "again" and gets it back, so following it would never end; the count of 2 shows
    // the stop. The page before a broken one is discarded as well.
    const ListingFailure cases[] = {
        {"same page token twice", {page({folder("a", "A")}, QStringLiteral("again"))},
         QStringLiteral("Google Drive mengirim halaman daftar yang sama dua kali. Daftar dihentikan; silakan coba lagi."), 2},
        {"second page not JSON", {page({folder("a", "A")}, QStringLiteral("p2")), FakeReply::raw(200, "<html>oops</html>", "text/html")},
         QStringLiteral("Respons Google tidak dapat dibaca (bukan JSON)."), 2},
        {"page without files", {FakeReply::json(200, QJsonObject{{"kind", "drive#fileList"}})},
         QStringLiteral("Respons Google tidak dapat dibaca (kolom \"files\" tidak ada)."), 1},
        {"folder without name", {page({QJsonObject{{"id", "x"}}})},
         QStringLiteral("Respons Google tidak dapat dibaca (kolom \"name\" tidak ada)."), 1},
        {"refused", {FakeReply::json(403, QJsonObject{{"error", QJsonObject{{"message", "Insufficient Permission"}}}})},
         QStringLiteral("Google API HTTP 403: Insufficient Permission"), 1},
    };
    // A good listing comes first so that there is something to lose: after each failure the list
    // must still hold Lama and the status must still be the marker text set below. All cases share
    // this service, so a failure also must not block the next refresh.
    GoogleDriveService &drive = signedIn();
    google.drive().addFolder(QStringLiteral("Lama"));
    ASSERT_TRUE(test::run(drive.refreshFolders()).ok());
    drive.setStatusMessage(QStringLiteral("tetap"));
    for (const ListingFailure &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are counted per case, so the record is emptied before each one.
        google.apis().clearRequests();
        google.apis().onSequence("GET", FakeDrive::filesPath, c.replies);
        const auto result = test::run(drive.refreshFolders());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(describe(result.error()), c.error);
        EXPECT_EQ(int(listings().size()), c.requests);
        EXPECT_EQ(names(drive.folders()), QStringList{"Lama"});
        EXPECT_EQ(drive.statusMessage(), QStringLiteral("tetap"));
        EXPECT_FALSE(drive.isRefreshingFolders());
    }

    // Emptying the keyring does the signing out; make() then builds a service that finds no
    // tokens. `drive` is gone from that point on.
    keyring->items.clear();
    GoogleDriveService &signedOut = make();
    google.apis().clearRequests();
    EXPECT_EQ(describe(test::run(signedOut.refreshFolders()).error()), kNotSignedIn);
    EXPECT_EQ(describe(test::run(signedOut.createFolder(QStringLiteral("X"), std::nullopt)).error()), kNotSignedIn);
    EXPECT_TRUE(google.apis().requests().isEmpty());
}

TEST_F(DriveFolders, CreatesAFolderAndMakesItTheDestination)
{
    const QString parent = google.drive().addFolder(QStringLiteral("Event"));
    GoogleDriveService &drive = signedIn();
    // Lists Event first, so that the new folder has to be merged into an existing list.
    ASSERT_TRUE(test::run(drive.refreshFolders()).ok());

    // Blanks and line breaks around the name are trimmed before sending, so the request, the list
    // and the message all say 'Hari 1'.
    ASSERT_TRUE(test::run(drive.createFolder(QStringLiteral("  Hari 1 \n"), parent)).ok());
    const auto created = google.apis().requests("POST", FakeDrive::filesPath).last();
    // Compared undecoded, so the escaping of the commas is fixed as well.
    EXPECT_EQ(created.rawQuery, QStringLiteral("fields=id%2Cname%2Cparents"));
    EXPECT_EQ(created.json().value(QStringLiteral("name")).toString(), QStringLiteral("Hari 1"));
    EXPECT_EQ(created.json().value(QStringLiteral("parents")).toArray(), QJsonArray{parent});
    EXPECT_EQ(created.header("Content-Type"), "application/json; charset=UTF-8");
    // The new folder takes its sorted place in the list without the test asking for another
    // refresh.
    EXPECT_EQ(names(drive.folders()), (QStringList{"Event", "Hari 1"}));
    EXPECT_EQ(drive.selectedFolderName(), QStringLiteral("Hari 1"));
    EXPECT_EQ(defaults->stringValue(GoogleDriveService::destinationFolderIDKey), drive.selectedFolderID());
    EXPECT_EQ(drive.statusMessage(),
              QStringLiteral("Subfolder 'Hari 1' berhasil dibuat di folder terpilih dan dipilih sebagai tujuan upload."));

    // A blank parent is no parent; a reply naming a listed folder replaces that entry.
    google.apis().on("POST", FakeDrive::filesPath, FakeReply::json(200, QJsonObject{{"id", parent}, {"name", "Event (baru)"}}));
    // 100 characters is the longest name allowed. The scripted reply returns the parent's id under
    // another name, and the service goes by the reply and not by the name it sent.
    ASSERT_TRUE(test::run(drive.createFolder(QString(100, QLatin1Char('a')), QStringLiteral("  "))).ok());
    EXPECT_FALSE(google.apis().requests("POST", FakeDrive::filesPath).last().json().contains(QStringLiteral("parents")));
    EXPECT_EQ(names(drive.folders()), (QStringList{"Event (baru)", "Hari 1"}));
    EXPECT_EQ(drive.statusMessage(),
              QStringLiteral("Folder 'Event (baru)' berhasil dibuat di Google Drive dan dipilih sebagai tujuan upload."));

    // Taken before the two refused names; the final count of one more shows that neither of them
    // was sent.
    const int posts = google.apis().count("POST", FakeDrive::filesPath);
    EXPECT_EQ(describe(test::run(drive.createFolder(QStringLiteral(" \n "), std::nullopt)).error()),
              QStringLiteral("Masukkan nama folder terlebih dahulu."));
    EXPECT_EQ(describe(test::run(drive.createFolder(QString(101, QLatin1Char('a')), std::nullopt)).error()),
              QStringLiteral("Nama folder maksimal 100 karakter."));
    // Counted as the photographer sees characters, not as code units.
    QString flags;
    // Each flag is two code points and four UTF-16 units, so the name has 400 units but 100
    // visible characters and is just within the limit.
    for (int i = 0; i < 100; ++i)
        flags += QStringLiteral("🇮🇩");
    // Puts the normal routes back in place of the fixed POST reply scripted above.
    google.installDefaultRoutes();
    EXPECT_TRUE(test::run(drive.createFolder(flags, std::nullopt)).ok());
    EXPECT_EQ(google.apis().count("POST", FakeDrive::filesPath), posts + 1);
}

TEST_F(DriveFolders, ChoosingAndClearingTheDestination)
{
    GoogleDriveService &drive = signedIn();
    // No listing has run, so the id cannot be matched. It is still accepted, with an empty name,
    // both in the service and in the defaults.
    drive.chooseDestinationFolder(QStringLiteral("not_listed"));
    EXPECT_EQ(drive.selectedFolderID(), QStringLiteral("not_listed"));
    EXPECT_TRUE(drive.selectedFolderName().isEmpty());
    EXPECT_EQ(defaults->stringValue(GoogleDriveService::destinationFolderNameKey), QString());
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Google Drive belum dihubungkan.")) << "no waiting item: unchanged";

    drive.clearDestinationFolderSelection();
    EXPECT_TRUE(drive.selectedFolderID().isEmpty());
    // The key is removed, not set to an empty text.
    EXPECT_FALSE(defaults->contains(GoogleDriveService::destinationFolderIDKey));
    EXPECT_EQ(drive.destinationShareAccess(), QStringLiteral("restricted"));
    EXPECT_EQ(drive.destinationSharingMessage(), QStringLiteral("Pilih folder tujuan untuk mengatur izin berbagi."));
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Pilihan folder tujuan dihapus dari Trovara. Folder dan file di Google "
                                                    "Drive tetap aman; antrean yang sudah ada tidak dihapus."));
}

// One starting set of permissions, applied to a fresh folder, and the access, role and message the
// service must derive from it.
struct SharingState
{
    const char *name;
    std::function<void(test::FakeDrive &, const QString &folder)> permissions;
    QString access;
    QString role;
    QString message;
};

TEST_F(DriveFolders, ReadsTheLinkSharingOfTheDestination)
{
    const QString off = QStringLiteral("Akses link umum nonaktif. Folder dibatasi sesuai izin akun/orang yang sudah ditambahkan.");
    // Only a live "anyone" entry counts as a link. A person's writer role must not show up as the
    // link's role, so without a link the role reads "reader".
    const SharingState cases[] = {
        {"people only", [](FakeDrive &d, const QString &f) { d.addPermission(f, "user", "writer"); },
         "restricted", "reader", off},
        {"writer link", [](FakeDrive &d, const QString &f) { d.addPermission(f, "user", "owner"); d.addPermission(f, "anyone", "writer"); },
         "anyone", "writer", QStringLiteral("Link umum aktif. Peran: Editor.")},
        {"deleted link ignored", [](FakeDrive &d, const QString &f) { d.addPermission(f, "anyone", "writer", true); },
         "restricted", "reader", off},
        {"link without role", [](FakeDrive &d, const QString &f) {
             // Appended by hand to get an entry with no role at all; the service then reports the
             // weakest one, reader.
             d.file(f)->permissions.append(QJsonObject{{"id", "anyoneWithLink"}, {"type", "anyone"}});
         },
         "anyone", "reader", QStringLiteral("Link umum aktif. Peran: Penonton.")},
    };
    for (const SharingState &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = google.drive().addFolder(QStringLiteral("Bagikan"));
        c.permissions(google.drive(), folder);
        // A new service for each case, so no state can carry over from the case before.
        GoogleDriveService &drive = signedIn();
        drive.chooseDestinationFolder(folder);
        test::run(drive.loadDestinationSharingSettings());
        EXPECT_EQ(drive.destinationShareAccess(), c.access);
        EXPECT_EQ(drive.destinationShareRole(), c.role);
        EXPECT_EQ(drive.destinationSharingMessage(), c.message);
        EXPECT_FALSE(drive.isLoadingDestinationSharing());
    }

    // A permission list over several pages is read whole before the state is decided.
    const QString paged = google.drive().addFolder(QStringLiteral("Banyak"));
    // Together with the link this makes 151 entries, read in two requests. The link is added last,
    // to fall on the second page; stopping after the first would report the folder as restricted.
    for (int i = 0; i < 150; ++i)
        google.drive().addPermission(paged, "user", "reader");
    google.drive().addPermission(paged, "anyone", "commenter");
    GoogleDriveService &drive = signedIn();
    drive.chooseDestinationFolder(paged);
    test::run(drive.loadDestinationSharingSettings());
    EXPECT_EQ(drive.destinationSharingMessage(), QStringLiteral("Link umum aktif. Peran: Pemberi komentar."));
    EXPECT_EQ(google.apis().requests("GET", FakeDrive::filesPath + QStringLiteral("/") + paged + QStringLiteral("/permissions")).size(), 2);

    // An identifier outside Drive's alphabet never reaches a path.
    google.apis().clearRequests();
    // Choosing takes the id as it is; the check comes when the URL is built, and the failure is
    // published as the sharing message.
    drive.chooseDestinationFolder(QStringLiteral("../../about"));
    test::run(drive.loadDestinationSharingSettings());
    EXPECT_EQ(drive.destinationSharingMessage(),
              QStringLiteral("Gagal membaca izin berbagi Google Drive: URL daftar izin Google Drive tidak valid."));
    EXPECT_TRUE(google.apis().requests().isEmpty());

    keyring->items.clear();
    GoogleDriveService &signedOut = make();
    // Naming a folder does not get round the sign-in check.
    test::run(signedOut.loadDestinationSharingSettings(QStringLiteral("x")));
    EXPECT_EQ(signedOut.destinationSharingMessage(), QStringLiteral("Login dan pilih folder tujuan Google Drive terlebih dahulu."));
}

TEST_F(DriveFolders, AReadForAnotherFolderPublishesNothing)
{
    const QString first = google.drive().addFolder(QStringLiteral("Satu"));
    const QString second = google.drive().addFolder(QStringLiteral("Dua"));
    google.drive().addPermission(first, "anyone", "writer");
    GoogleDriveService &drive = signedIn();
    drive.chooseDestinationFolder(first);
    const QString permissionsPath = FakeDrive::filesPath + QStringLiteral("/") + first + QStringLiteral("/permissions");
    // The delay keeps the reply under way long enough for the destination to change in the
    // meantime.
    google.apis().on("GET", permissionsPath, FakeReply::json(200, QJsonObject{{"permissions", QJsonArray{QJsonObject{
                                                                                   {"id", "anyoneWithLink"}, {"type", "anyone"}, {"role", "writer"}}}}})
                                                 .withDelay(50ms));
    auto reading = drive.loadDestinationSharingSettings();
    // The destination may only change once the request has arrived; earlier, the read might not
    // have been under way and the test would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return google.apis().count("GET", permissionsPath) == 1; }));
    EXPECT_TRUE(drive.isLoadingDestinationSharing());
    drive.chooseDestinationFolder(second);
    test::run(std::move(reading));
    // The late reply describes a writer link on the first folder. Publishing it would show that
    // link as belonging to the second, which has none. The loading flag must clear all the same.
    EXPECT_EQ(drive.destinationShareAccess(), QStringLiteral("restricted"));
    EXPECT_FALSE(drive.isLoadingDestinationSharing());

    // The same rule holds when the folder is named outright: a result is published only for the
    // current destination.
    test::run(drive.loadDestinationSharingSettings(first));
    EXPECT_EQ(drive.destinationShareAccess(), QStringLiteral("restricted"));
}

TEST_F(DriveFolders, AppliesLinkSharingWithoutTouchingPeople)
{
    // Four permissions: a person, a domain and two links. The counts below rest on this mix.
    const QString folder = google.drive().addFolder(QStringLiteral("Galeri"));
    google.drive().addPermission(folder, "user", "writer");
    google.drive().addPermission(folder, "domain", "reader");
    google.drive().addPermission(folder, "anyone", "reader");
    google.drive().addPermission(folder, "anyone", "commenter");
    GoogleDriveService &drive = signedIn();
    drive.chooseDestinationFolder(folder);
    // Lists only requests that change something, as method, path and query. It reads the record
    // anew on each call, so clearRequests() resets it too.
    auto methods = [&] {
        QList<QByteArray> out;
        for (const auto &r : google.apis().requests())
            if (r.method != "GET")
                out.append(r.method + ' ' + r.rawPath.toUtf8() + '?' + r.rawQuery.toUtf8());
        return out;
    };

    // Another role on two links: only the first is changed.
    ASSERT_TRUE(test::run(drive.applyDestinationSharing(QStringLiteral("anyone"), QStringLiteral("writer"))).ok());
    ASSERT_EQ(methods().size(), 1);
    EXPECT_TRUE(methods().first().startsWith(QByteArray("PATCH /drive/v3/files/" + folder.toUtf8() + "/permissions/anyoneWithLink")));
    EXPECT_TRUE(methods().first().endsWith("?supportsAllDrives=true&fields=id%2Ctype%2Crole"));
    EXPECT_EQ(google.apis().requests().last().method, "GET") << "the state is read again afterwards";
    EXPECT_EQ(drive.destinationSharingMessage(), QStringLiteral("Selesai: siapa saja yang memiliki link memiliki akses sebagai Editor."));
    EXPECT_EQ(drive.destinationShareRole(), QStringLiteral("writer"));
    EXPECT_FALSE(drive.isApplyingDestinationSharing());

    // The same role again: nothing is sent, success is still reported.
    google.apis().clearRequests();
    // The changed link already has this role, and the second link, still a commenter, does not
    // cause a write.
    ASSERT_TRUE(test::run(drive.applyDestinationSharing(QStringLiteral("anyone"), QStringLiteral("writer"))).ok());
    EXPECT_TRUE(methods().isEmpty());

    // Restricted: every link goes, people and domains stay.
    ASSERT_TRUE(test::run(drive.applyDestinationSharing(QStringLiteral("restricted"), QStringLiteral("writer"))).ok());
    EXPECT_EQ(methods().size(), 2);
    EXPECT_EQ(google.drive().file(folder)->permissions.size(), 2);
    EXPECT_EQ(drive.destinationSharingMessage(), QStringLiteral("Selesai: akses 'Siapa saja yang memiliki link' dinonaktifkan. Izin "
                                                                "orang/domain yang ditambahkan langsung tidak dihapus."));
    EXPECT_EQ(drive.destinationShareAccess(), QStringLiteral("restricted"));

    // No link yet, unknown role: a new reader link.
    google.apis().clearRequests();
    // "owner" is not a role a link may get, so it falls back to reader instead of failing. With no
    // link left to change, one is created by POST.
    ASSERT_TRUE(test::run(drive.applyDestinationSharing(QStringLiteral("anyone"), QStringLiteral("owner"))).ok());
    ASSERT_EQ(methods().size(), 1);
    EXPECT_TRUE(methods().first().startsWith(QByteArray("POST /drive/v3/files/" + folder.toUtf8() + "/permissions?")));
    EXPECT_EQ(google.apis().requests("POST", FakeDrive::filesPath + QStringLiteral("/") + folder + QStringLiteral("/permissions"))
                  .first()
                  .json(),
              (QJsonObject{{"type", "anyone"}, {"role", "reader"}}));
    EXPECT_EQ(drive.destinationSharingMessage(), QStringLiteral("Selesai: siapa saja yang memiliki link memiliki akses sebagai Penonton."));

    // An unknown access value is refused, unlike an unknown role, since there is no fallback for
    // it.
    EXPECT_EQ(describe(test::run(drive.applyDestinationSharing(QStringLiteral("public"), QStringLiteral("reader"))).error()),
              QStringLiteral("Pilihan akses berbagi tidak dikenali."));
    // The reply is valid JSON but an array where an object is expected. From here on this route
    // always answers that way.
    google.apis().on("GET", FakeDrive::filesPath + QStringLiteral("/") + folder + QStringLiteral("/permissions"),
                     FakeReply::raw(200, "[1,2]"));
    // A failed change is reported through the result alone and leaves the message as it was, while
    // a failed read writes its error into the message.
    drive.setDestinationSharingMessage(QStringLiteral("tetap"));
    EXPECT_EQ(describe(test::run(drive.applyDestinationSharing(QStringLiteral("restricted"), QStringLiteral("reader"))).error()),
              QStringLiteral("Respons izin Google Drive tidak valid."));
    EXPECT_EQ(drive.destinationSharingMessage(), QStringLiteral("tetap"));
    EXPECT_FALSE(drive.isApplyingDestinationSharing());
    // Without a destination the call ends in an error of its own, before the broken permissions
    // route could matter.
    drive.clearDestinationFolderSelection();
    EXPECT_EQ(describe(test::run(drive.applyDestinationSharing(QStringLiteral("anyone"), QStringLiteral("reader"))).error()),
              QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu."));
}

} // namespace
} // namespace trovara
