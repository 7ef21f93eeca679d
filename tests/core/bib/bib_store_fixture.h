/*
 * Runs a real BIBAnalyzerStore in a temporary directory, with recognition and the portal link
 * replaced by test doubles. makeStore connects the store to engine and to lambdas that read
 * portalEvent and faceAllowed and collect what the store sends out in published and statuses. A
 * test usually prepares files or an index, obtains a store, sends photos through upload and waits
 * for idle before it looks at the records. The store receives a pointer to defaults and lambdas
 * that capture the fixture, so it must not outlive the fixture.
 */
#pragma once

#include "manual_clock.h"
#include "test_util.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/bib/bib_index_disk_store.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {

// A stand-in for the recognition engine: answers per file name, can hold an analysis until the
// test lets it go, and counts what it read.
class FakeEngine
{
public:
    // The mutex guards outcomes, analysed and hold, so the test can use them while an analysis
    // runs on another thread. The semaphores need no lock.
    struct State
    {
        QMutex mutex;
        QHash<QString, BIBAnalysisOutcome> outcomes; // by file name
        QStringList analysed;
        bool hold = false;
        // Gains one permit per analysis begun. An analysis that nobody waited for leaves its
        // permit behind, and the next waitForAnalysisToBegin then returns at once.
        QSemaphore entered;
        // A held analysis blocks until a permit is released here. Calling setHold(false) only
        // affects analyses that begin later.
        QSemaphore release;
    };

    // Shared with the lambda from function(), so answers set after the store was made still reach
    // it.
    std::shared_ptr<State> state = std::make_shared<State>();

    std::function<BIBAnalysisOutcome(const QString &)> function() const
    {
        return [state = state](const QString &path) {
            const QString name = QFileInfo(path).fileName();
            bool hold;
            {
                // This lock must end before the wait on release. If it were kept, a test calling
                // answer, setHold or analysed would block and never get to release the analysis.
                QMutexLocker lock(&state->mutex);
                state->analysed << name;
                hold = state->hold;
            }
            state->entered.release();
            if (hold)
                state->release.acquire();
            QMutexLocker lock(&state->mutex);
            // Checked after the hold, so a file deleted while its analysis is blocked comes back
            // as unavailable, even if an answer was set for it.
            if (!QFileInfo::exists(path)) {
                BIBAnalysisOutcome missing;
                missing.sourceAvailable = false;
                missing.message = BIBAnalyzerEngine::unavailableMessage;
                return missing;
            }
            return state->outcomes.value(name, BIBAnalysisOutcome{{}, BIBAnalyzerEngine::nothingReadMessage, true});
        };
    }

    void answer(const QString &fileName, const QString &bib, float confidence = 0.9f)
    {
        QMutexLocker lock(&state->mutex);
        state->outcomes.insert(fileName, BIBAnalysisOutcome{{{bib, bib, confidence, 1}}, std::nullopt, true});
    }
    void unavailable(const QString &fileName)
    {
        QMutexLocker lock(&state->mutex);
        state->outcomes.insert(fileName, BIBAnalysisOutcome{{}, BIBAnalyzerEngine::unavailableMessage, false});
    }
    // Waits, with the event loop running, until an analysis has begun.
    bool waitForAnalysisToBegin() const
    {
        return waitUntil([state = state] { return state->entered.tryAcquire(); });
    }
    QStringList analysed() const
    {
        QMutexLocker lock(&state->mutex);
        return state->analysed;
    }
    void setHold(bool hold)
    {
        QMutexLocker lock(&state->mutex);
        state->hold = hold;
    }
};

class BIBStoreTest : public ::testing::Test
{
protected:
    BIBStoreTest()
        : defaults(dir.filePath(QStringLiteral("defaults.ini")))
    { }

    QString indexPath() const { return dir.filePath(QStringLiteral("Trovara/BIBAnalyzer/index.json")); }

    std::unique_ptr<BIBAnalyzerStore> makeStore()
    {
        BIBAnalyzerEnvironment environment;
        environment.indexPath = indexPath();
        environment.defaults = &defaults;
        environment.analyze = engine.function();
        auto store = std::make_unique<BIBAnalyzerStore>(environment);
        BIBPortalLink link;
        link.selectedEventSlug = [this] { return portalEvent; };
        link.enqueue = [this](const BIBAnalysisRecord &record) { published.append(record); };
        link.automaticFaceIndexingAllowed = [this](const QString &) { return faceAllowed; };
        link.setStatusMessage = [this](const QString &status) { statuses.append(status); };
        store->setPortalLink(link);
        return store;
    }

    std::unique_ptr<BIBAnalyzerStore> loadedStore()
    {
        auto store = makeStore();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout is recorded
        // as a failure and the store is returned anyway.
        EXPECT_TRUE(waitUntil([&] { return store->isIndexLoaded(); }));
        return store;
    }

    QString photoFile(const QString &name, const QByteArray &bytes = QByteArray("jpeg bytes"))
    {
        const QString path = dir.filePath(QStringLiteral("photos/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    void upload(BIBAnalyzerStore &store, const QString &name, const QString &driveID = QString(),
                const QString &tree = QStringLiteral("City Run"), const QByteArray &bytes = QByteArray("jpeg bytes"))
    {
        const QString id = driveID.isEmpty() ? name : driveID;
        // A file that already exists is used untouched and bytes is ignored, which lets a test set
        // its content or modification time beforehand.
        const QString path = QFileInfo::exists(dir.filePath(QStringLiteral("photos/") + name))
            ? dir.filePath(QStringLiteral("photos/") + name)
            : photoFile(name, bytes);
        store.enqueueUploadedPhoto(QUrl::fromLocalFile(path), name,
                                   QStringLiteral("https://drive.google.com/file/d/") + id + QStringLiteral("/view"),
                                   std::nullopt, QStringLiteral("gdrive:") + id, tree, clock.now());
    }

    // Also true for a store without records, so wait for the index to load before relying on it.
    static bool idle(const BIBAnalyzerStore &store)
    {
        for (const BIBAnalysisRecord &r : store.records()) {
            if (r.status == BIBAnalysisStatus::pending || r.status == BIBAnalysisStatus::analyzing)
                return false;
        }
        return !store.isAnalyzing();
    }

    // Gives null for an unknown id.
    static const BIBAnalysisRecord *find(const BIBAnalyzerStore &store, const QString &id)
    {
        for (const BIBAnalysisRecord &r : store.records()) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }

    QByteArray indexBytes() const
    {
        QFile file(indexPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before defaults because members are built in this order and the constructor takes
    // the defaults path from dir. Being destroyed after defaults, it also keeps the directory in
    // place for as long as defaults exists.
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc())};
    UserDefaults defaults;
    FakeEngine engine;
    QString portalEvent = QStringLiteral("city-run");
    bool faceAllowed = false;
    QList<BIBAnalysisRecord> published;
    QStringList statuses;
};

} // namespace trovara::test
