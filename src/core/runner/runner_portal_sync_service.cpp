/*
 * Keeps the sync's settings and its published state. The address, the selected slug, face consent
 * and the synced signatures live in the preferences, while publish tokens live in the keyring
 * under the event's slug. The setters change one part of the state and mark m_changes, which leads
 * to the changed signal. saveConfiguration accepts an event only from the loaded catalogue, so
 * refreshEvents has to fill that first.
 */
#include "core/runner/runner_portal_sync_service.h"

#include "core/runner/runner_face_descriptor_extractor.h"
#include "core/runner/runner_portal_address.h"

#include <QRegularExpression>

namespace trovara {

namespace {

// The one form in which slugs are stored and used as keys here: " Run-1 " becomes "run-1".
QString normalisedSlug(const QString &slug)
{
    return slug.trimmed().toLower();
}

const QString kConfigurationRefused =
    QStringLiteral("Pilih event published dari daftar dan pastikan URL Worker menggunakan HTTPS.");

} // namespace

RunnerPortalSyncService &RunnerPortalSyncService::shared()
{
    // Allocated once and not deleted, so its destructor doesn't run among those of other static
    // objects at exit.
    static RunnerPortalSyncService *instance = new RunnerPortalSyncService();
    return *instance;
}

// Both keychains use the same backend and differ only in service name. A given endpoint that fails
// parseBase leaves m_defaultEndpoint empty; defaultEndpoint then returns "" and refreshEvents
// sends no admin cookie.
RunnerPortalSyncService::RunnerPortalSyncService(UserDefaults &defaults, std::shared_ptr<KeychainBackend> keyring,
                                                 QUrl defaultEndpoint, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_publisherKeychain(keychainService, keyring)
    , m_adminKeychain(KeychainService::defaultServiceName, keyring)
    , m_defaultEndpoint(defaultEndpoint.isEmpty() ? RunnerPortalAddress::apiBase()
                                                  : RunnerPortalAddress::parseBase(defaultEndpoint.toString()).value_or(QUrl()))
{
    // Only the slug is remembered between runs. The name stays empty until a refresh or a new
    // selection finds the event in the catalogue.
    m_selectedEventSlug = m_defaults.stringValue(eventKey).value_or(QString());
}

RunnerPortalSyncService::~RunnerPortalSyncService() = default;

// The pointer is not owned, so the extractor must stay alive while it is set. Null goes back to
// the shared one.
void RunnerPortalSyncService::setFaceDescriptorExtractor(RunnerFaceDescriptorExtractor *extractor)
{
    m_extractor = extractor;
}

RunnerFaceDescriptorExtractor &RunnerPortalSyncService::extractor() const
{
    return m_extractor ? *m_extractor : RunnerFaceDescriptorExtractor::shared();
}

QString RunnerPortalSyncService::defaultEndpoint() const
{
    return m_defaultEndpoint.isEmpty() ? QString() : RunnerPortalAddress::text(m_defaultEndpoint);
}

// ---- published setters

void RunnerPortalSyncService::setStatusMessage(const QString &message)
{
    // An unchanged value returns before the mark, so repeating a message doesn't notify observers.
    // The setters below follow the same rule, except the one for the catalogue, which marks on
    // each call.
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    m_changes.mark();
}

void RunnerPortalSyncService::setActiveUploads(int count)
{
    if (m_activeUploads == count)
        return;
    m_activeUploads = count;
    m_changes.mark();
}

void RunnerPortalSyncService::setQueuedUploads(int count)
{
    if (m_queuedUploads == count)
        return;
    m_queuedUploads = count;
    m_changes.mark();
}

void RunnerPortalSyncService::setAvailableEvents(QList<RunnerPortalEvent> events)
{
    m_availableEvents = std::move(events);
    m_changes.mark();
}

void RunnerPortalSyncService::setLoadingEvents(bool loading)
{
    if (m_isLoadingEvents == loading)
        return;
    m_isLoadingEvents = loading;
    m_changes.mark();
}

void RunnerPortalSyncService::setHasLoadedEvents()
{
    if (m_hasLoadedEvents)
        return;
    m_hasLoadedEvents = true;
    m_changes.mark();
}

// Slug and name are set together, so that observers don't see the new slug beside the old name.
void RunnerPortalSyncService::setSelection(const QString &slug, const QString &name)
{
    if (m_selectedEventSlug == slug && m_selectedEventName == name)
        return;
    m_selectedEventSlug = slug;
    m_selectedEventName = name;
    m_changes.mark();
}

// The argument must already be normalised, since only the catalogue's side is converted here. The
// result is empty when the event isn't in the catalogue, as before the first load.
QString RunnerPortalSyncService::eventName(const QString &slug) const
{
    for (const RunnerPortalEvent &event : m_availableEvents) {
        if (normalisedSlug(event.slug) == slug)
            return event.name;
    }
    return {};
}

// ---- configuration

bool RunnerPortalSyncService::isValidSlug(const QString &slug)
{
    // The optional group adds at least two characters, so "a" and "run-2" match but "ab" does not.
    // The longest match is 1 + 48 + 1 = 50.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{1,48}[a-z0-9])?$"));
    return pattern.match(slug).hasMatch();
}

RunnerPortalSyncService::SavedConfiguration RunnerPortalSyncService::loadSavedConfiguration() const
{
    SavedConfiguration out;
    out.endpoint = m_defaults.stringValue(endpointKey).value_or(defaultEndpoint());
    // The selection in memory wins over the stored one, and the token is then looked up for
    // whichever slug was chosen.
    out.eventSlug = !m_selectedEventSlug.isEmpty() ? m_selectedEventSlug : m_defaults.stringValue(eventKey).value_or(QString());
    out.token = tokenForEvent(out.eventSlug);
    return out;
}

// None means that there is no stored token; tokenForEvent flattens that to an empty string for
// callers that only need text.
std::optional<QString> RunnerPortalSyncService::readToken(const QString &eventSlug) const
{
    if (eventSlug.isEmpty())
        return std::nullopt;
    return m_publisherKeychain.read(eventSlug);
}

QString RunnerPortalSyncService::tokenForEvent(const QString &eventSlug) const
{
    return readToken(eventSlug).value_or(QString());
}

bool RunnerPortalSyncService::saveToken(const QString &token, const QString &eventSlug)
{
    // The keyring replaces the item in place: a refused write leaves the event its old token.
    return m_publisherKeychain.saveDataThisDeviceOnly(token.toUtf8(), eventSlug).ok();
}

// Checks everything before writing anything, then writes the token, and the preferences last. Each
// refusal sets a status message and returns false with the stored address and selection unchanged.
bool RunnerPortalSyncService::saveConfiguration(const QString &endpointText, const QString &slugText, const QString &tokenText)
{
    const QString endpoint = RunnerPortalAddress::normalized(endpointText);
    const QString slug = normalisedSlug(slugText);
    const QString token = tokenText.trimmed();

    const bool known = std::any_of(m_availableEvents.cbegin(), m_availableEvents.cend(),
                                   [&](const RunnerPortalEvent &e) { return normalisedSlug(e.slug) == slug; });
    if (!RunnerPortalAddress::parseBase(endpoint) || !isValidSlug(slug) || !known) {
        setStatusMessage(kConfigurationRefused);
        return false;
    }
    // An empty token field means "keep the stored one", so an event can be saved again without
    // typing its token. The length rule applies to either source.
    const QString effective = !token.isEmpty() ? token : tokenForEvent(slug);
    if (!isUsableToken(effective)) {
        setStatusMessage(QStringLiteral("Masukkan token publikasi untuk event ini. Token disimpan per event di keyring sistem."));
        return false;
    }
    // Written before the preferences, so that a refused keyring write doesn't activate an event
    // whose new token was lost.
    if (!token.isEmpty() && !saveToken(token, slug)) {
        setStatusMessage(QStringLiteral("Token tidak berhasil disimpan ke keyring sistem."));
        return false;
    }
    m_defaults.set(endpointKey, endpoint);
    m_defaults.set(eventKey, slug);
    setSelection(slug, eventName(slug));
    setStatusMessage(QStringLiteral("Konfigurasi event ") + slug
                     + QStringLiteral(" tersimpan. Foto baru diindeks sesuai event yang dipilih; daftar terbaru berlaku 24 jam."));
    return true;
}

// The slug isn't checked against the catalogue; an unknown one is selected with an empty name.
void RunnerPortalSyncService::selectEvent(const QString &slugText)
{
    const QString slug = normalisedSlug(slugText);
    setSelection(slug, eventName(slug));
    if (slug.isEmpty()) {
        // The stored slug must go too, or the constructor would restore the cleared selection at
        // the next start.
        m_defaults.remove(eventKey);
        setStatusMessage(initialStatus);
        return;
    }
    m_defaults.set(eventKey, slug);
    setStatusMessage(readToken(slug) ? QStringLiteral("Event dipilih. Token tersimpan aman di keyring sistem.")
                                     : QStringLiteral("Event dipilih. Masukkan token publikasi event ini lalu Simpan & Aktifkan."));
}

// The slug is used as given, while setFaceConsentConfirmed writes under the normalised form, so
// callers must pass that form.
bool RunnerPortalSyncService::faceConsentConfirmed(const QString &eventSlug) const
{
    if (eventSlug.isEmpty())
        return false;
    return m_defaults.boolValue(faceConsentKey(eventSlug));
}

void RunnerPortalSyncService::setFaceConsentConfirmed(bool confirmed, const QString &eventSlug)
{
    const QString slug = normalisedSlug(eventSlug);
    if (slug.isEmpty())
        return;
    const auto event = std::find_if(m_availableEvents.cbegin(), m_availableEvents.cend(),
                                    [&](const RunnerPortalEvent &e) { return e.slug == slug; });
    // The flag is optional, so unknown is refused just like false. An earlier consent is removed
    // as well, so it can't come back into force when the event's face search is enabled later.
    if (event == m_availableEvents.cend() || event->faceSearchEnabled != true) {
        m_defaults.remove(faceConsentKey(slug));
        setStatusMessage(QStringLiteral("Pencarian wajah belum diaktifkan pada event ini. Aktifkan terlebih dahulu di "
                                        "Dashboard Fotografer."));
        return;
    }
    m_defaults.set(faceConsentKey(slug), confirmed);
    if (confirmed) {
        // Asks the extractor to get ready now instead of at the first photo.
        extractor().prewarm();
        setStatusMessage(QStringLiteral("Persetujuan indeks wajah otomatis tersimpan untuk event ") + slug
                         + QStringLiteral(". Mesin indeks disiapkan di background; foto berikutnya diproses setelah upload berhasil."));
    } else {
        setStatusMessage(QStringLiteral("Indeks wajah otomatis dinonaktifkan untuk event ") + slug
                         + QStringLiteral(". Sinkronisasi BIB tetap dapat berjalan."));
    }
}

// ---- synced signatures

QVariantMap RunnerPortalSyncService::syncedSignatures() const
{
    const QVariant stored = m_defaults.object(syncedKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = stored.toMap();
    // The map is taken whole or not at all: one value that isn't a string makes the result empty,
    // as if nothing had been confirmed yet.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
    }
    return map;
}

// Replaces the whole stored map, so callers must pass the full set and not just their changes.
void RunnerPortalSyncService::writeSyncedSignatures(QVariantMap signatures)
{
    m_defaults.set(syncedKey, signatures);
}

void RunnerPortalSyncService::clearFaceSyncSignatures(const QString &eventSlug)
{
    if (eventSlug.isEmpty())
        return;
    QVariantMap signatures = syncedSignatures();
    // The closing "|" keeps the match to one event: "face|run-1|" doesn't match a key that begins
    // with "face|run-10|". Keys without the face prefix are left alone.
    const QString prefix = QStringLiteral("face|") + eventSlug + QLatin1Char('|');
    bool removed = false;
    for (auto it = signatures.begin(); it != signatures.end();) {
        if (it.key().startsWith(prefix)) {
            // erase returns the next entry, so the iterator is advanced by hand only in the other
            // branch.
            it = signatures.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        writeSyncedSignatures(std::move(signatures));
}

} // namespace trovara
