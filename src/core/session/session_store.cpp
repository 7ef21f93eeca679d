/*
 * Holds the active Lumora session and the saved accounts, keeping sessions in the keyring and the
 * account list in the settings. Sign-in, renewal and switching put the session in memory with
 * setCurrentSession(), then saveSession() writes it and registers the account. Renewals run
 * through refreshSessionIfNeeded() and renewSession(), one at a time under m_isRefreshingSession.
 * What is known of a token's refusal is stored with the token's text, so it stops applying once
 * the token is replaced. Coroutines may outlive the store, so they hold a QPointer and check it
 * after a wait before using members.
 */
#include "core/session/session_store.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/notification_hub.h"
#include "core/common/signal_awaiter.h"
#include "core/session/session_settings.h"
#include "core/session/trovara_large_data_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <cmath>

namespace trovara {

using namespace std::chrono_literals;

namespace {

// A beginning only: the keyring error's description is appended.
const QString kSaveFailedPrefix = QStringLiteral("Session gagal disimpan ke keyring sistem: ");
const QString kRestoredExpiredNoRefresh = QStringLiteral(
    "Access Token Lumora kedaluwarsa dan Refresh Token tidak tersedia. Akun tetap tersimpan; autentikasi ulang "
    "mungkin diperlukan untuk akses API.");
const QString kValidationExpiredNoRefresh = QStringLiteral(
    "Sesi Lumora kedaluwarsa dan tidak memiliki Refresh Token. Akun tetap tersimpan; autentikasi ulang diperlukan "
    "untuk akses API.");
const QString kValidationConnectionFailed =
    QStringLiteral("Belum dapat memeriksa sesi Lumora karena koneksi sementara gagal. Sesi tetap tersimpan.");
const QString kRefreshRejected = QStringLiteral(
    "Refresh Token Lumora ditolak server. Akun tetap tersimpan di perangkat; autentikasi ulang diperlukan untuk "
    "melanjutkan akses.");
const QString kExpiredWithoutRefresh = QStringLiteral(
    "Access Token Lumora kedaluwarsa dan akun ini tidak memiliki Refresh Token. Akun tetap tersimpan; login resmi "
    "hanya diperlukan jika Lumora meminta autentikasi ulang.");
const QString kSessionRefused = QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.");
// Ends in an open "Detail:" to which the error is appended, so later checks recognise this text
// with startsWith() and not by equality.
const QString kRenewalUnanswered = QStringLiteral(
    "Belum dapat memperbarui sesi Lumora karena koneksi sementara gagal. Akun tetap tersimpan; Trovara akan mencoba "
    "lagi. Detail: ");
const QString kEmptyToken = QStringLiteral("Session Lumora kosong.");
const QString kMissingCredentials = QStringLiteral("Email/identifier dan password wajib diisi.");
const QString kUseOfficialLoginForMFA = QStringLiteral("Silakan gunakan Login Lumora resmi untuk menyelesaikan MFA.");
// The number is part of the text, so it has to be edited along with maximumSavedLumoraAccounts.
const QString kAccountLimit = QStringLiteral(
    "Maksimal 3 akun Lumora dapat disimpan pada perangkat ini. Hapus salah satu akun terlebih dahulu untuk "
    "menambahkan akun baru.");
const QString kSavedTokenMissing = QStringLiteral(
    "Token akun tersimpan tidak ditemukan di keyring sistem. Hapus akun ini lalu tambahkan kembali.");
const QString kSwitchedButNotRefreshed = QStringLiteral(
    "Akun berhasil dipilih, tetapi token belum dapat diperbarui. Periksa koneksi internet; Trovara akan mencoba "
    "lagi saat diperlukan.");

// Seconds assumed when nothing states how long a token lasts.
constexpr double kDefaultLifetime = 3600;
constexpr double kShortestLifetime = 60;
// Far beyond any real token; keeps the date arithmetic finite.
constexpr double kLongestLifetime = 1e10;

QDateTime expiryAfter(double lifetime)
{
    // Written as a comparison so that NaN also ends at the 60 second floor. A lifetime of 0 or 20
    // becomes 60, while 3600 stays as it is.
    double seconds = lifetime > kShortestLifetime ? lifetime : kShortestLifetime;
    seconds = std::min(seconds, kLongestLifetime);
    return now().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

bool hasText(const std::optional<QString> &value)
{
    // Does not trim: a value of spaces counts as text here, unlike in trimmedNonEmpty().
    return value && !value->isEmpty();
}

// Trimming serves the test only: a blank value becomes none, any other comes back with its
// surrounding spaces.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &value)
{
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value;
}

SavedLumoraLogin candidateFor(const LumoraAccount &account)
{
    // The remote ID is trimmed because matchingSavedAccount() compares identifiers exactly.
    return SavedLumoraLogin{account.id, account.remoteID.value_or(QString()).trimmed(), account.name, account.email};
}

} // namespace

// Points to the store constructed last; as a QPointer it turns null when that store is destroyed,
// and shared() then gives null.
QPointer<SessionStore> SessionStore::s_shared;

// ------------------------------------------------------------------ construction and state

SessionStore::SessionStore(LumoraAuthService authService, KeychainService keychain, QObject *parent)
    : QObject(parent)
    , m_authService(std::move(authService))
    , m_keychain(std::move(keychain))
{
    s_shared = this;
    SessionSettings::retiredSession.remove();
    SessionSettings::retiredSavedAccounts.remove();
    // Has to come before restoreSession(), which registers the restored account and writes the
    // list back. With the list not yet loaded, that write would replace the saved accounts with
    // this one.
    loadSavedAccounts();
    restoreSession();
    startSessionMaintenance();
    // Queued, so the refresh starts from the event loop, after the constructor has returned and
    // its caller could connect to the signals.
    QMetaObject::invokeMethod(this, [this] { startupRefresh(QPointer<SessionStore>(this)); }, Qt::QueuedConnection);
}

SessionStore::~SessionStore()
{
    // Tells the maintenance loop to end now instead of leaving it to notice a null QPointer after
    // its sleep.
    if (m_sessionMaintenanceTask)
        m_sessionMaintenanceTask->cancel();
}

SessionStore *SessionStore::shared()
{
    return s_shared.data();
}

std::optional<LumoraAccount> SessionStore::currentAccount() const
{
    if (!m_currentSession)
        return std::nullopt;
    return m_currentSession->account;
}

QString SessionStore::userName() const
{
    return m_currentSession ? m_currentSession->account.name : QString();
}

QString SessionStore::userEmail() const
{
    return m_currentSession ? m_currentSession->account.email : QString();
}

std::optional<QString> SessionStore::userAvatarURL() const
{
    return m_currentSession ? m_currentSession->account.avatarURL : std::nullopt;
}

std::optional<QString> SessionStore::userAccessToken() const
{
    if (!m_currentSession)
        return std::nullopt;
    return m_currentSession->accessToken;
}

SessionStore::Standing SessionStore::sessionStanding() const
{
    // A mark speaks for one token only. With no session, or with a mark left from a token since
    // replaced, the answer is usable.
    if (!m_currentSession || !m_tokenMark || m_tokenMark->token != m_currentSession->accessToken)
        return Standing::usable;
    return m_tokenMark->standing;
}

void SessionStore::clearError()
{
    setErrorMessage(std::nullopt);
}

void SessionStore::markChanged()
{
    m_changes.mark();
}

void SessionStore::setCurrentSession(std::optional<LumoraSession> session)
{
    // Announced without comparing to the old session, unlike the simple setters below. It changes
    // memory only; the keyring follows when the caller also runs saveSession().
    m_currentSession = std::move(session);
    Q_EMIT sessionChanged();
    markChanged();
}

void SessionStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    markChanged();
}

void SessionStore::setErrorMessage(std::optional<QString> message)
{
    // An equal text is not announced again, so repeated failures of the same kind cause one
    // signal.
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
    markChanged();
}

void SessionStore::setRequiresMFA(bool value)
{
    if (m_requiresMFA == value)
        return;
    m_requiresMFA = value;
    markChanged();
}

void SessionStore::setPendingIdentifier(const QString &identifier)
{
    if (m_pendingIdentifier == identifier)
        return;
    m_pendingIdentifier = identifier;
    markChanged();
}

void SessionStore::setSwitchingAccountID(std::optional<QUuid> id)
{
    if (m_switchingAccountID == id)
        return;
    m_switchingAccountID = id;
    markChanged();
}

void SessionStore::setSavedAccounts(QList<SavedLumoraLogin> accounts)
{
    // Memory only. Callers that changed the list follow with persistSavedAccounts(), which writes
    // out this member.
    m_savedAccounts = std::move(accounts);
    Q_EMIT savedAccountsChanged();
    markChanged();
}

void SessionStore::publishLastUploadSelection(std::optional<Canopy> tree, std::optional<qint64> price)
{
    // Changes what the screens see and stores nothing, so it can empty the selection while the
    // account's stored choice survives.
    m_lastSelectedCanopy = std::move(tree);
    m_lastSelectedPrice = price;
    Q_EMIT lastUploadSelectionChanged();
    markChanged();
}

// ------------------------------------------------------------------ restore and persistence

void SessionStore::loadSavedAccounts()
{
    const QByteArray data = SessionSettings::savedAccounts.value();
    if (data.isEmpty())
        return;
    const auto value = json::parse(data);
    if (!value || !value->isArray())
        return;
    QList<SavedLumoraLogin> accounts;
    for (const QJsonValue &element : value->toArray()) {
        const auto login = element.isObject() ? SavedLumoraLogin::fromJson(element.toObject()) : std::nullopt;
        // One unreadable record rejects the whole list: nothing read so far is published, and the
        // setting is not rewritten here.
        if (!login)
            return;
        accounts.append(*login);
    }
    const bool dropped = accounts.size() > maximumSavedLumoraAccounts;
    // Cuts from the end, so the accounts listed first are the ones that stay.
    if (dropped)
        accounts.resize(maximumSavedLumoraAccounts);
    setSavedAccounts(std::move(accounts));
    // Needed only after a cut, and after setSavedAccounts(), because it writes the list held in
    // memory.
    if (dropped)
        persistSavedAccounts();
}

void SessionStore::restoreSession()
{
    // Read without interaction, so starting the program raises no unlock prompt. A locked keyring
    // looks like an absent item here, and the item is left in place.
    const auto bytes = m_keychain.readData(sessionKeychainKey, false);
    if (!bytes)
        return;
    const auto session = LumoraSession::decode(*bytes);
    if (!session) {
        // Bytes that do not decode would fail at the next start too, so the item is dropped.
        m_keychain.remove(sessionKeychainKey);
        return;
    }
    if (session->isExpired() && !hasText(session->refreshToken))
        setErrorMessage(kRestoredExpiredNoRefresh);
    setCurrentSession(session);
    // Brings the saved record up to date with the session, or adds it when the list does not know
    // the account.
    registerSavedAccount(*session);
    // Both calls need the current session for the account's key. The migration goes first so that
    // the restore finds what it moved.
    migrateLastUploadSelectionFromUserDefaults();
    restoreLastUploadSelection();

    // Within the refresh window the forced start-up refresh takes care of it.
    if (session->shouldRefresh())
        return;
    // Queued like the start-up refresh. The lambda holds a copy, so the verdict is matched to the
    // token that was sent even if the session is replaced meanwhile.
    QMetaObject::invokeMethod(
        this, [this, restored = *session] { validateRestoredSession(QPointer<SessionStore>(this), restored); },
        Qt::QueuedConnection);
}

// Asks Lumora whether it still takes the restored token. Acceptance changes nothing, a failure
// without a verdict only shows a message, and a refusal is remembered and leads to a forced
// renewal, or to a refused mark when there is no refresh token.
QCoro::Task<> SessionStore::validateRestoredSession(QPointer<SessionStore> self, LumoraSession restored)
{
    // A copy, because the store and its member may be destroyed while the request is out.
    const LumoraAuthService auth = self->m_authService;
    const auto checked = co_await auth.validate(restored.accessToken);
    // A verdict on a session that is no longer current says nothing about the current one.
    if (!self || !self->sameAccountIsCurrent(restored.account) || checked)
        co_return;
    // Anything but unauthorized, such as a lost connection, says nothing about the token, so it is
    // neither marked nor renewed here.
    if (checked.error().kind != LumoraAuthError::Kind::unauthorized) {
        self->setErrorMessage(kValidationConnectionFailed);
        co_return;
    }
    // Whichever renewal comes back next, this one or one already under way, judges its outcome
    // knowing that Lumora refused the token.
    self->m_rejectedAccessToken = restored.accessToken;
    if (!hasText(restored.refreshToken)) {
        self->setErrorMessage(kValidationExpiredNoRefresh);
        self->markToken(restored.accessToken, Standing::refused);
        co_return;
    }
    const bool refreshed = co_await self->refreshSessionIfNeeded(true);
    // Applies when the session ended while the renewal was out. There is no account key then, so
    // this empties the selection on screen and leaves stored choices alone.
    if (self && !refreshed && !self->m_currentSession)
        self->clearLastUploadSelection();
}

QCoro::Task<> SessionStore::startupRefresh(QPointer<SessionStore> self)
{
    if (!self)
        co_return;
    co_await self->refreshSessionIfNeeded(true);
    if (!self)
        co_return;
    // After the renewal, so that the profile is asked for with the newest token.
    co_await self->refreshActiveProfile();
}

// Writes the session under two keys: the fixed one that restoreSession() reads at start, and the
// account's own one that switchToSavedAccount() reads. The account is registered last.
void SessionStore::saveSession(const LumoraSession &session)
{
    const QByteArray bytes = session.encode();
    auto saved = m_keychain.saveDataThisDeviceOnly(bytes, sessionKeychainKey);
    // An account the registry cannot take gets no item of its own, which nothing would ever remove.
    if (saved && canRegister(session))
        saved = m_keychain.saveDataThisDeviceOnly(bytes, stableAccountKey(session.account));
    // After a failed write the registry is left alone, so a new account is not listed without an
    // item of its own to switch to.
    if (!saved) {
        setErrorMessage(kSaveFailedPrefix + saved.error().description());
        return;
    }
    registerSavedAccount(session);
}

// Applies a late reply to the stored session of an account that is no longer the active one. It
// works on what the keyring holds now, not on the session the request began with, so `update` can
// keep the parts the reply does not concern.
void SessionStore::saveInactiveAccountSession(const LumoraAccount &captured,
                                              const std::function<LumoraSession(const LumoraSession &)> &update)
{
    const QString key = stableAccountKey(captured);
    // An account removed while the request was out is no longer listed; writing then would bring
    // back a keyring item that its removal deleted.
    const bool saved = std::any_of(m_savedAccounts.cbegin(), m_savedAccounts.cend(),
                                   [&](const SavedLumoraLogin &login) { return login.sessionKeychainKey() == key; });
    if (!saved)
        return;
    const auto bytes = m_keychain.readData(key, false);
    const auto stored = bytes ? LumoraSession::decode(*bytes) : std::nullopt;
    // The local ID must match too, because an account removed and added again can have the same
    // key but a new ID.
    if (!stored || stored->account.id != captured.id)
        return;
    const auto written = m_keychain.saveDataThisDeviceOnly(update(*stored).encode(), key);
    if (!written)
        setErrorMessage(kSaveFailedPrefix + written.error().description());
}

// Compares the local ID and not the token, so a session whose token was renewed meanwhile still
// counts as the same account.
bool SessionStore::sameAccountIsCurrent(const LumoraAccount &account) const
{
    return m_currentSession && m_currentSession->account.id == account.id;
}

void SessionStore::markToken(const QString &token, Standing standing, const QString &detail)
{
    // A verdict that arrives after the token was replaced is dropped, message included.
    if (!m_currentSession || m_currentSession->accessToken != token)
        return;
    const bool marked = m_tokenMark && m_tokenMark->token == token;
    if (standing == Standing::renewalUnanswered) {
        // A renewal without a verdict leaves a refusal as it stands.
        if (marked && m_tokenMark->standing == Standing::refused)
            return;
        setErrorMessage(kRenewalUnanswered + detail);
    } else if (!m_errorMessage || m_errorMessage->startsWith(kRenewalUnanswered)) {
        // A text that says more (the refresh token refused, no refresh token) stays.
        setErrorMessage(kSessionRefused);
    }
    // The text above may have changed and announced itself even when the standing is the same;
    // from here on only a new mark is announced.
    if (marked && m_tokenMark->standing == standing)
        return;
    m_tokenMark = TokenMark{token, standing};
    markChanged();
}

// Lifts the mark from `token` after Lumora accepted it. A text about something else, such as a
// failed keyring write, stays on screen; without a mark for this token nothing is touched.
void SessionStore::tokenAccepted(const QString &token)
{
    if (!m_tokenMark || m_tokenMark->token != token)
        return;
    m_tokenMark.reset();
    // What was said of the session's token is no longer so.
    if (m_errorMessage
        && (*m_errorMessage == kSessionRefused || *m_errorMessage == kRefreshRejected
            || *m_errorMessage == kValidationConnectionFailed || m_errorMessage->startsWith(kRenewalUnanswered)))
        setErrorMessage(std::nullopt);
    markChanged();
}

void SessionStore::forgetTokenMarks()
{
    m_rejectedAccessToken.reset();
    if (!m_tokenMark)
        return;
    m_tokenMark.reset();
    markChanged();
}

bool SessionStore::currentTokenIsUnusable(const LumoraSession &session) const
{
    // Wider than the expiry: a token with an hour left counts as unusable once Lumora refused it
    // or a mark names it. An empty m_rejectedAccessToken equals no token.
    return session.isExpired() || m_rejectedAccessToken == session.accessToken
           || (m_tokenMark && m_tokenMark->token == session.accessToken);
}

// ------------------------------------------------------------------ refresh

void SessionStore::startSessionMaintenance()
{
    // A loop already running is cancelled first, so two loops do not check the same session.
    if (m_sessionMaintenanceTask)
        m_sessionMaintenanceTask->cancel();
    m_sessionMaintenanceTask = CancellationToken();
    sessionMaintenanceLoop(QPointer<SessionStore>(this), *m_sessionMaintenanceTask);
}

QCoro::Task<> SessionStore::sessionMaintenanceLoop(QPointer<SessionStore> self, CancellationToken token)
{
    // Sleeps before its first check; the renewal at start is startupRefresh()'s part.
    while (!token.isCancelled()) {
        // Awaited outside the condition: GCC 12 destroys this frame early for a co_await in an if.
        const bool slept = co_await Clock::current().sleep(30s, token);
        if (!slept)
            co_return;
        // Checked again after the sleep, during which the store may have been destroyed.
        if (token.isCancelled() || !self)
            co_return;
        // Not forced, so a round sends a request only when the token is in its refresh window or
        // carries a mark.
        co_await self->refreshSessionIfNeeded(false);
    }
}

// Renews the session's token when `force` is set, the refresh window is reached or the token is
// marked. True means that the session may go on being used, not that a new token arrived: it is
// also the answer when nothing was due or another renewal is already out.
QCoro::Task<bool> SessionStore::refreshSessionIfNeeded(bool force)
{
    QPointer<SessionStore> self(this);
    if (!m_currentSession)
        co_return false;
    // A copy, because the member can be replaced during the wait below.
    const LumoraSession session = *m_currentSession;
    // A token Lumora refused, or whose renewal got no verdict, is due whatever its stated expiry.
    const Standing standing = sessionStanding();
    if (!force && !session.shouldRefresh() && standing == Standing::usable)
        co_return true;

    if (!hasText(session.refreshToken)) {
        // An unexpired token without a refresh token needs no message, since it still serves.
        if (session.isExpired())
            setErrorMessage(kExpiredWithoutRefresh);
        // Lumora refused it, and nothing can renew it.
        const bool rejected = m_rejectedAccessToken == session.accessToken;
        if (rejected)
            markToken(session.accessToken, Standing::refused);
        // Without a refresh token the session is usable only while its token is unexpired, not
        // refused and unmarked. `standing` was read before the mark above, so the refusal is
        // tested separately.
        co_return !session.isExpired() && !rejected && standing == Standing::usable;
    }
    // Returns at once without waiting for the renewal under way. A caller that needs its outcome
    // waits for refreshEnded, as renewedAccessToken() does.
    if (m_isRefreshingSession)
        co_return true;

    // Set before the first wait, so that no second call can send the same refresh token.
    m_isRefreshingSession = true;
    QCoro::Task<bool> renewing = renewSession(session);
    const bool usable = co_await std::move(renewing);
    if (!self)
        co_return false;
    // Cleared before the signal, because those waiting for refreshEnded test the flag again when
    // they wake.
    m_isRefreshingSession = false;
    Q_EMIT refreshEnded();
    co_return usable;
}

// Exchanges the refresh token for new tokens and stores them with the account they belong to. The
// caller has made sure that `session` has a refresh token, which is dereferenced unchecked. False
// means that the exchange failed, that Lumora refused the new token, or that the store is gone.
QCoro::Task<bool> SessionStore::renewSession(LumoraSession session)
{
    QPointer<SessionStore> self(this);
    const LumoraAuthService auth = m_authService;
    const auto result = co_await auth.refresh(*session.refreshToken);
    if (!self)
        co_return false;

    // The user may have switched or signed out during the request. From here this decides between
    // the session in memory and the account's stored one.
    const bool stillCurrent = sameAccountIsCurrent(session.account);
    if (!result) {
        // Unauthorized is a verdict on the refresh token; any other error leaves open whether it
        // is still good.
        const bool refused = result.error().kind == LumoraAuthError::Kind::unauthorized;
        if (stillCurrent && refused)
            setErrorMessage(kRefreshRejected);
        // A token still in its lifetime that Lumora has not refused serves on; the loop tries again.
        if (currentTokenIsUnusable(session))
            markToken(session.accessToken, refused ? Standing::refused : Standing::renewalUnanswered,
                      result.error().description());
        co_return false;
    }
    const AuthTokens &tokens = result.value();
    const QDateTime expiresAt = expiryAfter(tokens.expiresIn.value_or(kDefaultLifetime));
    if (!stillCurrent) {
        // The active session belongs to someone else now, so the tokens go to this account's own
        // keyring item. The stored account data is kept, as it may be newer than the copy taken at
        // the start.
        saveInactiveAccountSession(session.account, [&](const LumoraSession &stored) {
            return LumoraSession{stored.account, tokens.accessToken, tokens.refreshToken, expiresAt};
        });
        co_return true;
    }
    // A mark on the old token passes to the new one until Lumora has accepted that. For example, a
    // refused token is renewed, and the new one starts out as refused too.
    const Standing carried = m_tokenMark && m_tokenMark->token == session.accessToken ? m_tokenMark->standing
                                                                                      : Standing::usable;
    // The account as it is now: a profile refresh may have completed meanwhile.
    const LumoraSession renewed{m_currentSession->account, tokens.accessToken, tokens.refreshToken, expiresAt};
    // Set before the session is published, so a receiver of sessionChanged that asks for the
    // standing does not briefly see usable.
    if (carried != Standing::usable)
        m_tokenMark = TokenMark{tokens.accessToken, carried};
    // The renewal went through: what was said of it is no longer so.
    if (m_errorMessage && (*m_errorMessage == kRefreshRejected || m_errorMessage->startsWith(kRenewalUnanswered)))
        setErrorMessage(std::nullopt);
    setCurrentSession(renewed);
    saveSession(renewed);
    // An unmarked token needs no proof, which spares ordinary renewals a second request.
    if (carried == Standing::usable)
        co_return true;

    // A renewal that brings a token does not show that Lumora takes it: Lumora may refuse every
    // token it issues. The mark goes only once a call made with it is accepted.
    const QString fresh = tokens.accessToken;
    const auto checked = co_await auth.validate(fresh);
    if (!self)
        co_return false;
    if (checked) {
        tokenAccepted(fresh);
        co_return true;
    }
    if (checked.error().kind == LumoraAuthError::Kind::unauthorized) {
        // Remembered so that the next renewal judges its own failure knowing of this refusal.
        m_rejectedAccessToken = fresh;
        markToken(fresh, Standing::refused);
        co_return false;
    }
    // No verdict on the new token: the mark makes the maintenance loop try again, and the result
    // is true because the token was not refused.
    markToken(fresh, Standing::renewalUnanswered, checked.error().description());
    co_return true;
}

// For a caller whose request was turned down with the token `rejected`: gives a different token to
// repeat it with, or none. Several callers may wait here together, and the flag is tested again
// after each signal because the first to wake may have started another renewal.
QCoro::Task<std::optional<QString>> SessionStore::renewedAccessToken(QString rejected)
{
    QPointer<SessionStore> self(this);
    // One refresh request at a time: a refusal met while one is out waits for its token.
    while (self && self->m_isRefreshingSession)
        co_await nextSignal(self.data(), &SessionStore::refreshEnded);
    if (!self || !self->m_currentSession)
        co_return std::nullopt;
    // Copies: co_return of an lvalue would move the session's own token out.
    const QString current = self->m_currentSession->accessToken;
    // Someone else renewed in the meantime. If two requests fail with the same token, the first
    // renews it and the second receives the new one here without a request of its own.
    if (current != rejected)
        co_return current;
    // The renewal judges its outcome knowing that Lumora refused this token.
    self->m_rejectedAccessToken = rejected;
    QCoro::Task<bool> refreshing = self->refreshSessionIfNeeded(true);
    const bool renewed = co_await std::move(refreshing);
    if (!self)
        co_return std::nullopt;
    // A true result alone is not enough, since refreshSessionIfNeeded() can give it without
    // replacing the token; handing back `rejected` would only repeat the refusal.
    if (!renewed || !self->m_currentSession || self->m_currentSession->accessToken == rejected)
        co_return std::nullopt;
    const QString fresh = self->m_currentSession->accessToken;
    co_return fresh;
}

void SessionStore::renewedTokenRefused(const QString &token)
{
    // If the session already has another token, the refusal is out of date and must not mark the
    // new one.
    if (!m_currentSession || m_currentSession->accessToken != token)
        return;
    m_rejectedAccessToken = token;
    // With the mark set, sessionStanding() is no longer usable, so the maintenance loop renews the
    // token even though its expiry may be far off.
    markToken(token, Standing::refused);
}

QCoro::Task<> SessionStore::refreshActiveProfile()
{
    QPointer<SessionStore> self(this);
    if (!m_currentSession)
        co_return;
    // A copy in the coroutine's frame, so the reference `old` stays valid through the wait even
    // when the session is replaced.
    const LumoraSession session = *m_currentSession;
    const LumoraAccount &old = session.account;
    // Negative for an expired token.
    const double secondsLeft = double(now().msecsTo(session.expiresAt)) / 1000.0;
    LoginResult input(AuthTokens{session.accessToken, session.refreshToken, secondsLeft}, false, old.name, old.email,
                      old.name, old.remoteID, old.creatorID, old.currencyID, old.avatarURL);

    const LumoraAuthService auth = m_authService;
    const LoginResult found = co_await auth.hydrateAccountProfile(std::move(input), session.accessToken, old.name);
    if (!self)
        co_return;
    // An unchanged profile ends here, without a signal or a keyring write.
    if (found.username == old.name && found.email == old.email && found.currencyID == old.currencyID
        && found.accountID == old.remoteID && found.creatorID == old.creatorID && found.avatarURL == old.avatarURL)
        co_return;

    LumoraAccount updated = old;
    // From here on a field missing from the answer keeps its old value, so a partial profile does
    // not erase what is known.
    updated.remoteID = found.accountID ? found.accountID : old.remoteID;
    updated.creatorID = found.creatorID ? found.creatorID : old.creatorID;
    updated.name = found.username.isEmpty() ? old.name : found.username;
    updated.email = found.email.isEmpty() ? old.email : found.email;
    updated.requiresMFA = false;
    updated.currencyID = found.currencyID ? found.currencyID : old.currencyID;
    updated.avatarURL = found.avatarURL ? found.avatarURL : old.avatarURL;

    // The account was left during the request. Only its profile is updated in the keyring, and the
    // tokens stored there are kept because a renewal may have replaced those sent with this
    // request.
    if (!sameAccountIsCurrent(old)) {
        saveInactiveAccountSession(old, [&](const LumoraSession &stored) {
            return LumoraSession{updated, stored.accessToken, stored.refreshToken, stored.expiresAt};
        });
        co_return;
    }
    // The tokens as they are now: a refresh may have completed meanwhile.
    const LumoraSession republished{updated, m_currentSession->accessToken, m_currentSession->refreshToken,
                                    m_currentSession->expiresAt};
    setCurrentSession(republished);
    saveSession(republished);
}

// Reads the seconds left from the `exp` claim in a token's payload, or gives none when the token
// is not in that form. With `exp` 600 seconds ahead it gives 600, and a moment already past gives
// 0.
std::optional<double> SessionStore::jwtLifetime(const QString &token)
{
    // Empty parts are skipped, so a token with an empty signature yields two pieces and is turned
    // away.
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QString payload = pieces.at(1);
    // A JWT uses the URL-safe alphabet without padding. The letters are mapped back and "=" is
    // added up to a multiple of four: 10 characters become 12.
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload.append(QLatin1Char('='));
    // Stops at a character outside the alphabet; the lenient decoder would skip it and give
    // altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto value = json::parse(*decoded);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonValue exp = value->toObject().value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return std::nullopt;
    const double secondsNow = double(now().toMSecsSinceEpoch()) / 1000.0;
    return std::max(0.0, exp.toDouble() - secondsNow);
}

// ------------------------------------------------------------------ sign-in

QCoro::Task<> SessionStore::loginWithCapturedAccessToken(QString accessToken, QString identifier,
                                                         std::optional<QString> refreshToken,
                                                         std::optional<double> expiresIn)
{
    QPointer<SessionStore> self(this);
    const QString token = accessToken.trimmed();
    if (token.isEmpty()) {
        setErrorMessage(kEmptyToken);
        co_return;
    }
    // Taken before the waits, because the refresh token of the session being replaced may be
    // needed further down.
    const std::optional<LumoraSession> previous = m_currentSession;
    setLoading(true);
    setErrorMessage(std::nullopt);
    setRequiresMFA(false);
    setPendingIdentifier(QString());

    const LumoraAuthService auth = m_authService;
    // The token is proven before anything is replaced, so a refused one leaves the present session
    // as it was.
    const auto checked = co_await auth.validate(token);
    if (!self)
        co_return;
    if (!checked) {
        setErrorMessage(checked.error().description());
        setLoading(false);
        co_return;
    }

    // Stands in for the name until the profile is known.
    const QString placeholder = QStringLiteral("Lumora");
    LoginResult input(AuthTokens{token, refreshToken, expiresIn}, false, placeholder, QString(), placeholder);
    const LoginResult found = co_await auth.hydrateAccountProfile(std::move(input), token,
                                                                  identifier.isEmpty() ? placeholder : identifier);
    if (!self)
        co_return;

    const std::optional<double> foundExpiresIn = found.tokens ? found.tokens->expiresIn : std::nullopt;
    // The caller's lifetime wins, then the one that came with the profile, then the expiry inside
    // the token, and last 3600 seconds.
    const double lifetime = expiresIn ? *expiresIn
                            : foundExpiresIn ? *foundExpiresIn
                                             : jwtLifetime(token).value_or(kDefaultLifetime);

    std::optional<QString> refresh = trimmedNonEmpty(refreshToken);
    if (!refresh && found.tokens)
        refresh = trimmedNonEmpty(found.tokens->refreshToken);
    // Signing in again may bring only an access token. The earlier refresh token is carried over
    // when the account is shown to be the same, because paired with another account's token it
    // would later renew the wrong session.
    if (!refresh && previous) {
        const LumoraAccount &prev = previous->account;
        const auto folded = [](const QString &text) { return text.trimmed().toLower(); };
        const QString foundID = found.accountID.value_or(QString()).trimmed();
        const QString foundEmail = folded(found.email);
        const QString typed = folded(identifier);
        // One match suffices: remote ID, e-mail, or what was typed against the old e-mail or name.
        // Empty values are excluded, otherwise two accounts that both lack an ID would count as
        // one.
        const bool sameAccount = (!foundID.isEmpty() && foundID == prev.remoteID.value_or(QString()).trimmed())
                                 || (!foundEmail.isEmpty() && foundEmail == folded(prev.email))
                                 || (!typed.isEmpty() && (typed == folded(prev.email) || typed == folded(prev.name)));
        if (sameAccount)
            refresh = previous->refreshToken;
    }

    const QString name = (found.username.isEmpty() ? identifier : found.username).trimmed();
    const QString email = (found.email.isEmpty() ? identifier : found.email).trimmed();
    establishSession(found, token, refresh, lifetime, name, email);
    setLoading(false);
}

QCoro::Task<> SessionStore::login(QString identifier, QString password)
{
    QPointer<SessionStore> self(this);
    // Only the identifier is trimmed; spaces in the password are sent as typed.
    const QString trimmedIdentifier = identifier.trimmed();
    if (trimmedIdentifier.isEmpty() || password.isEmpty()) {
        setErrorMessage(kMissingCredentials);
        co_return;
    }
    setLoading(true);
    setErrorMessage(std::nullopt);
    setRequiresMFA(false);
    setPendingIdentifier(QString());

    const LumoraAuthService auth = m_authService;
    const auto result = co_await auth.login(trimmedIdentifier, password);
    if (!self)
        co_return;
    // The need for a code can arrive as an error or as a flag in a successful answer, and both
    // lead here.
    const auto awaitCode = [&] {
        setPendingIdentifier(trimmedIdentifier);
        setRequiresMFA(true);
    };
    if (!result) {
        if (result.error().kind == LumoraAuthError::Kind::mfaRequired)
            awaitCode();
        else
            setErrorMessage(result.error().description());
    } else if (result->requiresMFA) {
        awaitCode();
    } else if (result->tokens) {
        const AuthTokens &tokens = *result->tokens;
        // The reply's lifetime first, then the token's own expiry, then 3600 seconds.
        const double lifetime = tokens.expiresIn ? *tokens.expiresIn
                                                 : jwtLifetime(tokens.accessToken).value_or(kDefaultLifetime);
        const QString email = result->email.isEmpty() ? trimmedIdentifier : result->email.trimmed();
        establishSession(*result, tokens.accessToken, tokens.refreshToken, lifetime, result->username.trimmed(), email);
    } else {
        // A successful answer with neither tokens nor a request for a code cannot be used.
        setErrorMessage(LumoraAuthError::invalidResponse().description());
    }
    setLoading(false);
}

// Common end of both sign-ins: it finds or creates the local account, makes the session current,
// stores it and brings back the account's upload choice. `lifetime` is in seconds and is clamped
// by expiryAfter().
void SessionStore::establishSession(const LoginResult &result, const QString &accessToken,
                                   std::optional<QString> refreshToken, double lifetime, const QString &name,
                                   const QString &email)
{
    // The previous account's choice leaves the screens but stays with that account.
    publishLastUploadSelection(std::nullopt, std::nullopt);

    const QString matchKey = email.toLower();
    const QString remoteID = result.accountID.value_or(QString());
    QUuid localID;
    // A known account keeps its local ID, matched by e-mail without regard to case or by remote
    // ID. Late replies and the account list compare this ID, so a new one would make the same
    // account look like a stranger.
    for (const SavedLumoraLogin &login : std::as_const(m_savedAccounts)) {
        if ((!matchKey.isEmpty() && login.email.toLower() == matchKey)
            || (!remoteID.isEmpty() && login.identifier == remoteID)) {
            localID = login.id;
            break;
        }
    }
    if (localID.isNull())
        localID = QUuid::createUuid();

    LumoraAccount account;
    account.id = localID;
    account.remoteID = result.accountID;
    // Without a creator ID the account ID takes its place.
    account.creatorID = result.creatorID ? result.creatorID : result.accountID;
    account.name = name.isEmpty() ? QStringLiteral("Unknown") : name;
    account.email = email;
    account.apiURL = m_authService.baseURL().toString();
    account.requiresMFA = false;
    account.currencyID = result.currencyID;
    account.avatarURL = result.avatarURL;

    const LumoraSession session{account, accessToken, std::move(refreshToken), expiryAfter(lifetime)};
    // Lumora has just accepted this token.
    forgetTokenMarks();
    setCurrentSession(session);
    // With a full list the sign-in still holds: saveSession() writes just the active item, and
    // registerSavedAccount() shows the limit text.
    saveSession(session);
    // Signing in again brings the account's own Canopy and price back, as a switch to it does.
    migrateLastUploadSelectionFromUserDefaults();
    restoreLastUploadSelection();
}

void SessionStore::verifyMFA(const QString &)
{
    setErrorMessage(kUseOfficialLoginForMFA);
}

void SessionStore::backToLogin()
{
    setRequiresMFA(false);
    setPendingIdentifier(QString());
    setErrorMessage(std::nullopt);
}

// ------------------------------------------------------------------ saved accounts

int SessionStore::matchingSavedAccount(const SavedLumoraLogin &candidate) const
{
    // Gives the first record that shares the e-mail, ignoring case, or the identifier, or -1.
    // Empty fields do not count as equal, otherwise accounts without an identifier would merge
    // into one.
    for (int i = 0; i < m_savedAccounts.size(); ++i) {
        const SavedLumoraLogin &saved = m_savedAccounts.at(i);
        const bool sameEmail = !saved.email.isEmpty() && !candidate.email.isEmpty()
                               && saved.email.compare(candidate.email, Qt::CaseInsensitive) == 0;
        const bool sameIdentifier = !saved.identifier.isEmpty() && !candidate.identifier.isEmpty()
                                    && saved.identifier == candidate.identifier;
        if (sameEmail || sameIdentifier)
            return i;
    }
    return -1;
}

bool SessionStore::canRegister(const LumoraSession &session) const
{
    // A known account fits even into a full list, because it replaces its own record.
    // registerSavedAccount() decides by the same two tests, and they have to stay in step.
    return matchingSavedAccount(candidateFor(session.account)) >= 0
           || m_savedAccounts.size() < maximumSavedLumoraAccounts;
}

void SessionStore::registerSavedAccount(const LumoraSession &session)
{
    const SavedLumoraLogin candidate = candidateFor(session.account);
    const int match = matchingSavedAccount(candidate);
    QList<SavedLumoraLogin> accounts = m_savedAccounts;
    if (match >= 0) {
        // Keeps the record's local ID and its place in the list, and takes the other fields from
        // the session.
        accounts[match] = SavedLumoraLogin{accounts.at(match).id, candidate.identifier, candidate.username, candidate.email};
    } else if (accounts.size() >= maximumSavedLumoraAccounts) {
        setErrorMessage(kAccountLimit);
        return;
    } else {
        accounts.append(candidate);
    }
    setSavedAccounts(std::move(accounts));
    persistSavedAccounts();
}

void SessionStore::persistSavedAccounts()
{
    QJsonArray array;
    for (const SavedLumoraLogin &login : std::as_const(m_savedAccounts))
        array.append(login.toJson());
    // Replaces the whole stored list, so m_savedAccounts has to be complete by now.
    SessionSettings::savedAccounts.set(json::compact(array));
}

// Makes a saved account the active one. The switching ID and the loading flag are set until the
// end, so that another switch or the removal of the active account is declined meanwhile; each
// exit after that with the store still alive clears both.
QCoro::Task<> SessionStore::switchToSavedAccount(SavedLumoraLogin login)
{
    QPointer<SessionStore> self(this);
    if (m_switchingAccountID || m_isLoading || (m_currentSession && m_currentSession->account.id == login.id))
        co_return;
    setSwitchingAccountID(login.id);
    setLoading(true);
    setErrorMessage(std::nullopt);

    // Writes the session being left to its own item, so that switching back finds its latest
    // tokens.
    if (m_currentSession)
        saveSession(*m_currentSession);

    // Interaction is allowed, unlike at start: the user asked for this account and can answer an
    // unlock prompt.
    const auto bytes = m_keychain.readData(login.sessionKeychainKey(), true);
    const auto session = bytes ? LumoraSession::decode(*bytes) : std::nullopt;
    // Nothing has been replaced yet, so the present session goes on.
    if (!session) {
        setErrorMessage(kSavedTokenMissing);
        setSwitchingAccountID(std::nullopt);
        setLoading(false);
        co_return;
    }
    setCurrentSession(session);
    migrateLastUploadSelectionFromUserDefaults();
    restoreLastUploadSelection();
    // Also fills the fixed key, so that the next start restores this account.
    saveSession(*session);

    if (session->shouldRefresh()) {
        const bool refreshed = co_await refreshSessionIfNeeded(true);
        if (!self)
            co_return;
        // The switch itself stands; this text replaces the one the failed renewal set.
        if (!refreshed)
            setErrorMessage(kSwitchedButNotRefreshed);
    }
    co_await refreshActiveProfile();
    if (!self)
        co_return;
    setSwitchingAccountID(std::nullopt);
    setLoading(false);
}

QCoro::Task<> SessionStore::removeSavedAccount(SavedLumoraLogin login)
{
    // Removing the active account also ends its session and picks a successor, so it has its own
    // path.
    if (m_currentSession && m_currentSession->account.id == login.id) {
        co_await removeActiveAccountAndActivateNext(login.id);
        co_return;
    }
    // The active session is not touched on this path, just the saved account's keyring item,
    // upload choice and list entry.
    m_keychain.remove(login.sessionKeychainKey());
    // An account removed from this computer takes its upload choice along.
    TrovaraLargeDataStore::remove(lastUploadSelectionKeyPrefix +
                                  uploadSelectionAccountKey(login.identifier, login.email, login.id));
    QList<SavedLumoraLogin> accounts = m_savedAccounts;
    accounts.removeIf([&](const SavedLumoraLogin &saved) { return saved.id == login.id; });
    setSavedAccounts(std::move(accounts));
    persistSavedAccounts();
}

QCoro::Task<> SessionStore::removeActiveAccountAndActivateNext(QUuid activeAccountID)
{
    // switchToSavedAccount() declines while either flag is set. Going on would remove the account
    // and then fail to activate the next one.
    if (m_isLoading || m_switchingAccountID)
        co_return;
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_savedAccounts.size() && position < 0; ++i) {
        if (m_savedAccounts.at(i).id == activeAccountID)
            position = i;
    }
    std::optional<SavedLumoraLogin> next;
    // The successor is the next account in the list, or the first one after the end. From A, B, C,
    // removing B gives C and removing C gives A; a single account has no successor.
    const qsizetype from = position < 0 || position == m_savedAccounts.size() - 1 ? 0 : position + 1;
    for (qsizetype i = from; i < m_savedAccounts.size() && !next; ++i) {
        if (m_savedAccounts.at(i).id != activeAccountID)
            next = m_savedAccounts.at(i);
    }

    // Has to run while the session is still set, because the key of the stored choice is derived
    // from it.
    clearLastUploadSelection();
    // Emptied before the switch below, which would otherwise save the removed account's session
    // and register it again.
    setCurrentSession(std::nullopt);
    setErrorMessage(std::nullopt);
    setRequiresMFA(false);
    setPendingIdentifier(QString());
    m_keychain.remove(sessionKeychainKey);
    // Looks up the keyring key in the list, so it has to come before the record is taken out.
    if (position >= 0)
        m_keychain.remove(m_savedAccounts.at(position).sessionKeychainKey());
    QList<SavedLumoraLogin> accounts = m_savedAccounts;
    accounts.removeIf([&](const SavedLumoraLogin &saved) { return saved.id == activeAccountID; });
    setSavedAccounts(std::move(accounts));
    persistSavedAccounts();

    // Receivers of the signals above may have changed the list, so the successor is looked up once
    // more.
    const bool nextStillSaved = next && std::any_of(m_savedAccounts.cbegin(), m_savedAccounts.cend(),
                                                    [&](const SavedLumoraLogin &saved) { return saved.id == next->id; });
    if (nextStillSaved)
        co_await switchToSavedAccount(*next);
    else
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
}

QCoro::Task<> SessionStore::logoutActiveAccountAndSwitchToNext()
{
    if (m_isLoading || m_switchingAccountID)
        co_return;
    // With no session there is nothing to remove, and the login is opened directly.
    if (m_currentSession)
        co_await removeActiveAccountAndActivateNext(m_currentSession->account.id);
    else
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
}

void SessionStore::logout()
{
    // The account stays saved, and its choice with it for its next sign-in; only the screens forget it.
    publishLastUploadSelection(std::nullopt, std::nullopt);
    // What was learned about the old token has no use once the session is gone.
    forgetTokenMarks();
    setCurrentSession(std::nullopt);
    setErrorMessage(std::nullopt);
    setRequiresMFA(false);
    setPendingIdentifier(QString());
    // Deletes the active copy alone, so the next start restores nothing. The account's own item
    // remains, and switchToSavedAccount() can still bring the session back.
    m_keychain.remove(sessionKeychainKey);
    NotificationHub::shared().post(Notifications::showLogin);
}

// ------------------------------------------------------------------ last upload selection

std::optional<QString> SessionStore::uploadSelectionAccountKey() const
{
    if (!m_currentSession)
        return std::nullopt;
    const LumoraAccount &account = m_currentSession->account;
    return uploadSelectionAccountKey(account.remoteID.value_or(QString()), account.email, account.id);
}

// Prefers the remote ID, then the e-mail, then the local ID. The active session and a saved record
// both use it, so removing an account finds the choice stored while it was active. Unlike in
// accountSessionKey(), the e-mail keeps its letter case.
QString SessionStore::uploadSelectionAccountKey(const QString &remoteID, const QString &email, const QUuid &localID)
{
    if (const QString remote = remoteID.trimmed(); !remote.isEmpty())
        return remote;
    if (const QString trimmedEmail = email.trimmed(); !trimmedEmail.isEmpty())
        return trimmedEmail;
    return json::uuidText(localID);
}

void SessionStore::saveLastUploadSelection(std::optional<Canopy> tree, std::optional<qint64> price)
{
    // Shown first, so the selection takes effect on the screens even without a session, when there
    // is no account to store it for.
    publishLastUploadSelection(tree, price);
    const auto accountKey = uploadSelectionAccountKey();
    if (!accountKey)
        return;
    json::ObjectWriter writer;
    // A missing tree is left out of the record, so the restore treats it as not chosen and not as
    // damaged.
    if (tree)
        writer.set(QStringLiteral("tree"), QJsonValue(tree->toJson()));
    writer.setOptional(QStringLiteral("price"), price);
    TrovaraLargeDataStore::set(json::compact(writer.object()), lastUploadSelectionKeyPrefix + *accountKey);
}

// Loads the active account's stored choice. Each way out publishes something, if only an empty
// selection, so the choice of the account before does not stay on screen.
void SessionStore::restoreLastUploadSelection()
{
    const auto accountKey = uploadSelectionAccountKey();
    if (!accountKey) {
        publishLastUploadSelection(std::nullopt, std::nullopt);
        return;
    }
    const QString key = lastUploadSelectionKeyPrefix + *accountKey;
    const auto data = TrovaraLargeDataStore::data(key);
    if (!data) {
        publishLastUploadSelection(std::nullopt, std::nullopt);
        return;
    }
    const auto value = json::parse(*data);
    std::optional<Canopy> tree;
    std::optional<qint64> price;
    // Collects the outcome of all the steps: a record that is no object, a tree that does not
    // parse or a failed read rejects the price and the tree together.
    bool decoded = value && value->isObject();
    if (decoded) {
        json::ObjectReader reader(value->toObject());
        if (const auto object = reader.optObject(QStringLiteral("tree"))) {
            tree = Canopy::fromJson(*object);
            decoded = tree.has_value();
        }
        price = reader.optInteger(QStringLiteral("price"));
        decoded = decoded && reader.ok();
    }
    if (!decoded) {
        // An unreadable record would fail at each restore, so it is deleted.
        TrovaraLargeDataStore::remove(key);
        publishLastUploadSelection(std::nullopt, std::nullopt);
        return;
    }
    publishLastUploadSelection(tree, price);
}

void SessionStore::migrateLastUploadSelectionFromUserDefaults()
{
    // The key depends on the active account, so without a session nothing is migrated.
    if (const auto accountKey = uploadSelectionAccountKey())
        TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(lastUploadSelectionKeyPrefix + *accountKey);
}

void SessionStore::clearLastUploadSelection()
{
    // Deletes the stored choice as well as the shown one. It has to run while the account is still
    // current; afterwards only the screens are cleared.
    if (const auto accountKey = uploadSelectionAccountKey())
        TrovaraLargeDataStore::remove(lastUploadSelectionKeyPrefix + *accountKey);
    publishLastUploadSelection(std::nullopt, std::nullopt);
}

} // namespace trovara
