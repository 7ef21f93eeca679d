#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/http_client.h"
#include "core/common/result.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_price_cache.h"
#include "core/lumora/lumora_reply_caps.h"
#include "core/lumora/lumora_upload_error.h"
#include "core/lumora/media_options.h"
#include "core/lumora/sent_registration.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// What one successful upload created.
struct LumoraUploadResult
{
    QString photoID;
    std::optional<QString> creationID;
    std::optional<QString> fileID;
    std::optional<QString> remoteURL;
    qint64 uploadedBytes = 0;
    double storageTransferDuration = 0.001;
    std::optional<QString> thumbnailURL;
    std::optional<QString> videoURL;

    bool operator==(const LumoraUploadResult &) const = default;
};

// The file as both upload paths hand it on, held in memory.
struct PreparedMedia
{
    QByteArray data;
    int width = 0;
    int height = 0;
    QString signature;
    QString fileName;
    QString contentType;
    QString extension;
    int durationMilliseconds = 0;
};

// The photo as the marketplace receives it.
struct PreparedJPEG
{
    QByteArray data;
    int width = 0;
    int height = 0;
    QString signature;
    QString fileName;
};

// A presigned storage address with the key and signature registration names.
struct UploadLink
{
    QUrl uploadURL;
    QString uploadKey;
    std::optional<QString> signature;
    // Lumora's clock as the link's reply stated it: its registration's creation is newer.
    std::optional<LumoraClockReading> lumoraClock;
};

// The account currency as its own profile gives it.
struct LumoraCurrencyInfo
{
    QString id;
    QString code;
    QString name;

    bool operator==(const LumoraCurrencyInfo &) const = default;
};

// A fraction 0...1 and a short Indonesian step text. Called on the thread that started the upload.
using UploadProgressHandler = std::function<void(double, QString)>;

// Asked when Lumora answers 401 to a call made with `rejected`: the token to make that call with
// once more, or none when the session cannot be renewed.
using AccessTokenRenewal = std::function<QCoro::Task<std::optional<QString>>(QString rejected)>;

// Everything one upload is given besides its progress handler.
struct LumoraUploadArguments
{
    QUrl fileURL;
    Canopy tree;
    qint64 basePrice = 0;
    QString description;
    QString accessToken;
    std::optional<QString> currencyID;
    std::optional<QString> expectedMemberID;
    std::optional<QDateTime> originalDate;
    int maxDimension = 4000;
    int jpegQuality = 82;
    std::optional<QUrl> lutURL;
    std::optional<QByteArray> lutData;
    std::optional<TrovaraCustomLUTSettings> developSettings;
    std::optional<TrovaraWatermarkSettings> watermark;
    QJMediaKind mediaKind = QJMediaKind::photo;
    bool autoRotateVideo = false;
    std::optional<int> videoMaxDimension = 1920;
    // True for an identifier an earlier upload already holds, by any account: the search after a
    // video registration's gateway time-out never takes such a creation for this upload's.
    std::function<bool(const QString &)> isKnownCreation;
    // The program's other registrations of a title whose creations are not known yet: a search for
    // this upload's creation never takes one of that title that may be theirs.
    OtherRegistrations otherRegistrations;
    // An earlier registration of this file whose outcome never came back: the creation list is
    // searched for its creation before anything is uploaded again, and a creation found is this
    // upload's result.
    std::optional<SentRegistration> unsettledRegistration;
    // Waited for before the registration leaves; a registration it refuses is never sent, and the
    // upload fails as cancelled. None sends it at once.
    RegistrationGate beforeRegistration;
    // Told as the registration leaves, when its outcome stays unknown, when it never left, and when
    // the search finds no creation of the earlier one. Called on the thread that started the upload.
    RegistrationEventHandler onRegistration;
    // A call Lumora answers 401 (not carried out) goes once more with the token this gives; a
    // second 401, or no token, fails the upload as `sessionRejected`. None: a 401 stands as it is.
    AccessTokenRenewal renewAccessToken;
    // Told of the token a renewal gave when Lumora refuses that one too: the session it came from
    // cannot be used as it stands. Called on the thread that started the upload.
    std::function<void(const QString &refused)> onRenewedTokenRefused;
};

// The client of Lumora's upload interface. A plain value: copies share the base address and the
// fee cache, which lives as long as any copy. Asynchronous operations keep their own copy of the
// service, so a caller may drop its value while they run. Use on one thread.
class LumoraUploadService
{
public:
    template<typename T>
    using Outcome = Result<T, LumoraUploadError>;

    struct Reply
    {
        QByteArray body;
        int status = 0;
        // Lumora's clock as it answered (its Date header), where it says.
        std::optional<QDateTime> date;
        // When the reply came, by our monotonic clock.
        std::chrono::milliseconds receivedAt{0};

        std::optional<LumoraClockReading> clockReading() const
        {
            return date ? std::optional<LumoraClockReading>(LumoraClockReading{*date, receivedAt}) : std::nullopt;
        }
    };

    // `webOrigin` fills Origin and Referer (the configured web site when empty).
    explicit LumoraUploadService(QUrl baseURL = {}, QString webOrigin = {});

    const QUrl &baseURL() const { return m_baseURL; }

    // Every call's idle time-out in place of the one it asks for (a slow link, a test); zero keeps
    // each call's own.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // One photo or video file to a creation on a Canopy. Cancelling stops at the next network call
    // or between storage attempts; a storage transfer already running finishes its attempt, and a
    // registration once sent is waited for (its time-out bounds it): its reply is the only word on
    // whether the creation exists.
    QCoro::Task<Outcome<LumoraUploadResult>> upload(LumoraUploadArguments arguments, UploadProgressHandler onProgress,
                                                   CancellationToken cancel = CancellationToken::none()) const;

    // The account's currency from its own profile; none when the profile names no currency.
    QCoro::Task<Outcome<std::optional<LumoraCurrencyInfo>>> fetchCurrency(
        QString accessToken, CancellationToken cancel = CancellationToken::none()) const;

    // ---- the frame the upload flows stand on

    // The request as `request` sends it (headers, time-outs).
    HttpRequest makeRequest(const QUrl &url, const QByteArray &method, const std::optional<QByteArray> &body,
                            const QString &accessToken, const QList<QPair<QByteArray, QByteArray>> &extraHeaders,
                            double timeoutInterval) const;
    // One authorised call; the status is returned, not judged. A reply over `maxReplyBytes` fails
    // as an unreadable reply (`invalidResponse`), which no caller sends again. Within an upload
    // whose arguments renew the token, a 401 is answered by one renewal and one more try.
    QCoro::Task<Outcome<Reply>> request(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                        QString accessToken, QList<QPair<QByteArray, QByteArray>> extraHeaders,
                                        double timeoutInterval, CancellationToken cancel = CancellationToken::none(),
                                        qint64 maxReplyBytes = LumoraReplyCaps::reply) const;
    // `request` again after transient statuses and failures, pausing attempt × 0.5 s.
    QCoro::Task<Outcome<Reply>> requestWithTransientRetry(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                                          QString accessToken,
                                                          QList<QPair<QByteArray, QByteArray>> extraHeaders,
                                                          int maxAttempts,
                                                          CancellationToken cancel = CancellationToken::none(),
                                                          qint64 maxReplyBytes = LumoraReplyCaps::reply) const;

    static bool isTransientNetworkFailure(const LumoraUploadError &error);
    static bool isTransientStatus(int status);
    // Depth-first: the keys of an object in list order, then its members; strings as stored.
    static std::optional<QString> findStringValue(const QStringList &keys, const QJsonValue &value);
    static std::optional<QString> safeHTTPMessage(const QByteArray &data);
    static std::optional<QString> safeMessage(const QByteArray &data);
    // What an HTTP status means, for a refusal whose reply says nothing itself (a gateway that gave
    // up says nothing of the request behind it); "Bad Request" for a status without a known name.
    static QString statusReason(int status);

    // ---- upload link and storage transfer

    QCoro::Task<Outcome<UploadLink>> requestUploadLink(int width, int height, qint64 size, QString signature,
                                                       QString fileName, QString fileExtension, QString accessToken,
                                                       CancellationToken cancel = CancellationToken::none()) const;
    // PUT of the bytes to a presigned address; `onProgress` gets the sent fraction every 100 ms and
    // 1.0 once stored.
    QCoro::Task<Outcome<void>> putBinary(QByteArray data, QUrl url, int width, int height, QString contentType,
                                         std::function<void(double)> onProgress,
                                         CancellationToken cancel = CancellationToken::none()) const;
    static std::optional<QString> signedHeaderValue(const QString &name, const QUrl &url,
                                                    const std::optional<QString> &preferredContentType);

    // ---- fee and currency

    QCoro::Task<Outcome<LumoraPriceResult>> preparePrice(qint64 basePrice, QString tagID, QString accessToken,
                                                         std::optional<QString> sessionCurrencyID,
                                                         CancellationToken cancel = CancellationToken::none()) const;
    QCoro::Task<Outcome<QString>> resolveCurrencyID(QJsonObject from, QString accessToken,
                                                    std::optional<QString> sessionCurrencyID,
                                                    CancellationToken cancel = CancellationToken::none()) const;

    static std::optional<QString> findCurrencyID(const QJsonValue &value);
    // As findStringValue, but the string comes back trimmed.
    static std::optional<QString> findCurrencyStringValue(const QStringList &keys, const QJsonValue &value);

    // ---- photo preparation and dates

    // The photo upright, graded, watermarked and encoded, with its MD5 signature. CPU work.
    static Outcome<PreparedJPEG> prepareJPEG(const QUrl &fileURL, int maxDimension, int jpegQuality,
                                             const std::optional<QUrl> &lutURL,
                                             const std::optional<QByteArray> &lutData,
                                             const std::optional<TrovaraCustomLUTSettings> &developSettings,
                                             const std::optional<TrovaraWatermarkSettings> &watermark);
    // The photo graded through a .cube table.
    static Outcome<QImage> applyLUT(const QByteArray &cubeData, const QImage &image);
    // When the photo was taken: EXIF original or digitised date, TIFF date, file creation time.
    static std::optional<QDateTime> captureDate(const QUrl &fileURL);

    static std::optional<QDateTime> exifDate(const QString &text);
    static std::optional<QDateTime> parseEventDate(const std::optional<QString> &text);
    // An HTTP Date header ("Sun, 06 Nov 1994 08:49:37 GMT").
    static std::optional<QDateTime> parseHTTPDate(const QByteArray &text);
    // True for a lasting https address on the marketplace's or Google's media domains; false for
    // presigned, expiring and upload links.
    static bool isStableLumoraMediaURL(const std::optional<QString> &text);
    // The Canopy's location is a JSON object with a non-blank "name".
    static bool hasValidLocation(const Canopy &tree);

private:
    static QCoro::Task<Outcome<LumoraUploadResult>> uploadFlow(LumoraUploadService self, LumoraUploadArguments arguments,
                                                               UploadProgressHandler onProgress,
                                                               CancellationToken cancel);
    static QCoro::Task<Outcome<LumoraUploadResult>> uploadPhoto(LumoraUploadService self, LumoraUploadArguments arguments,
                                                                UploadProgressHandler onProgress,
                                                                CancellationToken cancel);
    // The video branch, entered after the file check (lumora_upload_service_video.cpp).
    static QCoro::Task<Outcome<LumoraUploadResult>> uploadVideo(LumoraUploadService self, LumoraUploadArguments arguments,
                                                                UploadProgressHandler onProgress,
                                                                CancellationToken cancel);
    // Packs, links, stores and registers a prepared video at the fee's selling price.
    static QCoro::Task<Outcome<LumoraUploadResult>> uploadVideoCreation(
        LumoraUploadService self, PreparedMedia prepared, Canopy tree, qint64 basePrice, QString description,
        QString accessToken, QString currencyID, std::optional<QString> expectedMemberID, QDateTime originalDate,
        std::function<bool(const QString &)> isKnownCreation, OtherRegistrations otherRegistrations,
        RegistrationGate beforeRegistration,
        RegistrationEventHandler onRegistration, UploadProgressHandler onProgress, CancellationToken cancel);
    // A registration's reply, and the registration as it last left.
    struct RegistrationReply
    {
        SentRegistration sent;
        Outcome<Reply> reply;
    };
    // Sends a registration once `gate` lets it leave, and again (three times at most, pausing
    // attempt × 0.5 s) while the transport knows it never left: such a failure made nothing. It
    // carries Lumora's time as `lastReply`, Lumora's last reply before it, stated it.
    static QCoro::Task<RegistrationReply> sendRegistration(LumoraUploadService self, QUrl url, QByteArray body,
                                                           QString accessToken,
                                                           QList<QPair<QByteArray, QByteArray>> extraHeaders,
                                                           SentRegistration registration,
                                                           std::optional<LumoraClockReading> lastReply,
                                                           RegistrationGate gate,
                                                           RegistrationEventHandler onRegistration,
                                                           CancellationToken cancel);
    // Searches the creation list for the creation of the arguments' unsettled registration.
    static QCoro::Task<Outcome<std::optional<LumoraUploadResult>>> findEarlierCreation(LumoraUploadService self,
                                                                                       LumoraUploadArguments arguments,
                                                                                       UploadProgressHandler onProgress,
                                                                                       CancellationToken cancel);
    // The steps both paths share: location check, the 0.10 report, the fee.
    static QCoro::Task<Outcome<LumoraPriceResult>> checkedPrice(LumoraUploadService self, LumoraUploadArguments arguments,
                                                                UploadProgressHandler onProgress, CancellationToken cancel);
    // The Canopy's start, else the chosen date, else the file's capture date, else now.
    static QCoro::Task<QDateTime> registrationDate(LumoraUploadArguments arguments);
    static QCoro::Task<Outcome<LumoraPriceResult>> priceFromCache(LumoraUploadService self, qint64 basePrice,
                                                                  QString tagID, QString accessToken,
                                                                  std::optional<QString> currencyID,
                                                                  CancellationToken cancel);
    static QCoro::Task<Outcome<Reply>> requestFlow(LumoraUploadService self, HttpRequest request, QString accessToken,
                                                   CancellationToken cancel);
    static QCoro::Task<Outcome<Reply>> retryFlow(LumoraUploadService self, QUrl url, QByteArray method,
                                                 std::optional<QByteArray> body, QString accessToken,
                                                 QList<QPair<QByteArray, QByteArray>> extraHeaders, int maxAttempts,
                                                 CancellationToken cancel, qint64 maxReplyBytes);
    static QCoro::Task<Outcome<UploadLink>> linkFlow(LumoraUploadService self, QByteArray body, QString accessToken,
                                                     CancellationToken cancel);
    static QCoro::Task<Outcome<void>> putFlow(HttpRequest request, std::function<void(double)> onProgress,
                                              CancellationToken cancel);
    static QCoro::Task<Outcome<LumoraPriceResult>> priceFlow(LumoraUploadService self, qint64 basePrice, QString tagID,
                                                             QString accessToken,
                                                             std::optional<QString> sessionCurrencyID,
                                                             CancellationToken cancel);
    static QCoro::Task<Outcome<QString>> currencyFlow(LumoraUploadService self, QJsonObject from, QString accessToken,
                                                      std::optional<QString> sessionCurrencyID,
                                                      CancellationToken cancel);
    static QCoro::Task<Outcome<std::optional<LumoraCurrencyInfo>>> fetchCurrencyFlow(LumoraUploadService self,
                                                                                      QString accessToken,
                                                                                      CancellationToken cancel);

    QUrl m_baseURL;
    QString m_webOrigin;
    std::shared_ptr<LumoraPriceCache> m_priceCache;
    std::chrono::milliseconds m_requestTimeout{0};
    // Set on the copy an upload works with, when its arguments renew the token.
    struct TokenRenewal;
    std::shared_ptr<TokenRenewal> m_tokenRenewal;
};

// Lowercase hexadecimal, two characters per byte.
QString trovaraFastHex(const QByteArray &bytes);
// The MD5 digest of the bytes in lowercase hexadecimal.
QString md5Hex(const QByteArray &data);

} // namespace trovara
