#pragma once

#include "core/common/cancellation_token.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace trovara {

// The small picture that compares a request's photo at Lumora with its matched original. It loads
// by itself whenever its address or path changes, spins meanwhile, and falls back to a neutral
// photo symbol on any failure; it never shows an error text.
class HiResComparisonPreviewView : public QWidget
{
    Q_OBJECT
public:
    HiResComparisonPreviewView(std::optional<QString> remoteURL, std::optional<QString> localPath, QString accessToken,
                               QWidget *parent = nullptr);
    ~HiResComparisonPreviewView() override;

    // A new path or address reloads; a new token alone does not.
    void setSource(std::optional<QString> remoteURL, std::optional<QString> localPath, QString accessToken);
    QString loadKey() const;
    const QImage &image() const { return m_image; }
    bool isLoading() const { return m_isLoading; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void startLoad();
    void cancelLoad();
    void setLoading(bool loading);
    static QCoro::Task<> loadTask(QPointer<HiResComparisonPreviewView> self, std::optional<QString> localPath,
                                  std::optional<QString> remoteURL, QString accessToken, CancellationToken token);

    std::optional<QString> m_remoteURL;
    std::optional<QString> m_localPath;
    QString m_accessToken;
    QImage m_image;
    // The image at the size it was last drawn: scaling on every paint is what scrolling pays for.
    QPixmap m_scaled;
    bool m_isLoading = false;
    QString m_loadedKey;
    std::optional<CancellationToken> m_task;
    int m_spinTimer = 0;
    int m_spinStep = 0;
};

} // namespace trovara
