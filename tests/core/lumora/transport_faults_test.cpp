// What the marketplace calls make of a peer that fails them: the user's text, and nothing sent twice.
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "lumora/fake_lumora_video.h"
#include "manual_clock.h"
#include "test_util.h"
#include "video_test_support.h"

#include "core/common/signal_awaiter.h"
#include "core/imaging/trovara_image_io.h"
#include "core/lumora/lumora_auth_service.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/video_creation_waits.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

// The same constant installs a fault on a route and later counts the requests that reached it, so
// the two cannot drift apart. A path that differs from what the service sends would leave the
// fault unused and the count at zero.
const QString kRegister = QStringLiteral("/gs/v4/creations");
const QString kVideoRegister = QStringLiteral("/gs/v2/creations/videos");
const QString kRefresh = QStringLiteral("/gs/v2/auth/refresh");
const QString kOAuth = QStringLiteral("/oauth/v4/login");
const QString kAuthLogin = QStringLiteral("/gs/v2/auth/login");
const QString kProfile = QStringLiteral("/member/v1/gs/auth/self");
const QString kFee = QStringLiteral("/payment/v2/transactions/fee");
const QString kLink = QStringLiteral("/gs/v3/creations/link");
const QString kList = QStringLiteral("/gs/v5/creations");
const QString kLocation = QStringLiteral(R"({"name":"Gelora Bung Karno","latitude":-6.2186})");
// A dropped connection, a garbage answer and a body cut short all reach the user as this one text.
// Only a peer that stays silent gets a different one.
const QString kLost = QStringLiteral("Koneksi Lumora gagal: Koneksi jaringan terputus.");
const QString kTimedOut = QStringLiteral("Koneksi Lumora gagal: Waktu permintaan habis.");

// One way for the peer to fail, paired with the text it must produce. Tables of these let several
// calls be run against the same faults.
struct Fault
{
    const char *name;
    // Its mode is read as well as its content: the tests pick a short time-out when it is a stall.
    FakeReply reply;
    // The transport's part of the text. Where a registration may have been carried out, the test
    // appends a further sentence to it before comparing.
    QString message;
};

// The flows report progress unconditionally, as the queue always listens.
const UploadProgressHandler ignoreProgress = [](double, QString) {};

const Fault kDrop{"dropped", FakeReply::drop(), kLost};
const Fault kGarbage{"garbage", FakeReply::garbage(), kLost};
// The body is not valid JSON either. Expecting the connection text therefore also shows that the
// incomplete body is reported as a lost connection and not as an unreadable reply.
const Fault kTruncated{"cut short", FakeReply::truncated(QByteArray(4096, '{')), kLost};
// Tests using this pass a time-out of one second, since with the 30 seconds authService() takes by
// default each such row would sit idle that long.
const Fault kStall{"stalled", FakeReply::stall(), kTimedOut};

// The photo and the clip are made once and shared by all tests here, which only read them. The
// fake marketplace and the clock belong to a single test, and the marketplace is replaced again
// for each row of a table.
class TransportFaults : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Held by a plain static pointer so that its lifetime follows the suite:
        // TearDownTestSuite() deletes it, and that removes the directory with both media files.
        files = new QTemporaryDir;
        photo = files->filePath(QStringLiteral("IMG_0001.JPG"));
        QImage image(64, 48, QImage::Format_RGB888);
        image.fill(QColor(30, 120, 200));
        QFile out(photo);
        out.open(QIODevice::WriteOnly);
        out.write(*TrovaraImageIO::encodeJPEG(image, 90));
        // Closing flushes the JPEG to disk, so the uploads, which open the file by its path, find
        // it complete.
        out.close();
        clip = files->filePath(QStringLiteral("lari pagi.mp4"));
        ASSERT_TRUE(makeClip(clip, 64, 36, 1.0));
    }
    static void TearDownTestSuite() { delete files; }

    // A marketplace of its own per row: no connection is kept from the row before.
    FakeLumora &freshLumora()
    {
        // The assignment destroys the previous fake, so a reference returned by an earlier call
        // dangles from here on. Rows therefore take a new reference each time, and handlers that
        // capture it are stored in the very fake they refer to.
        lumora = std::make_unique<FakeLumora>();
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(lumora->start());
        return *lumora;
    }

    // Reads the address of the current fake, so freshLumora() must have run first; until then the
    // pointer is null. The same holds for authService() and arguments().
    LumoraUploadService uploadService(std::chrono::milliseconds timeout = {}) const
    {
        LumoraUploadService service(lumora->api().url(), QStringLiteral("https://www.lumora.example"));
        service.setRequestTimeout(timeout);
        return service;
    }

    LumoraAuthService authService(std::chrono::milliseconds timeout = 30s) const
    {
        LumoraAuthService service(lumora->api().url(), QStringLiteral("https://www.lumora.example"));
        service.setRequestTimeout(timeout);
        return service;
    }

    // Builds a complete upload that succeeds against an untouched fake. Each test then changes
    // only what it is about, such as a callback or the reply of one route.
    LumoraUploadArguments arguments(QJMediaKind kind) const
    {
        LumoraUploadArguments a;
        a.fileURL = QUrl::fromLocalFile(kind == QJMediaKind::video ? clip : photo);
        a.tree.id = QStringLiteral("tree-42");
        a.tree.locationJSON = kLocation;
        a.basePrice = 10000;
        a.description = QStringLiteral("Lari pagi");
        // Copied from the current fake at this moment. Arguments built before freshLumora()
        // replaces the fake would carry the token of the one before.
        a.accessToken = lumora->accessToken;
        a.currencyID = QStringLiteral("IDR");
        // The same member ID is given as the owner when the video handler below records a
        // registered video.
        a.expectedMemberID = QStringLiteral("acc-1001");
        // A fixed instant in UTC, so the registered date does not depend on the time zone of the
        // machine running the test.
        a.originalDate = QDateTime(QDate(2024, 5, 1), QTime(3, 4, 5), QTimeZone::utc());
        a.mediaKind = kind;
        a.videoMaxDimension = std::nullopt;
        // The photo is 64 by 48 pixels, well below this bound.
        a.maxDimension = 900;
        return a;
    }

    // Inline static members are defined right here in the class, so SetUpTestSuite() can fill them
    // without separate definitions outside it.
    static inline QTemporaryDir *files = nullptr;
    static inline QString photo;
    static inline QString clip;
    // Records the pauses the code under test asks for, so a test can check their length through
    // its list of sleeps. The list lasts for the whole test, across table rows, unless it is
    // cleared.
    ManualClock clock;
    std::unique_ptr<FakeLumora> lumora;
};

} // namespace

// The marketplace carries out the registration, then its reply is lost: the item fails with the
// transport's text and the word that the file may already be on the Canopy (the caller is told
// the registration is unsettled), and the registration is never sent again behind the program's
// back. A refresh just fails.
TEST_F(TransportFaults, ALostReplyToARegistrationOrRefreshFailsOnceAndIsNeverSentAgain)
{
    // Decides which service is called, which route's requests are counted and whether the warning
    // about the Canopy is expected.
    enum class Call { photo, video, refresh };
    struct Case
    {
        const char *name;
        Call call;
        Fault fault;
    };
    // A well-formed success with a photo ID, so nothing but its size can fail it. The note alone
    // has as many characters as the cap allows bytes, and the JSON around it pushes the body past
    // the limit.
    const QJsonObject oversized{{QStringLiteral("data"), QJsonObject{{QStringLiteral("photo_id"), QStringLiteral("ph-1")}}},
                                {QStringLiteral("note"), QString(LumoraReplyCaps::reply, QLatin1Char('x'))}};
    // The photo rows go beyond transport faults: an oversized success, a success that is not JSON
    // and a 504 from a gateway. In all three the status and body leave open whether the creation
    // exists, so they are expected to end as unsettled, just like a dropped connection.
    const Case cases[] = {
        {"photo registration", Call::photo, kDrop},
        {"photo registration", Call::photo, kGarbage},
        {"photo registration", Call::photo, kTruncated},
        {"photo registration", Call::photo, kStall},
        {"photo registration",
         Call::photo,
         {"past the reply cap", FakeReply::json(201, oversized),
          QStringLiteral("Respons Lumora tidak valid: ukuran respons melebihi batas 16 MB.")}},
        {"photo registration",
         Call::photo,
         {"a success that is not JSON", FakeReply::raw(201, "<html>Created</html>", "text/html"),
          QStringLiteral("Respons Lumora tidak valid: JSON tidak dapat dibaca.")}},
        {"photo registration",
         Call::photo,
         {"a gateway time-out", FakeReply::raw(504, "<html>504</html>", "text/html"),
          QStringLiteral("Lumora HTTP 504: POST /gs/v4/creations: Gateway Timeout")}},
        {"video registration", Call::video, kDrop},
        {"video registration", Call::video, kGarbage},
        {"session refresh", Call::refresh, kDrop},
        {"session refresh", Call::refresh, kGarbage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.fault.name);
        FakeLumora &fake = freshLumora();
        const FakeReply fault = c.fault.reply;
        // The creation is recorded before the fault is returned. That order produces the state
        // under test: the marketplace has done the work and only the answer is lost. Returning the
        // fault alone would test a registration that never took effect.
        fake.api().onHandler("POST", kRegister, [&fake, fault](const RecordedRequest &r) {
            fake.uploads().addCreation(r.json());
            return fault;
        });
        fake.api().onHandler("POST", kVideoRegister, [&fake, fault](const RecordedRequest &r) {
            fake.videos().addVideo(r.json().value(QStringLiteral("title")).toString(), QStringLiteral("acc-1001"), r.json());
            return fault;
        });
        // A refresh creates nothing, so a fixed reply is enough here and no handler has to record
        // anything.
        fake.api().on("POST", kRefresh, fault);

        QString message;
        // Starts as the transport's text. The refresh branch leaves it so, while the upload branch
        // extends it below.
        QString expected = c.fault.message;
        int sent = 0;
        int made = 0;
        if (c.call == Call::refresh) {
            const auto result = run(authService().refresh(fake.refreshToken));
            ASSERT_FALSE(result.ok());
            message = result.error().description();
            sent = fake.api().count("POST", kRefresh);
        } else {
            CapturedStdout log; // the video flow's diagnostic lines
            const QJMediaKind kind = c.call == Call::video ? QJMediaKind::video : QJMediaKind::photo;
            // Keeps the registration's details next to each event, because the unsettled one must
            // carry enough to recognise the creation later.
            QList<std::pair<RegistrationEvent, SentRegistration>> events;
            LumoraUploadArguments a = arguments(kind);
            a.onRegistration = [&events](RegistrationEvent event, const SentRegistration &r) { events.append({event, r}); };
            // Only the stalled peer needs a time-out to end the call; the other faults end it
            // themselves and get zero, the same value uploadService() uses by default.
            const auto timeout = c.fault.reply.mode == FakeReply::Mode::Stall ? 1s : 0s;
            const auto result = run(uploadService(timeout).upload(a, ignoreProgress));
            ASSERT_FALSE(result.ok());
            message = result.error().errorDescription();
            sent = fake.api().count("POST", c.call == Call::video ? kVideoRegister : kRegister);
            made = int(c.call == Call::video ? fake.videos().videos().size() : fake.uploads().creations().size());
            // Exactly one, not zero: the warning in the message is justified only because the
            // creation really exists on the marketplace's side.
            EXPECT_EQ(made, 1) << "the marketplace made it once";
            // Fatal, since the two lookups by index that follow would be out of range on a shorter
            // list.
            ASSERT_EQ(events.size(), 2);
            EXPECT_EQ(events.at(0).first, RegistrationEvent::sent);
            EXPECT_EQ(events.at(1).first, RegistrationEvent::unsettled);
            // What tells the creation apart: the title, the bytes and the storage object registered.
            const SentRegistration &r = events.at(1).second;
            EXPECT_EQ(r.mediaKind, kind);
            // The details given to the caller are compared with the body the marketplace received,
            // not with the arguments. A mismatch would mean that a later search of the creation
            // list looks for the wrong thing.
            if (kind == QJMediaKind::photo) {
                const QJsonObject content = fake.uploads().creations().first().value(QStringLiteral("contents")).toArray().at(0).toObject();
                EXPECT_EQ(r.title, content.value(QStringLiteral("title")).toString());
                EXPECT_EQ(r.size, content.value(QStringLiteral("size")).toInteger());
                EXPECT_EQ(r.uploadKey, content.value(QStringLiteral("upload_key")).toString());
            } else {
                EXPECT_EQ(r.title, fake.videos().videos().first().title);
            }
            // The connection texts already end in a full stop and stay as they are. The 504 text
            // ends in "Gateway Timeout", so it becomes "Gateway Timeout." before " Foto ini
            // mungkin sudah masuk ke Canopy." follows; without this the two sentences would run
            // together.
            if (!expected.endsWith(QLatin1Char('.')))
                expected += QLatin1Char('.');
            expected += (kind == QJMediaKind::video ? QStringLiteral(" Video") : QStringLiteral(" Foto"))
                        + QStringLiteral(" ini mungkin sudah masuk ke Canopy. Sebelum mendaftarkannya lagi, Trovara memeriksa "
                                         "daftar creation di Lumora.");
        }
        EXPECT_EQ(message, expected);
        spin(50);
        EXPECT_EQ(sent, 1);
    }
}

// The caller keeps a record of every registration that leaves, so a restart can look for its
// creation: the registration waits, its bytes stored, until the caller has it on the disk, and one
// the caller refuses (the upload was stopped meanwhile) never leaves.
TEST_F(TransportFaults, ARegistrationLeavesOnlyOnceTheCallerHasStoredIt)
{
    // Plays a caller that is still writing its record to disk. It notes what it was asked to
    // store, then holds the upload until the test opens it with an answer of yes or no.
    struct Gate
    {
        // Being set doubles as the sign that the upload has come as far as its registration, which
        // is what the test waits for.
        std::optional<SentRegistration> asked;
        bool stored = false;
        // Used purely for its signal, which opens the gate; emitting it does not cancel the
        // upload. Whether the registration may leave is decided by the stored flag.
        CancellationState opened;

        // Takes the registration by value, so the coroutine's own frame owns it across the
        // suspension. The gate is passed as a pointer and must outlive the task, which it does
        // because the test runs the upload to its end within the same block.
        static QCoro::Task<bool> wait(Gate *gate, SentRegistration registration)
        {
            gate->asked = std::move(registration);
            // There is no return to the event loop between setting asked and starting this wait. A
            // test that sees asked filled can therefore emit the signal at once without it being
            // missed.
            co_await nextSignal(&gate->opened, &CancellationState::cancelRequested);
            co_return gate->stored;
        }
    };
    for (const QJMediaKind kind : {QJMediaKind::photo, QJMediaKind::video}) {
        for (const bool stored : {true, false}) {
            SCOPED_TRACE(std::string(kind == QJMediaKind::video ? "video" : "photo") +
                         (stored ? ", stored" : ", refused"));
            CapturedStdout log; // the video flow's diagnostic lines
            FakeLumora &fake = freshLumora();
            const QString registerPath = kind == QJMediaKind::video ? kVideoRegister : kRegister;
            Gate gate;
            QList<RegistrationEvent> events;
            LumoraUploadArguments a = arguments(kind);
            a.beforeRegistration = [&gate](SentRegistration r) { return Gate::wait(&gate, std::move(r)); };
            a.onRegistration = [&events](RegistrationEvent event, const SentRegistration &) { events.append(event); };
            auto upload = uploadService().upload(a, ignoreProgress);

            ASSERT_TRUE(waitUntil([&] { return gate.asked.has_value(); }, 60000));
            // With the gate still shut, neither a request nor a sent event may exist. The event is
            // thus tied to the caller's consent and not to the moment the registration was
            // prepared.
            EXPECT_EQ(fake.api().count("POST", registerPath), 0);
            EXPECT_TRUE(events.isEmpty());
            const QList<RecordedRequest> requests = fake.api().requests();
            EXPECT_TRUE(std::any_of(requests.cbegin(), requests.cend(), [](const RecordedRequest &r) {
                return r.method == "PUT" && r.path.startsWith(QStringLiteral("/storage/"));
            })) << "the bytes are stored first";

            // Must be set before the signal is emitted, because the waiting coroutine reads it on
            // waking and may wake inside the emit itself.
            gate.stored = stored;
            Q_EMIT gate.opened.cancelRequested();
            const auto result = run(std::move(upload));
            EXPECT_EQ(result.ok(), stored);
            EXPECT_EQ(fake.api().count("POST", registerPath), stored ? 1 : 0);
            // A refusal yields no events at all, not even notSent: that one follows a sent event,
            // and here nothing was announced as sent.
            EXPECT_EQ(events, stored ? QList<RegistrationEvent>{RegistrationEvent::sent} : QList<RegistrationEvent>{});
            if (!stored) {
                EXPECT_EQ(result.error().kind, LumoraUploadError::Kind::cancelled);
            }
        }
    }
}

// The marketplace's TLS handshake is cut as the registration connects: not a byte of it left, so
// no creation can exist and nothing is unsettled. It goes again after a pause and the upload
// completes with one creation; when every try is cut, the upload fails with the plain connection
// text, the caller told each time that it never left.
TEST_F(TransportFaults, ARegistrationThatNeverLeftGoesAgainAndLeavesNothingUnsettled)
{
    for (const QJMediaKind kind : {QJMediaKind::photo, QJMediaKind::video}) {
        // One cut handshake leaves a later try to succeed, while three use up all the tries.
        for (const int cut : {1, 3}) {
            SCOPED_TRACE(std::string(kind == QJMediaKind::video ? "video" : "photo") + ", handshakes cut: "
                         + std::to_string(cut));
            CapturedStdout log; // the video flow's diagnostic lines
            FakeLumora &fake = freshLumora();
            const QString registerPath = kind == QJMediaKind::video ? kVideoRegister : kRegister;
            // Once the bytes are stored, the next connection is the registration's own.
            QObject::connect(&fake.api(), &FakePeer::requestReceived, &fake.api(), [&fake, cut](const QString &method, const QString &path) {
                // Armed only when the storage PUT arrives, so the calls before it connect
                // normally. Cutting from the start would fail an earlier call, and the
                // registration would never be reached.
                if (method == QLatin1String("PUT") && path.startsWith(QStringLiteral("/storage/")))
                    fake.api().cutHandshakes(cut);
            });
            QList<RegistrationEvent> events;
            LumoraUploadArguments a = arguments(kind);
            a.onRegistration = [&events](RegistrationEvent event, const SentRegistration &) { events.append(event); };
            // The clock is shared by the four rounds of this test. Without clearing, a pause of
            // 500 ms from an earlier round could satisfy the check in this one.
            clock.sleeps.clear();
            const auto result = run(uploadService().upload(a, ignoreProgress));
            const int made = int(kind == QJMediaKind::video ? fake.videos().videos().size() : fake.uploads().creations().size());
            if (cut == 1) {
                ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
                EXPECT_EQ(made, 1);
                EXPECT_EQ(fake.api().count("POST", registerPath), 1);
                // The sent event is reported before each try, so it alone does not prove that
                // anything left. The notSent event takes it back, and the last sent stands because
                // its try got through.
                EXPECT_EQ(events, (QList<RegistrationEvent>{RegistrationEvent::sent, RegistrationEvent::notSent,
                                                            RegistrationEvent::sent}));
                EXPECT_TRUE(clock.sleeps.contains(500ms));
                continue;
            }
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, LumoraUploadError::Kind::network);
            EXPECT_EQ(result.error().errorDescription(),
                      QStringLiteral("Koneksi Lumora gagal: ") + HttpClient::describe(HttpFailure::SecureConnectionFailed));
            EXPECT_EQ(made, 0);
            // A try whose handshake is cut never becomes a request, so three tries still count as
            // zero here, although the caller heard sent three times.
            EXPECT_EQ(fake.api().count("POST", registerPath), 0);
            EXPECT_EQ(events, (QList<RegistrationEvent>{RegistrationEvent::sent, RegistrationEvent::notSent,
                                                        RegistrationEvent::sent, RegistrationEvent::notSent,
                                                        RegistrationEvent::sent, RegistrationEvent::notSent}));
        }
    }
}

// Lumora ends the session's token while an upload runs: each call answered 401 did nothing, so it
// goes once more with the token the renewal gives, the registration too, and later calls carry
// the new token. A renewed token refused as well, or none at all, fails the upload with the words
// to sign in again, and leaves nothing unsettled: no registration was carried out.
TEST_F(TransportFaults, ACallRefusedForItsTokenGoesOnceMoreWithARenewedOne)
{
    // What the caller's renewal returns: a token the marketplace accepts, one it refuses as well,
    // or no token.
    enum class Renewal { accepted, refusedToo, none };
    struct Case
    {
        const char *name;
        Renewal renewal;
        // The route whose first request finds the token ended.
        QString endedAt;
    };
    const Case cases[] = {
        {"ended before the fee", Renewal::accepted, kFee},
        {"ended before the upload link", Renewal::accepted, kLink},
        {"ended before the registration", Renewal::accepted, kRegister},
        {"renewed token refused too", Renewal::refusedToo, kRegister},
        {"no renewal", Renewal::none, kLink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLumora &fake = freshLumora();
        // A copy of the token the upload starts with. It is needed after the session has moved on
        // to another token, to pick out the requests that still carried this one.
        const QString first = fake.accessToken;
        // The token ends as the route's first request comes in: that request is already refused.
        auto ended = std::make_shared<bool>(false);
        // The shared flag makes the token end only once. The repeated call reaches the same route
        // with the new token, and without the flag it would end the token a second time.
        QObject::connect(&fake.api(), &FakePeer::requestReceived, &fake.api(), [&fake, c, ended](const QString &, const QString &path) {
            if (path == c.endedAt && !*ended) {
                *ended = true;
                fake.endTokenEarly(QStringLiteral("token-baru"));
            }
        });
        QStringList renewalsAsked;
        LumoraUploadArguments a = arguments(QJMediaKind::photo);
        a.renewAccessToken = [&renewalsAsked, c](QString rejected) -> QCoro::Task<std::optional<QString>> {
            renewalsAsked.append(rejected);
            // "token-baru" is the token the fake was told to accept when the old one ended.
            // "token-basi" was never given to it, so the repeated call is refused again.
            const std::optional<QString> token = c.renewal == Renewal::accepted ? std::optional(QStringLiteral("token-baru"))
                                                 : c.renewal == Renewal::refusedToo ? std::optional(QStringLiteral("token-basi"))
                                                                                    : std::nullopt;
            // The outer lambda is not a coroutine: it works out the token first and passes it as a
            // parameter to a lambda without captures. The value then lives in the coroutine's own
            // frame, which does not depend on the closure stored in the arguments.
            return [](std::optional<QString> t) -> QCoro::Task<std::optional<QString>> { co_return t; }(token);
        };
        QList<RegistrationEvent> events;
        a.onRegistration = [&events](RegistrationEvent event, const SentRegistration &) { events.append(event); };
        const auto result = run(uploadService().upload(a, ignoreProgress));

        // Also holds when the renewed token is refused: the second refusal ends the upload and
        // does not ask for yet another token.
        EXPECT_EQ(renewalsAsked, QStringList{first}) << "one renewal, for the token that was refused";
        const QList<RecordedRequest> refused = [&] {
            QList<RecordedRequest> out;
            for (const RecordedRequest &r : fake.api().requests()) {
                if (r.header("Authorization") == "Bearer " + first.toUtf8() && r.path == c.endedAt)
                    out.append(r);
            }
            return out;
        }();
        EXPECT_EQ(refused.size(), 1);
        if (c.renewal == Renewal::accepted) {
            ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
            EXPECT_EQ(fake.uploads().creations().size(), 1);
            // Two requests: the refused one and its repeat. The fee is fetched with GET, whereas
            // the upload link and the registration are POSTs.
            EXPECT_EQ(fake.api().count(c.endedAt == kFee ? "GET" : "POST", c.endedAt), 2);
            // Every call after the refusal carried the renewed token.
            const QList<RecordedRequest> all = fake.api().requests();
            // The first request to the route is the refused one, so the check starts just after
            // it, at the repeat. Requests to storage are passed over, as they are not held to the
            // session's token.
            const auto at = std::find_if(all.cbegin(), all.cend(), [&](const RecordedRequest &r) { return r.path == c.endedAt; });
            for (auto it = at + 1; it != all.cend(); ++it) {
                if (!it->path.startsWith(QStringLiteral("/storage/"))) {
                    EXPECT_EQ(it->header("Authorization"), "Bearer token-baru") << it->path.toStdString();
                }
            }
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali."));
        EXPECT_EQ(fake.uploads().creations().size(), 0);
        // A sent event may well be present, when it was the registration that got refused. Only
        // unsettled is ruled out, because a 401 says for certain that nothing was created.
        EXPECT_FALSE(events.contains(RegistrationEvent::unsettled));
    }
}

// Each sign-in step and the fee and currency lookups, against a peer that drops, answers garbage,
// cuts its reply short or never answers: the user reads why, and no call goes out twice.
TEST_F(TransportFaults, SignInAndFeeCallsFailWithTheirTextAndSendNothingTwice)
{
    enum class Call { identifier, password, token, mfa, profile, fee, currency };
    struct Step
    {
        const char *name;
        Call call;
        QByteArray method;
        QString path;
        int sent; // requests to that route, the faulty one included
    };
    // The identifier and password steps share one route, so a fault in the password step shows two
    // requests there: the good first one and the faulty second. The profile and account currency
    // steps also share a route but expect different outcomes.
    const Step steps[] = {
        {"identifier step", Call::identifier, "POST", kOAuth, 1},
        {"password step", Call::password, "POST", kOAuth, 2},
        {"token step", Call::token, "POST", kAuthLogin, 1},
        {"authenticator code", Call::mfa, "POST", kAuthLogin, 1},
        {"profile after sign-in", Call::profile, "GET", kProfile, 1},
        {"fee", Call::fee, "GET", kFee, 1},
        {"account currency", Call::currency, "GET", kProfile, 1},
    };
    for (const Step &step : steps) {
        for (const Fault &fault : {kDrop, kGarbage, kTruncated, kStall}) {
            SCOPED_TRACE(std::string(step.name) + ", " + fault.name);
            FakeLumora &fake = freshLumora();
            // The first request must succeed for the sign-in to reach the password step. A fixed
            // fault on this route would stop it at the identifier and merely repeat the row above.
            if (step.call == Call::password)
                fake.api().onSequence("POST", kOAuth, {FakeReply::json(200, QJsonObject{}), fault.reply});
            else
                fake.api().on(step.method, step.path, fault.reply);
            // Only a peer that never answers waits for the time-out.
            const auto timeout = fault.reply.mode == FakeReply::Mode::Stall ? 1s : 30s;

            // Empty means the call succeeded, which an empty string could not tell apart from a
            // failure without text. A step that wrongly succeeds then fails the comparison, since
            // an empty optional equals no string.
            std::optional<QString> message;
            switch (step.call) {
            case Call::identifier:
            case Call::password:
            case Call::token:
            case Call::profile: {
                const auto result = run(authService(timeout).login(fake.identifier, fake.password));
                if (!result.ok())
                    message = result.error().description();
                else
                    EXPECT_EQ(result->tokens->accessToken, fake.accessToken) << "signed in without the profile";
                break;
            }
            // The same route as the token step, but reached through verifyMFA() with a code, so
            // both ways to a session token are covered.
            case Call::mfa: {
                const auto result = run(authService(timeout).verifyMFA(fake.identifier, fake.password, QStringLiteral("123456")));
                if (!result.ok())
                    message = result.error().description();
                break;
            }
            // Calls the price step on its own and not through a whole upload, so the count covers
            // this one lookup.
            case Call::fee: {
                const auto result = run(uploadService(timeout).preparePrice(10000, QStringLiteral("tree-42"), fake.accessToken,
                                                                            QStringLiteral("IDR")));
                if (!result.ok())
                    message = result.error().errorDescription();
                break;
            }
            // Reads the same profile as a sign-in does, but here the profile is the whole purpose
            // of the call, so its failure is reported and not passed over.
            case Call::currency: {
                const auto result = run(uploadService(timeout).fetchCurrency(fake.accessToken));
                if (!result.ok())
                    message = result.error().errorDescription();
                break;
            }
            }
            if (step.call == Call::profile)
                EXPECT_FALSE(message) << "a profile that cannot be read leaves the sign-in as it was";
            else
                EXPECT_EQ(message, fault.message);
            // Lets the event loop run a little before counting, so that a repeat sent just after
            // the failure would still show up in the count.
            spin(50);
            EXPECT_EQ(fake.api().count(step.method, step.path), step.sent);
        }
    }
}

// Each call reads at most what its reply can hold: a reply past that fails the call as an
// unreadable reply, however it is framed, and is never asked for again.
TEST_F(TransportFaults, EachCallRefusesAReplyLargerThanItsCapWithoutAskingAgain)
{
    const QString tooLarge = QStringLiteral("Respons Lumora tidak valid: ukuran respons melebihi batas 16 MB.");
    // Spaces are legal after a JSON value, so "{}" followed by these is still valid JSON. Only the
    // size can fail it: two bytes plus one more than the cap, three past the limit.
    const QByteArray overCap(LumoraReplyCaps::reply + 1, ' ');
    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        FakeReply reply;
        QString message;
    };
    // The row with a declared length announces 536870912 bytes, which is 512 MiB, but sends only
    // two. It must be refused for the announcement alone, with the same text as a body that really
    // is too large.
    const Case cases[] = {
        {"upload link", "POST", kLink, FakeReply::raw(200, "{}" + overCap), tooLarge},
        {"upload link, length declared", "POST", kLink,
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 536870912\r\n\r\n{}"), tooLarge},
        {"fee", "GET", kFee, FakeReply::raw(200, "{}" + overCap), tooLarge},
        {"sign-in token", "POST", kAuthLogin, FakeReply::raw(200, "{}" + overCap),
         QStringLiteral("Format respons tidak dapat dibaca: ukuran respons melebihi batas 16 MB.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLumora &fake = freshLumora();
        fake.api().on(c.method, c.path, c.reply);
        QString message;
        if (c.path == kAuthLogin) {
            const auto result = run(authService().login(fake.identifier, fake.password));
            ASSERT_FALSE(result.ok());
            message = result.error().description();
        } else {
            const auto result = run(uploadService().upload(arguments(QJMediaKind::photo), ignoreProgress));
            ASSERT_FALSE(result.ok());
            message = result.error().errorDescription();
        }
        EXPECT_EQ(message, c.message);
        spin(50);
        EXPECT_EQ(fake.api().count(c.method, c.path), 1);
        // The link and fee are needed before a registration, so an upload that fails on either
        // must stop without sending one. For the sign-in row this holds trivially.
        EXPECT_EQ(fake.api().count("POST", kRegister), 0);
    }
}

// Replies far larger than Lumora's usual ones, yet well within what a peer may send: each is read
// whole and the upload goes through.
TEST_F(TransportFaults, LargeRepliesWithinTheCapAreReadWhole)
{
    // The route's own reply, with filler of `bytes` in an extra member.
    const auto padded = [](FakePeer &api, const QByteArray &method, const QString &path, qsizetype bytes) {
        // The route's present handler is fetched before it is replaced. Fetching it inside the new
        // handler would find that handler itself and recurse without end.
        const FakePeer::Handler inner = api.routeHandler(method, path);
        api.onHandler(method, path, [inner, bytes](const RecordedRequest &r) {
            FakeReply reply = inner(r);
            // Only the body is rebuilt; the status and the rest of the inner reply stay. The
            // object is parsed and written again, so the result is valid JSON and a reply read
            // only in part could not be parsed.
            QJsonObject object = QJsonDocument::fromJson(reply.body).object();
            object.insert(QStringLiteral("filler"), QString(bytes, QLatin1Char('x')));
            reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
            return reply;
        });
    };
    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        qsizetype bytes;
    };
    // The sizes range from 307200 bytes to 4 MiB, all below the 16 MB limit named in the error
    // text, so a refusal here would mean a call applies a tighter limit of its own.
    const Case cases[] = {
        {"registration of 300 KB", "POST", kRegister, 300 * 1024},
        {"upload link of 3 MB", "POST", kLink, 3 * 1024 * 1024},
        {"fee of 4 MB", "GET", kFee, 4 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLumora &fake = freshLumora();
        padded(fake.api(), c.method, c.path, c.bytes);
        const auto result = run(uploadService().upload(arguments(QJMediaKind::photo), ignoreProgress));
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        // The ID comes from the fake's own reply beneath the filler, which shows that the padded
        // replies were understood and not merely accepted.
        EXPECT_EQ(result->photoID, QStringLiteral("ph-1"));
        EXPECT_EQ(fake.api().count(c.method, c.path), 1);
    }

    // A creation list of 3 MB: the video just registered is found in it.
    FakeLumora &fake = freshLumora();
    // Placed straight into the list, without an upload. Its title and content ID are the two
    // values the wait below is given to look for.
    FakeLumoraVideos::Video listed;
    listed.contentID = QStringLiteral("vc-big");
    listed.title = QStringLiteral("lari pagi.mp4");
    fake.videos().addListed(listed);
    // Padding wraps the list's normal handler, so the video added above is still part of the
    // reply.
    padded(fake.api(), "GET", kList, 3 * 1024 * 1024);
    const auto found = run(VideoCreationWaits::waitForVideoCreation(uploadService(), QStringLiteral("lari pagi.mp4"),
                                                                    QStringLiteral("vc-big"), fake.accessToken));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->contentID, QStringLiteral("vc-big"));
}
