#pragma once

#include "manual_clock.h"
#include "test_util.h"

#include "core/common/clock.h"
#include "core/common/signal_awaiter.h"
#include "core/common/user_defaults.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/auto_intake_backlog.h"
#include "core/upload/upload_client.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_records.h"
#include "core/upload/unsettled_registrations.h"
#include "core/upload/upload_store.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <ostream>
#include <stdexcept>


namespace trovara::test {

// A file's bytes, empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes exactly these bytes over the file.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A small photo of one colour with a white corner, as a camera would store it.
inline QByteArray jpeg(QColor colour)
{
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(colour);
    QPainter(&image).fillRect(0, 0, 80, 60, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

class FakeUploadSignals : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void released();
};

// A scripted upload client: answers by file name, counts what is in flight, and can hold uploads
// until the test lets them go.
class FakeUploadClient : public UploadClient
{
public:
    struct State
    {
        // Failure message per file name; any other file succeeds.
        QHash<QString, QString> failures;
        // Files whose upload waits for `release`.
        QSet<QString> held;
        bool holdAll = false;
        // Reported by each success.
        qint64 uploadedBytes = 1'000'000;
        double transferSeconds = 0.1;
        // Progress reports sent before answering.
        QList<double> progress;
        // Answers other than the default success, by file name.
        QHash<QString, LumoraUploadResult> results;
        // Called as each upload starts.
        std::function<void(const QString &)> onStart;
        // Files whose upload throws instead of answering.
        QSet<QString> throws;
        // Files whose earlier registration, of the kind given, the creation list could not settle:
        // the upload says so and fails.
        QHash<QString, QJMediaKind> undecided;
        // When set, the tokens the marketplace accepts, checked as each upload starts.
        std::optional<QSet<QString>> validTokens;
        UploadProgressHandler lastProgressHandler;

        int inFlight = 0;
        int maxInFlight = 0;
        QStringList started;
        QList<LumoraUploadArguments> calls;
        QSet<QString> releasedFiles;
        FakeUploadSignals signals;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    QCoro::Task<Result<LumoraUploadResult, QString>> upload(LumoraUploadArguments arguments,
                                                            UploadProgressHandler onProgress,
                                                            CancellationToken cancel) override
    {
        return answer(state, std::move(arguments), std::move(onProgress), std::move(cancel));
    }

    void release(const QString &fileName)
    {
        state->releasedFiles.insert(fileName);
        Q_EMIT state->signals.released();
    }
    void releaseAll()
    {
        state->holdAll = false;
        state->held.clear();
        Q_EMIT state->signals.released();
    }

private:
    static QCoro::Task<Result<LumoraUploadResult, QString>> answer(std::shared_ptr<State> s,
                                                                   LumoraUploadArguments arguments,
                                                                   UploadProgressHandler onProgress,
                                                                   CancellationToken cancel)
    {
        const QString name = arguments.fileURL.fileName();
        // The token is judged as the request arrives.
        const bool accepted = !s->validTokens || s->validTokens->contains(arguments.accessToken);
        s->calls.append(arguments);
        s->started.append(name);
        s->maxInFlight = std::max(s->maxInFlight, ++s->inFlight);
        s->lastProgressHandler = onProgress;
        if (s->onStart)
            s->onStart(name);
        for (const double fraction : s->progress)
            onProgress(fraction, QStringLiteral("Mengunggah foto"));
        while ((s->holdAll || s->held.contains(name)) && !s->releasedFiles.contains(name) && !cancel.isCancelled()) {
            CancellationState waker;
            QObject::connect(&s->signals, &FakeUploadSignals::released, &waker, &CancellationState::cancelRequested);
            QObject::connect(cancel.state(), &CancellationState::cancelRequested, &waker,
                             &CancellationState::cancelRequested);
            co_await nextSignal(&waker, &CancellationState::cancelRequested);
        }
        // A real client answers later than the call, never inside it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        --s->inFlight;
        // The handler holds the run; keeping it past the upload would keep the run alive.
        s->lastProgressHandler = {};
        if (s->throws.contains(name))
            throw std::runtime_error("Klien upload berhenti: " + name.toStdString());
        if (const auto kind = s->undecided.constFind(name); kind != s->undecided.cend()) {
            if (arguments.onRegistration)
                arguments.onRegistration(RegistrationEvent::undecided,
                                         SentRegistration{*kind, name, 1000, QString(), now()});
            co_return Err{QStringLiteral("Pemeriksaan daftar creation di Lumora gagal. ") + name +
                          QStringLiteral(" mungkin sudah masuk ke Canopy, jadi belum didaftarkan lagi.")};
        }
        if (s->failures.contains(name))
            co_return Err{s->failures.value(name)};
        if (!accepted)
            co_return Err{QStringLiteral("Lumora HTTP 401: Unauthenticated.")};
        if (s->results.contains(name))
            co_return s->results.value(name);
        LumoraUploadResult result;
        result.photoID = QStringLiteral("photo-") + name;
        result.creationID = QStringLiteral("creation-") + name;
        result.remoteURL = QStringLiteral("https://lumora.example/p/") + name;
        result.uploadedBytes = s->uploadedBytes;
        result.storageTransferDuration = s->transferSeconds;
        co_return result;
    }
};

// Each test starts from empty records and settings, with files in a folder of its own.
class UploadStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &key : {UploadRecords::fingerprintDefaultsKey, UploadRecords::uploadHistoryDefaultsKey,
                                   UploadRecords::remoteOriginalMapKey, UploadRecords::uploadedCanopyMetadataKey,
                                   UploadRecords::legacyDashboardItemsDefaultsKey, UnsettledRegistrations::storageKey,
                                   AutoIntakeBacklog::storageKey}) {
            TrovaraLargeDataStore::remove(key);
            UserDefaults::standard().remove(key);
        }
        QFile::remove(UploadRecordWriter::defaultJournalPath());
        QFile::remove(AutoIntakeBacklog::journalPath());
    }

    // The photos automatic intake found, as the next start reads them: the list and its journal.
    static QStringList storedFoundPaths() { return AutoIntakeBacklog::readStored().paths.ordered(); }

    // The records as the next start reads them: the files and the journal beside them.
    static std::shared_ptr<UploadRecordMaps> storedRecords()
    {
        UploadRecordWriter reader;
        return reader.load().result();
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A file whose name is the raw bytes given, which need not be valid UTF-8.
    QString writeRawName(const QString &folder, const QByteArray &rawName, const QByteArray &bytes)
    {
        QDir().mkpath(folder);
        const QByteArray path = QFile::encodeName(folder) + '/' + rawName;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        // The name as it reads: invalid bytes replaced.
        return folder + QLatin1Char('/') + QFile::decodeName(rawName);
    }
    // Files named as given, each with content of its own.
    QList<QUrl> files(const QStringList &names)
    {
        QList<QUrl> urls;
        for (const QString &name : names)
            urls.append(QUrl::fromLocalFile(write(name, name.toUtf8() + QByteArray(100, 'x'))));
        return urls;
    }

    // Adds the files and waits until they are queued and fingerprinted.
    static void addAndSettle(UploadStore &store, const QList<QUrl> &urls)
    {
        store.addFiles(urls);
        ASSERT_TRUE(waitUntil([&] { return !store.isDiscoveringFiles() && settled(store); }, 60000));
    }
    // Retries every failed item as the upload screen does, and waits until that run has ended.
    static void retryFailed(UploadStore &store, const UploadRunOptions &options)
    {
        store.requestRetryFailed();
        ASSERT_TRUE(store.consumeRetryRequest());
        store.startUpload(store.consumeRetryItemIDs(), options);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 120000));
    }
    static bool settled(const UploadStore &store)
    {
        return std::all_of(store.items().cbegin(), store.items().cend(), [](const UploadItem &item) {
            return item.status != UploadStatus::pending || item.fingerprint.has_value();
        });
    }
    static QStringList names(const QList<UploadItem> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out.append(item.fileName);
        return out;
    }
    static const UploadItem *find(const UploadStore &store, const QString &fileName)
    {
        for (const auto &item : store.items()) {
            if (item.fileName == fileName)
                return &item;
        }
        return nullptr;
    }

    static UploadRunOptions options()
    {
        UploadRunOptions o;
        o.tree.id = QStringLiteral("tree-7");
        o.tree.name = QStringLiteral("Jakarta Marathon");
        o.price = 15000;
        o.accessToken = QStringLiteral("token-1");
        o.maxDimension = 3000;
        o.jpegQuality = 85;
        return o;
    }

    // A store that uploads through `client`.
    std::unique_ptr<UploadStore> makeStore()
    {
        auto store = std::make_unique<UploadStore>();
        store->setUploadClientFactory([client = client] { return client; });
        return store;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeUploadClient> client = std::make_shared<FakeUploadClient>();
};

// Makes what lands in the queue cost the GUI thread time on the manual clock, `perMillisecond`
// things a millisecond, and records how much landed with each change of `items`, grouped by the
// event-loop turn (the GUI step) it came in. `landed` counts what has landed so far.
class LandingSteps
{
public:
    LandingSteps(UploadStore &store, ManualClock &clock, std::function<int()> landed, int perMillisecond)
    {
        QObject::connect(&store, &UploadStore::itemsChanged, &m_receiver, [=, this, &clock] {
            const int now = landed();
            if (now == m_seen)
                return;
            if (!m_inStep) {
                // Runs once the step gives the event loop its turn back.
                m_inStep = true;
                steps.emplaceBack();
                QMetaObject::invokeMethod(
                    &m_receiver, [this] { m_inStep = false; }, Qt::QueuedConnection);
            }
            steps.last().append(now - m_seen);
            clock.advance(std::chrono::milliseconds((now - m_seen) / perMillisecond));
            m_seen = now;
        });
    }

    // Checks the steps after the first one, which held the one thing that lands alone, against
    // the step's time: a step began no piece once its time was spent, and stopped only then or
    // at the end. With a cost of more than one step's time, the things took several steps.
    static void expectBoundedByTime(const QList<QList<int>> &steps, int perMillisecond, int total)
    {
        const std::chrono::milliseconds stepTime = UploadStore::guiStepTime;
        ASSERT_GE(steps.size(), 2);
        int sum = 0;
        for (qsizetype s = 1; s < steps.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            std::chrono::milliseconds spent{0};
            for (qsizetype piece = 0; piece < steps.at(s).size(); ++piece) {
                EXPECT_LT(spent, stepTime) << "a piece began after the time was spent";
                spent += std::chrono::milliseconds(steps.at(s).at(piece) / perMillisecond);
                sum += steps.at(s).at(piece);
            }
            if (s + 1 < steps.size()) {
                EXPECT_GE(spent, stepTime) << "a step stopped with time left";
            }
        }
        EXPECT_EQ(sum + steps.first().constFirst(), total);
        EXPECT_GT(steps.size(), 2) << "more than a step's time of work landed in one step";
    }

    QList<QList<int>> steps;

private:
    QObject m_receiver;
    int m_seen = 0;
    bool m_inStep = false;
};

} // namespace trovara::test
