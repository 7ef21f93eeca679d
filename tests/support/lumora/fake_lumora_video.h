#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace trovara::test {

// The fake marketplace's video side: links for archives, registered videos, and the processing
// that makes their preview links appear after a few polls. Handlers may run on another thread.
class FakeLumoraVideos
{
public:
    // What one registration call does; scripted in turn, then `created` for the rest.
    enum class Registration {
        created,
        // The creation is made, but the gateway gives up first and answers 504.
        createdBehindGatewayTimeout,
        // 504 and nothing is made.
        gatewayTimeout,
    };

    struct Video
    {
        QString contentID;
        QString creationID;
        QString fileID;
        QString title;
        QString memberID;
        int detailPolls = 0;
        QJsonObject registration;
        // Listed as "created_at" when known.
        std::optional<QDateTime> createdAt;
    };

    // Limits the link call enforces, as its rejection names them.
    int maxHeight = 1440;
    int maxDurationMs = 12500;
    // Details polls until a video reads as processed.
    int pollsUntilProcessed = 2;
    // The marketplace's clock: the creation time of registered videos and the Date of its creation
    // list replies; set it before the first registration.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // The creation list names no creation times.
    std::atomic<bool> listsNoCreationTimes{false};

    void scriptRegistrations(QList<Registration> script);
    QList<Video> videos() const;
    // A video made elsewhere (another upload, the web site), listed newest first.
    void addListed(const Video &video);

    // Used by the routes.
    QString newKey(const QString &accountID);
    void rememberLink(const QString &key, const QString &signature, qint64 size);
    std::optional<QPair<QString, qint64>> link(const QString &key) const;
    Registration nextRegistration();
    Video addVideo(const QString &title, const QString &memberID, const QJsonObject &registration);
    // Counts a details poll; none for an unknown identifier.
    std::optional<Video> poll(const QString &contentID);
    bool isProcessed(const Video &video) const { return video.detailPolls >= pollsUntilProcessed; }

private:
    mutable QMutex m_mutex;
    QList<Registration> m_script;
    QList<Video> m_videos; // newest first
    QHash<QString, QPair<QString, qint64>> m_links;
    int m_next = 1;
};

} // namespace trovara::test
