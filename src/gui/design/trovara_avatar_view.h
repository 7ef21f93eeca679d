#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/http_client.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace trovara {

class SessionStore;

// The signed-in account's round picture with a status dot. The picture is fetched from the
// account's avatar address, only from Lumora's own hosts and over https; without one the
// account's initials show on a blue-to-cyan disc.
class TrovaraAvatarView : public QWidget
{
    Q_OBJECT
public:
    TrovaraAvatarView(SessionStore *sessionStore, qreal size, QWidget *parent = nullptr);
    ~TrovaraAvatarView() override;

    qreal avatarSize() const { return m_size; }
    const QImage &image() const { return m_image; }
    bool isLoading() const { return m_isLoading; }
    // Account, avatar address and token; the picture is loaded again whenever it changes.
    QString avatarTaskKey() const;

    // The raw avatar address as an https address on an allowed host, or nothing.
    static std::optional<QUrl> normalizedURL(const QString &raw);
    // The picture request; the bearer token goes only to the interface host.
    static HttpRequest avatarRequest(const QUrl &url, const std::optional<QString> &accessToken);
    // First characters of the first two words of the name; "T" when there are none.
    static QString initials(const QString &userName);
    static qreal statusDotSide(qreal size);
    static qreal initialsFontSize(qreal size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restartTask();
    void cancelTask();
    static QCoro::Task<> avatarTask(QPointer<TrovaraAvatarView> self, CancellationToken token);
    static QCoro::Task<> loadAvatar(QPointer<TrovaraAvatarView> self, CancellationToken token);
    static QCoro::Task<std::optional<QImage>> fetchImage(QUrl url, std::optional<QString> accessToken,
                                                         CancellationToken token);

    QPointer<SessionStore> m_sessionStore;
    qreal m_size;
    QImage m_image;
    bool m_isLoading = false;
    QString m_runningKey;
    std::optional<CancellationToken> m_task;
};

} // namespace trovara
