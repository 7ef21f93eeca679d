// Records of what was uploaded that cannot be read, and registrations whose outcome the creation
// list cannot settle: no photo the program does not recognise is registered without the
// photographer's yes.
#include "in_memory_keychain.h"
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "open_refusals.h"
#include "pread_faults.h"
#include "upload_test_support.h"

#include "core/session/session_store.h"
#include "core/upload/media_fingerprint_service.h"
#include "core/upload/upload_record_journal.h"
#include "core/upload/upload_settings.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QRandomGenerator>

#include <sys/stat.h>

using namespace trovara;
using namespace trovara::test;

using namespace std::chrono_literals;

namespace {

// A change of the file's status (its time of change), as a chmod, an edit or a repair makes one.
void touch(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0644);
}

QByteArray randomBytes(int size, quint32 seed, bool printable)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = printable ? char(' ' + random.bounded(95)) : char(random.bounded(256));
    if (printable) {
        for (qsizetype at = 70; at < bytes.size(); at += 71)
            bytes[at] = '\n';
    }
    return bytes;
}

} // namespace

class UploadStoreUnrecognised : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        for (const QString &path : QDir(TrovaraLargeDataStore::directory()).entryList({QStringLiteral("*.unreadable-*")}))
            QFile::remove(TrovaraLargeDataStore::directory() + QLatin1Char('/') + path);
        QDir(journalPath).removeRecursively();
        UploadSettings::unreadableRecordsLetGo.remove();
        known.clear();
        for (int i = 1; i <= 6; ++i)
            known.append(QStringLiteral("IMG_%1.jpg").arg(i));
        fresh = {QStringLiteral("IMG_7.jpg"), QStringLiteral("IMG_8.jpg")};
        urls = files(known + fresh);
    }

    // The journal lines that record the known photos as uploaded.
    QByteArray knownLines() const
    {
        QByteArray lines;
        for (const QString &name : known)
            lines += UploadRecords::fingerprintLine(UploadStore::defaultAccountID, fingerprintOf(name), name);
        return lines;
    }
    // The same photos as the fingerprint record holds them.
    QByteArray knownRecord() const
    {
        AccountStringMaps maps;
        for (const QString &name : known)
            maps[UploadStore::defaultAccountID][fingerprintOf(name)] = name;
        return UploadRecords::encodeStringMaps(maps);
    }
    QString fingerprintOf(const QString &name) const { return *MediaFingerprintService::sha256(dir.filePath(name)); }

    // Starts a run over the known and the fresh photos; resolves once the run waits at the hold.
    void startHeldRun(UploadStore &store, ManualClock &clock)
    {
        addAndSettle(store, urls);
        store.startUpload(std::nullopt, options());
        // The clock moves on in small steps: past the wait for the first fingerprints, never far.
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(25ms);
            return clock.sleeps.contains(250ms);
        })) << "the run waits at the hold";
        EXPECT_TRUE(client->state->started.isEmpty());
        EXPECT_TRUE(store.isUploading());
        EXPECT_TRUE(store.isHeldByUnreadableRecords());
    }
    // Lets the held clock run until the run is over.
    static bool runEnds(UploadStore &store, ManualClock &clock)
    {
        return waitUntil(
            [&] {
                clock.advance(250ms);
                return !store.isUploading();
            },
            20000);
    }

    QStringList known;
    QStringList fresh;
    QList<QUrl> urls;
    const QString journalPath = UploadRecordWriter::defaultJournalPath();
    const QString recordPath = TrovaraLargeDataStore::filePath(UploadRecords::fingerprintDefaultsKey);
};

// A record the program cannot read, for every reason a machine gives: the run holds before any
// photo leaves and says which file, why and where its copy is; a folder that can be written is
// never said to be closed. Once the file reads again, the hold lifts by itself: the photos it
// holds are duplicates, and only the others are uploaded.
TEST_F(UploadStoreUnrecognised, ARecordThatCannotBeReadHoldsTheRunUntilItReads)
{
    struct Case
    {
        const char *what;
        // Where the known photos are recorded: the record file or the journal.
        bool inJournal;
        std::function<void()> spoil;
        const char *reason;
        bool copied;
    };
    std::optional<OpenRefusals> refusal;
    std::optional<PreadFaults> readFault;
    const auto spoilJournal = [this](QByteArray (*spoilt)(const QByteArray &)) {
        return [this, spoilt] { writeFile(journalPath, spoilt(knownLines())); };
    };
    const QList<Case> cases{
        {"the fingerprint record closed to reading", false,
         [&] { refusal.emplace(recordPath); }, "izin ditolak", false},
        {"the journal closed to reading", true, [&] { refusal.emplace(journalPath); },
         "izin ditolak", false},
        {"the journal failing to read", true,
         [&] { readFault.emplace(journalPath, PreadFaults::Fault::error); },
         "kesalahan baca", false},
        {"every line another build's", true, spoilJournal([](const QByteArray &lines) {
             QByteArray other = lines;
             return other.replace("\"]\n", "\",{\"size\":1}]\n");
         }),
         "bentuk tidak dikenal", true},
        {"every fourth line damaged", true, spoilJournal([](const QByteArray &lines) {
             QByteArray spoilt;
             int n = 0;
             UploadRecordJournal::forEachLine(lines, [&](QByteArrayView line) {
                 spoilt += ++n % 4 == 0 ? line.first(line.size() / 2).toByteArray() + "\x01\xff" : line.toByteArray();
                 spoilt += '\n';
             });
             return spoilt;
         }),
         "rusak", true},
        {"the journal random bytes", true, spoilJournal([](const QByteArray &) { return randomBytes(2000, 5, false); }),
         "rusak", true},
        {"the journal printable junk", true, spoilJournal([](const QByteArray &) { return randomBytes(2000, 6, true); }),
         "rusak", true},
        {"the fingerprint record random bytes", false,
         [this] { writeFile(recordPath, randomBytes(3000, 7, false)); }, "rusak", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        client = std::make_shared<FakeUploadClient>();
        if (c.inJournal)
            writeFile(journalPath, knownLines());
        else
            writeFile(recordPath, knownRecord());
        const QByteArray good = readFile(c.inJournal ? journalPath : recordPath);
        const QString spoilt = c.inJournal ? journalPath : recordPath;
        c.spoil();

        ManualClock clock;
        clock.holdSleeps = true;
        auto store = makeStore();
        startHeldRun(*store, clock);
        const QString notice = store->statusMessage();
        EXPECT_TRUE(notice.contains(spoilt + QStringLiteral(" (") + QLatin1String(c.reason))) << notice.toStdString();
        EXPECT_FALSE(notice.contains(QStringLiteral("tidak dapat ditulis"))) << notice.toStdString();
        EXPECT_EQ(notice.contains(QStringLiteral("salinannya disimpan sebagai")), c.copied) << notice.toStdString();
        EXPECT_EQ(store->recordsQuestion(), notice);

        // Mended: closed no longer, read again, or put back as it was.
        refusal.reset();
        readFault.reset();
        if (c.copied)
            writeFile(spoilt, good);
        touch(spoilt);
        ASSERT_TRUE(runEnds(*store, clock));
        EXPECT_FALSE(store->isHeldByUnreadableRecords());
        EXPECT_EQ(client->state->started, fresh);
        EXPECT_EQ(store->duplicateCount(), known.size());
        EXPECT_EQ(store->completedCount(), fresh.size());
        EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 2 berhasil, 6 duplikat dilewati."));
        store.reset();
        EXPECT_EQ(readFile(spoilt).left(good.size()), good) << "nothing written over it";
    }
}

// A read error that passes (a card reader or USB disk that resets, a network mount that recovers)
// changes nothing a stat shows. It outlasts the first looks at the file, and once it passes the
// hold lifts by itself all the same.
TEST_F(UploadStoreUnrecognised, AReadErrorThatPassesLiftsTheHoldThoughNothingChangedOnDisk)
{
    struct Case
    {
        const char *what;
        bool inJournal;
        bool refused;
        const char *reason;
    };
    const Case cases[] = {
        {"the fingerprint record failing to read", false, false, "kesalahan baca"},
        {"the journal failing to read", true, false, "kesalahan baca"},
        {"the fingerprint record refused for a while", false, true, "izin ditolak"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        client = std::make_shared<FakeUploadClient>();
        const QString spoilt = c.inJournal ? journalPath : recordPath;
        writeFile(spoilt, c.inJournal ? knownLines() : knownRecord());
        std::optional<OpenRefusals> refusal;
        std::optional<PreadFaults> readFault;
        if (c.refused)
            refusal.emplace(spoilt);
        else
            readFault.emplace(spoilt, PreadFaults::Fault::error, PreadFaults::Reads::all);
        const auto faultsMet = [&c] { return c.refused ? OpenRefusals::refusals() : PreadFaults::faults(); };

        ManualClock clock;
        clock.holdSleeps = true;
        auto store = makeStore();
        startHeldRun(*store, clock);
        EXPECT_TRUE(store->statusMessage().contains(spoilt + QStringLiteral(" (") + QLatin1String(c.reason)))
            << store->statusMessage().toStdString();
        const int atLoad = faultsMet();
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(250ms);
            return faultsMet() > atLoad;
        })) << "the file is read again while the error lasts";
        EXPECT_TRUE(store->isHeldByUnreadableRecords());

        refusal.reset();
        readFault.reset();
        ASSERT_TRUE(runEnds(*store, clock));
        EXPECT_FALSE(store->isHeldByUnreadableRecords());
        EXPECT_EQ(client->state->started, fresh);
        EXPECT_EQ(store->duplicateCount(), known.size());
        store.reset();
    }
}

// The photographer answers "Lanjutkan": what is not recognised is uploaded again. Lines this
// build does not understand leave the records then (their copy stays), so the next start holds
// no more; a file closed to reading stays as it is, and writing to it is told as the file's own
// refusal, not the folder's; a folder where the journal goes is named as what stands in the way.
TEST_F(UploadStoreUnrecognised, ThePhotographersYesUploadsWhatIsNotRecognised)
{
    enum class Spoilt { otherBuild, refused, folder };
    struct Case
    {
        const char *what;
        Spoilt spoilt;
        QString writeHold;
    };
    const QList<Case> cases{
        {"lines of another build", Spoilt::otherBuild, {}},
        {"the journal closed to reading", Spoilt::refused,
         QStringLiteral("File %1 tidak dapat ditulis (izin ditolak): catatan upload tidak dapat disimpan. Upload "
                        "ditahan sampai catatan tersimpan; periksa izin file itu, upload lanjut sendiri.")
             .arg(journalPath)},
        {"a folder where the journal goes", Spoilt::folder,
         QStringLiteral("File %1 tidak dapat ditulis karena di tempatnya ada folder: data tidak dapat disimpan. "
                        "Pindahkan atau ganti nama folder itu. Upload ditahan sampai catatan upload tersimpan.")
             .arg(journalPath)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        client = std::make_shared<FakeUploadClient>();
        QByteArray lines = knownLines();
        if (c.spoilt == Spoilt::otherBuild)
            lines.replace("\"]\n", "\",{\"size\":1}]\n");
        if (c.spoilt == Spoilt::folder)
            QDir().mkpath(journalPath + QStringLiteral("/inside"));
        else
            writeFile(journalPath, lines);
        std::optional<OpenRefusals> refusal;
        if (c.spoilt == Spoilt::refused)
            refusal.emplace(journalPath);

        ManualClock clock;
        clock.holdSleeps = true;
        auto store = makeStore();
        startHeldRun(*store, clock);
        store->uploadUnrecognisedAgain();
        EXPECT_FALSE(store->isHeldByUnreadableRecords());
        EXPECT_TRUE(store->recordsQuestion().isEmpty());
        if (!c.writeHold.isEmpty()) {
            // The completions cannot be recorded: the run holds for that, in words of its own.
            ASSERT_TRUE(waitUntil([&] {
                clock.advance(250ms);
                return store->recordWriteFailure().has_value();
            }));
            EXPECT_EQ(store->statusMessage(), c.writeHold);
            refusal.reset();
            touch(journalPath);
            QDir(journalPath).removeRecursively();
        }
        ASSERT_TRUE(runEnds(*store, clock));
        // Closed to reading, the journal still holds the known photos: once it reads, those not
        // uploaded yet are recognised.
        EXPECT_EQ(store->completedCount() + (c.spoilt == Spoilt::refused ? store->duplicateCount() : 0),
                  known.size() + fresh.size());
        EXPECT_EQ(client->state->started.size(), store->completedCount()) << "each once";
        store->stopForApplicationTermination();
        store.reset();

        UploadStore next;
        addAndSettle(next, urls);
        spin();
        EXPECT_FALSE(next.isHeldByUnreadableRecords()) << next.statusMessage().toStdString();
        EXPECT_EQ(next.duplicateCount(), known.size() + fresh.size());
    }
}

// "Lanjutkan" to a record file the program may not read stands at later starts while the file
// stands as it was: what the journal recorded since is recognised, and nothing is asked again.
// Once the file has changed, or has read again in between, the photographer is asked again.
TEST_F(UploadStoreUnrecognised, AYesToAFileThatCannotBeReadStandsAtLaterStartsUntilTheFileChanges)
{
    writeFile(recordPath, knownRecord());
    std::optional<OpenRefusals> refusal(std::in_place, recordPath);
    {
        ManualClock clock;
        clock.holdSleeps = true;
        auto store = makeStore();
        startHeldRun(*store, clock);
        store->uploadUnrecognisedAgain();
        ASSERT_TRUE(runEnds(*store, clock));
        EXPECT_EQ(store->completedCount(), known.size() + fresh.size());
        store->stopForApplicationTermination();
    }

    struct Step
    {
        const char *what;
        bool refused;
        bool changed;
        bool held;
        bool answered;
    };
    const Step steps[] = {
        {"the file as it was", true, false, false, false},
        {"the file read again", false, false, false, false},
        {"closed again as it stood when answered", true, false, true, true},
        {"the file as it was when answered again", true, false, false, false},
        {"the file changed", true, true, true, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.refused && !refusal)
            refusal.emplace(recordPath);
        if (!step.refused)
            refusal.reset();
        if (step.changed)
            touch(recordPath);
        UploadStore next;
        addAndSettle(next, urls);
        spin();
        EXPECT_EQ(next.isHeldByUnreadableRecords(), step.held) << next.statusMessage().toStdString();
        EXPECT_EQ(next.duplicateCount(), known.size() + fresh.size());
        if (step.answered)
            next.uploadUnrecognisedAgain();
    }
}

// A watched folder or a camera starts runs by itself: none starts while the records cannot be
// read, and the notice stands over the lines that tell of files being added, until it is answered.
TEST_F(UploadStoreUnrecognised, AutomaticRunsWaitForTheAnswer)
{
    FakeLumora lumora;
    ASSERT_TRUE(lumora.start());
    SessionStore session(LumoraAuthService(lumora.api().url()),
                         KeychainService(QStringLiteral("unrecognised-test"), std::make_shared<InMemoryKeychain>()));
    run(session.loginWithCapturedAccessToken(lumora.accessToken, QString(), std::nullopt, 3600));
    ASSERT_TRUE(session.isLoggedIn());
    writeFile(journalPath, randomBytes(1500, 9, true));
    auto store = makeStore();
    ASSERT_TRUE(waitUntil([&] { return store->isHeldByUnreadableRecords(); }));
    const QString notice = store->statusMessage();
    AutoUploadConfiguration configuration = options();
    store->armAutoUpload(configuration);
    addAndSettle(*store, urls);
    // An automatic start is queued on the store: once a call queued after it has run, the start
    // has been decided.
    bool decided = false;
    QMetaObject::invokeMethod(store.get(), [&decided] { decided = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return decided; }));
    EXPECT_FALSE(store->isUploading());
    EXPECT_TRUE(client->state->started.isEmpty());
    EXPECT_EQ(store->statusMessage(), notice);

    store->uploadUnrecognisedAgain();
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == known.size() + fresh.size() && !store->isUploading(); },
                          20000));
    EXPECT_EQ(store->completedCount(), known.size() + fresh.size());
}

namespace {

QByteArray jpeg(int i)
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(QColor::fromHsv((i * 23) % 360, 200, 150));
    QPainter(&image).fillRect(0, 0, 10 + i, 10, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QString titleOf(const QJsonObject &creation)
{
    return creation.value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString();
}

} // namespace

// A registration's reply is lost, and 24 creations are made after it. A marketplace that does not
// page shows only the 20 newest, whatever page is asked: the retry cannot tell whether the photo is
// on the Canopy, so it is not registered again; it waits for the photographer, who has it
// registered with a yes. A marketplace that pages shows it, and it is taken as uploaded.
TEST_F(UploadStoreUnrecognised, ALostRegistrationBehindAListThatDoesNotPageWaitsForThePhotographer)
{
    for (const bool pages : {true, false}) {
        SCOPED_TRACE(pages ? "a list that pages" : "a list that does not page");
        SetUp();
        FakeLumora lumora;
        ASSERT_TRUE(lumora.start());
        lumora.uploads().listingIgnoresPage = !pages;
        lumora.uploads().afterRegistration = [](const QJsonObject &body, const FakeReply &) -> std::optional<FakeReply> {
            if (titleOf(body) == QLatin1String("IMG_01.jpg"))
                return FakeReply::drop();
            return std::nullopt;
        };
        UploadStore store;
        store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
        QList<QUrl> photos;
        for (int i = 1; i <= 25; ++i)
            photos.append(QUrl::fromLocalFile(write(QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), jpeg(i))));
        addAndSettle(store, photos);
        UploadRunOptions o = options();
        o.accessToken = lumora.accessToken;
        o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
        // Looked at right after the loss, the list would still show it near the top: here it
        // cannot be read then.
        const QString list = QStringLiteral("/gs/v5/creations");
        const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
        lumora.api().on("GET", list, FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}));
        store.startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 120000));
        ASSERT_EQ(store.failedCount(), 1);
        ASSERT_EQ(lumora.uploads().creations().size(), 25);
        lumora.api().onHandler("GET", list, listing);

        store.requestRetryFailed();
        ASSERT_TRUE(store.consumeRetryRequest());
        store.startUpload(store.consumeRetryItemIDs(), o);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 120000));
        EXPECT_EQ(lumora.uploads().creations().size(), 25) << "never registered again on its own";
        const UploadItem lost = *find(store, QStringLiteral("IMG_01.jpg"));
        if (pages) {
            EXPECT_EQ(lost.status, UploadStatus::completed);
            EXPECT_TRUE(store.photosOfUnknownOutcome().isEmpty());
            continue;
        }
        EXPECT_EQ(lost.status, UploadStatus::failed);
        EXPECT_TRUE(lost.errorMessage.value_or(QString()).endsWith(QStringLiteral("jadi belum didaftarkan lagi.")))
            << lost.errorMessage.value_or(QString()).toStdString();
        ASSERT_EQ(store.photosOfUnknownOutcome().size(), 1);
        EXPECT_TRUE(store.recordsQuestion().contains(QStringLiteral("IMG_01.jpg")));

        // The photographer has looked at the Canopy and says yes; this time the reply comes.
        lumora.uploads().afterRegistration = {};
        const int posts = lumora.api().count("POST", QStringLiteral("/gs/v4/creations"));
        store.uploadUnrecognisedAgain();
        EXPECT_TRUE(store.recordsQuestion().isEmpty());
        store.startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 60000));
        EXPECT_EQ(find(store, QStringLiteral("IMG_01.jpg"))->status, UploadStatus::completed)
            << find(store, QStringLiteral("IMG_01.jpg"))->errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(lumora.api().count("POST", QStringLiteral("/gs/v4/creations")), posts + 1);
        EXPECT_TRUE(waitUntil([] { return !TrovaraLargeDataStore::data(UnsettledRegistrations::storageKey); }));
    }
}
