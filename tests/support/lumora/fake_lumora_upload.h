#pragma once

#include "fake_peer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace trovara::test {

// What the fake marketplace keeps of uploads: the objects its presigned storage received and the
// creations registered from them. Handlers may run on another thread, hence the lock.
class FakeLumoraUploads
{
public:
    struct StoredObject
    {
        qint64 size = 0;
        QString md5;
        QByteArray contentType;
        int width = 0;
        int height = 0;
    };

    // Fee the fake keeps, in percent of the base price.
    int feePercent = 20;
    // The next this many fee requests are refused (422), as a marketplace that will not price a
    // photo for a while.
    std::atomic<int> feeRefusals{0};
    // How long a registered photo stays out of the creations listing, as a marketplace that
    // lists new creations late.
    std::atomic<qint64> listingLagMs{0};
    // The creations listing as a marketplace that does not page: every page asked for is the
    // first one. Its pages hold `listingPageSize` creations when that is set, else as many as asked;
    // the listing says how many there are in all unless `listingHidesTotal`.
    std::atomic<bool> listingIgnoresPage{false};
    std::atomic<int> listingPageSize{0};
    std::atomic<bool> listingHidesTotal{false};
    // Every item's thumbnail link is signed anew for each request, as a CDN's are: the same
    // creations never come in the same bytes twice.
    std::atomic<bool> listingSignsLinks{false};
    // The creations listing names no creation times, or no sizes.
    std::atomic<bool> listsNoCreationTimes{false};
    std::atomic<bool> listsNoSizes{false};
    // The marketplace's clock: the creation time of registered photos and the Date of its replies.
    // Set it before the first request.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    static QByteArray httpDate(const QDateTime &time);
    // Once a registration is made, a reply other than the normal one (a drop, garbage, a cut
    // body, the normal one held back), chosen by the registration's body; none sends the normal
    // reply.
    using RegistrationFault = std::function<std::optional<FakeReply>(const QJsonObject &body, const FakeReply &normal)>;
    RegistrationFault afterRegistration;
    // The same before the registration is made: a reply other than the normal one (the normal one
    // passed in is empty) means nothing is made.
    RegistrationFault beforeRegistration;
    // An `afterRegistration` that spoils every n-th reply, as "mode:n" names it: drop, garbage, cut,
    // stall, oversized (a valid reply past any reply cap), unreadable (2xx, not JSON) or
    // gateway-timeout. None for a text it cannot read.
    static RegistrationFault everyNth(const QString &fault);

    QHash<QString, StoredObject> objects() const;
    QList<QJsonObject> creations() const;
    // Presigned address of a key, signed as the fake's storage checks it.
    QString presignedURL(const QString &base, const QString &key) const;

    // Used by the routes.
    QString newKey(const QString &accountID);
    bool signatureMatches(const QString &key, const QString &signature) const;
    void store(const QString &key, StoredObject object);
    std::optional<StoredObject> object(const QString &key) const;
    int addCreation(QJsonObject creation);

    // Photos as the creations listing shows them, newest first: every registered photo (dated at
    // its registration, with found counts of its own) and those a test adds.
    QList<QJsonObject> listedPhotos() const;
    // Lists an item first, as it stands (any keys, any dates).
    void addListedPhoto(const QJsonObject &item);

private:
    mutable QMutex m_mutex;
    QHash<QString, StoredObject> m_objects;
    QList<QJsonObject> m_creations;
    QList<QJsonObject> m_listed;
    // When each registered photo was made, by its content identifier.
    QHash<QString, QDateTime> m_registeredAt;
    int m_nextKey = 1;
};

} // namespace trovara::test
