#pragma once

#include "core/bib/bib_records.h"
#include "core/common/change_coalescer.h"
#include "core/common/user_defaults.h"
#include "core/runner/runner_portal_event.h"
#include "core/runner/runner_portal_sync_transport.h"
#include "core/runner/runner_sync_error.h"
#include "core/session/keychain_service.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovara {

class RunnerFaceDescriptorExtractor;
class RunnerFaceReadinessCheck;

// What the publishing queue writes back into the bib analysis store. Supplied by the coordinator;
// missing members are skipped.
struct RunnerPublishedRecordSink
{
    // Gives the stored record the event when it has none; returns the stored record (none when
    // the store has no record of that id).
    std::function<std::optional<BIBAnalysisRecord>(const QString &recordID, const QString &eventSlug)> associateRecordWithEventIfUnassigned;
    std::function<void(const QString &recordID, const QString &eventSlug)> markPublishedForEvent;
    std::function<void(const QString &recordID, const QString &eventSlug)> markFaceIndexed;
};

// One photo waiting for, or under, publication.
struct RunnerPortalQueueItem
{
    BIBAnalysisRecord record;
    RunnerPortalConfiguration configuration;
    QStringList bibCodes;
    QString metadataSyncKey;
    QString metadataSignature;
    QString faceSyncKey;
    QString faceSignature;
    std::optional<QList<QList<double>>> faceEmbeddings;
    std::optional<QString> faceIndexError;
};

// The one runner portal sync: the portal address, the selected event, per-event publish tokens
// (keyring, their own service) and face-index consent; the photographer's event catalogue; the
// face-index readiness check; and the publishing queue that carries analysed Drive photos to the
// portal, two at a time, only when what the portal last confirmed has changed. Every operation
// reports through `statusMessage`; errors never reach the caller. GUI thread only.
class RunnerPortalSyncService : public QObject
{
    Q_OBJECT
public:
    static inline const QString endpointKey = QStringLiteral("Trovara.Runner.endpoint.v1");
    static inline const QString eventKey = QStringLiteral("Trovara.Runner.eventSlug.v1");
    static inline const QString keychainService = QStringLiteral("com.qj.QJTrovara.RunnerPublisher");
    static inline const QString syncedKey = QStringLiteral("Trovara.Runner.syncedFingerprints.v1");
    static inline const QString faceConsentKeyPrefix = QStringLiteral("Trovara.Runner.faceIndexConsent.v1");
    static inline const QString faceModelVersion = RunnerPortalSyncTransport::faceModelVersion;
    static constexpr int maxConcurrentPublishes = 2;
    static constexpr std::chrono::seconds eventsRefreshMinimumInterval{120};
    static constexpr std::chrono::seconds faceReadinessLifetime{60};
    static constexpr int maximumSyncedSignatures = 10000;
    static constexpr int minimumTokenLength = 24;
    static inline const QString adminCookieKeychainKey = QStringLiteral("Trovara.RunnerAdmin.cookie.v1");
    static inline const QString initialStatus = QStringLiteral("Pilih event Fotografer untuk mulai sinkronisasi.");

    // The one instance, made on first use with the real keyring and preferences.
    static RunnerPortalSyncService &shared();

    // `keyring` defaults to the Secret Service; `defaultEndpoint` to the portal's fixed address.
    explicit RunnerPortalSyncService(UserDefaults &defaults = UserDefaults::standard(),
                                     std::shared_ptr<KeychainBackend> keyring = {},
                                     QUrl defaultEndpoint = QUrl(), QObject *parent = nullptr);
    ~RunnerPortalSyncService() override;

    // Where face descriptors come from (the shared extractor unless a caller brings its own).
    void setFaceDescriptorExtractor(RunnerFaceDescriptorExtractor *extractor);
    void setRecordSink(RunnerPublishedRecordSink sink) { m_sink = std::move(sink); }

    // ---- published state
    const QString &statusMessage() const { return m_statusMessage; }
    int activeUploads() const { return m_activeUploads; }
    int queuedUploads() const { return m_queuedUploads; }
    const QList<RunnerPortalEvent> &availableEvents() const { return m_availableEvents; }
    bool isLoadingEvents() const { return m_isLoadingEvents; }
    bool hasLoadedEvents() const { return m_hasLoadedEvents; }
    const QString &selectedEventSlug() const { return m_selectedEventSlug; }
    const QString &selectedEventName() const { return m_selectedEventName; }
    void setStatusMessage(const QString &message);

    // "scheme://host[:port]" of the portal's fixed address ("" when none is configured).
    QString defaultEndpoint() const;

    // ---- configuration
    struct SavedConfiguration
    {
        QString endpoint;
        QString eventSlug;
        QString token;
    };
    SavedConfiguration loadSavedConfiguration() const;
    std::optional<QString> readToken(const QString &eventSlug) const;
    QString tokenForEvent(const QString &eventSlug) const;
    bool saveConfiguration(const QString &endpoint, const QString &eventSlug, const QString &token);
    void selectEvent(const QString &slug);
    bool faceConsentConfirmed(const QString &eventSlug) const;
    void setFaceConsentConfirmed(bool confirmed, const QString &eventSlug);

    // The publish token is usable from this many characters on.
    static bool isUsableToken(const QString &token) { return token.size() >= minimumTokenLength; }
    // One lower-case letter or digit, or 3 to 50 of letters, digits and "-" that begin and end
    // with a letter or digit.
    static bool isValidSlug(const QString &slug);

    // ---- catalogue
    // Never fails: the outcome is in the published state. One refresh at a time; an unforced
    // refresh of the same address within 120 s of the last success does nothing.
    QCoro::Task<> refreshEvents(QString endpoint, bool force);

    // ---- publishing
    void enqueue(const BIBAnalysisRecord &record);
    bool automaticFaceIndexingAllowed(const QString &eventSlug) const;
    // The remembered signatures (sync key -> signature of what the portal last confirmed).
    QVariantMap syncedSignatures() const;

    // ---- readiness (also used by the publishing queue)
    // Ready, or the reason why not. One request per endpoint and event at a time; a success is
    // trusted for 60 s.
    QCoro::Task<std::optional<RunnerSyncError>> ensureFaceIndexReady(RunnerPortalConfiguration configuration);
    // The status request and the readiness rules, uncached.
    static QCoro::Task<std::optional<RunnerSyncError>> fetchFaceIndexReadiness(RunnerPortalConfiguration configuration);

Q_SIGNALS:
    void changed();

private:
    void setActiveUploads(int count);
    void setQueuedUploads(int count);
    void setAvailableEvents(QList<RunnerPortalEvent> events);
    void setLoadingEvents(bool loading);
    void setHasLoadedEvents();
    void setSelection(const QString &slug, const QString &name);
    QString eventName(const QString &normalisedSlug) const;
    QString faceConsentKey(const QString &slug) const { return faceConsentKeyPrefix + QLatin1Char('.') + slug; }
    bool saveToken(const QString &token, const QString &eventSlug);
    void clearFaceSyncSignatures(const QString &eventSlug);
    void clearUnavailableEventCatalogue();
    void writeSyncedSignatures(QVariantMap signatures);
    RunnerFaceDescriptorExtractor &extractor() const;

    void pumpQueue();
    static QCoro::Task<> prepare(QPointer<RunnerPortalSyncService> self, RunnerPortalQueueItem item, bool wantsFace,
                                 bool needsMetadata);
    static QCoro::Task<> publish(QPointer<RunnerPortalSyncService> self, RunnerPortalQueueItem item);
    void returnToIdle(const QString &recordID);

    UserDefaults &m_defaults;
    KeychainService m_publisherKeychain;
    KeychainService m_adminKeychain;
    QUrl m_defaultEndpoint;
    RunnerFaceDescriptorExtractor *m_extractor = nullptr;
    RunnerPublishedRecordSink m_sink;

    QString m_statusMessage = initialStatus;
    int m_activeUploads = 0;
    int m_queuedUploads = 0;
    QList<RunnerPortalEvent> m_availableEvents;
    bool m_isLoadingEvents = false;
    bool m_hasLoadedEvents = false;
    QString m_selectedEventSlug;
    QString m_selectedEventName;

    QSet<QString> m_inFlight;
    QSet<QString> m_preparing;
    QList<RunnerPortalQueueItem> m_queue;
    QHash<QString, BIBAnalysisRecord> m_latestRecordsWhileInFlight;
    QHash<QString, QDateTime> m_faceReadinessCache;
    QHash<QString, QPointer<RunnerFaceReadinessCheck>> m_faceReadinessTasks;
    std::optional<QDateTime> m_lastSuccessfulEventsRefreshAt;
    QString m_lastSuccessfulEventsRefreshEndpoint;

    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
};

} // namespace trovara
