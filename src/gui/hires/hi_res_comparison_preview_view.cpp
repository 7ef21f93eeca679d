/*
 * Shows one photo preview, read from a local path or fetched from a remote address, scaled down or
 * up to fit a small box. Setting a source or showing the widget compares the source key with the
 * last one started, and a difference starts a coroutine that loads the image. Until an image
 * arrives, painting falls back to a spinner or a photo symbol. The cancellation token and the weak
 * pointer to the widget keep a late result from touching a deleted view or overwriting a newer
 * load.
 */
#include "gui/hires/hi_res_comparison_preview_view.h"

#include "core/hires/hi_res_comparison_preview.h"
#include "gui/design/trovara_style.h"

#include <QFileInfo>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace trovara {

using namespace TrovaraColors;

namespace {
constexpr int kMaxWidth = 250;
constexpr int kMaxHeight = 142;
constexpr int kPlaceholderSide = 28;
} // namespace

HiResComparisonPreviewView::HiResComparisonPreviewView(std::optional<QString> remoteURL, std::optional<QString> localPath,
                                                       QString accessToken, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setSource(std::move(remoteURL), std::move(localPath), std::move(accessToken));
}

HiResComparisonPreviewView::~HiResComparisonPreviewView()
{
    cancelLoad();
}

// Identifies a source by its two locations only, so a changed access token alone does not start
// another load.
QString HiResComparisonPreviewView::loadKey() const
{
    return m_localPath.value_or(QString()) + QLatin1Char('|') + m_remoteURL.value_or(QString());
}

void HiResComparisonPreviewView::setSource(std::optional<QString> remoteURL, std::optional<QString> localPath,
                                           QString accessToken)
{
    m_remoteURL = std::move(remoteURL);
    m_localPath = std::move(localPath);
    m_accessToken = std::move(accessToken);
    setAccessibleName(m_localPath ? QStringLiteral("Preview foto original") : QStringLiteral("Preview foto di Lumora"));
    // A hidden view only stores the source; showEvent makes the same key comparison and starts the
    // load then.
    if (isVisible() && loadKey() != m_loadedKey)
        startLoad();
}

QSize HiResComparisonPreviewView::sizeHint() const
{
    if (!m_image.isNull())
        return QSize(kMaxWidth, heightForWidth(kMaxWidth));
    return QSize(kMaxWidth, kPlaceholderSide);
}

int HiResComparisonPreviewView::heightForWidth(int width) const
{
    if (m_image.isNull())
        return kPlaceholderSide;
    // The box is at most 250 by 142: a 4000x3000 image at width 250 is bound by height and becomes
    // 189x142, while 1000x250 is bound by width and becomes 250x62.
    const QSize fitted = m_image.size().scaled(std::min(width, kMaxWidth), kMaxHeight, Qt::KeepAspectRatio);
    return fitted.height();
}

void HiResComparisonPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (loadKey() != m_loadedKey)
        startLoad();
}

void HiResComparisonPreviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The load belongs to the view on screen: leaving cancels it, coming back loads again.
    if (m_task) {
        cancelLoad();
        m_loadedKey.clear();
        setLoading(false);
    }
}

void HiResComparisonPreviewView::startLoad()
{
    cancelLoad();
    // The key is recorded at the start, not on success, so a load that ran and failed is not
    // repeated each time the view is shown.
    m_loadedKey = loadKey();
    m_image = QImage();
    // The paint cache is checked by size and pixel ratio alone, so pixels of the previous photo
    // must be dropped here.
    m_scaled = QPixmap();
    updateGeometry();
    update();
    CancellationToken token;
    // Must be stored before the coroutine is called, because that runs at once up to its first
    // suspension and may already finish and reset it.
    m_task = token;
    loadTask(QPointer(this), m_localPath, m_remoteURL, m_accessToken, token);
}

void HiResComparisonPreviewView::cancelLoad()
{
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
}

void HiResComparisonPreviewView::setLoading(bool loading)
{
    m_isLoading = loading;
    // A timer id of 0 means no timer is running, so repeated calls never start a second one.
    if (loading && !m_spinTimer)
        m_spinTimer = startTimer(80);
    if (!loading && m_spinTimer) {
        killTimer(m_spinTimer);
        m_spinTimer = 0;
    }
    update();
}

QCoro::Task<> HiResComparisonPreviewView::loadTask(QPointer<HiResComparisonPreviewView> self,
                                                   std::optional<QString> localPath, std::optional<QString> remoteURL,
                                                   QString accessToken, CancellationToken token)
{
    // An empty local path counts as none, and the remote address is used instead.
    const bool local = localPath && !localPath->isEmpty();
    // A missing original, or an address that may not be fetched, shows the placeholder without a spinner.
    if (local && !QFileInfo::exists(*localPath))
        co_return;
    if (!local && !(remoteURL && HiResComparisonPreview::normalizedURL(*remoteURL)))
        co_return;
    self->setLoading(true);
    const std::optional<QString> path = local ? localPath : std::nullopt;
    auto loaded = co_await HiResComparisonPreview::load(path, remoteURL, accessToken, token);
    // The widget may have been destroyed during the wait, so the pointer is tested first. A
    // cancelled token means m_task may already belong to a newer load and must stay untouched.
    if (!self || token.isCancelled())
        co_return;
    self->m_task.reset();
    if (loaded) {
        self->m_image = *loaded;
        self->m_scaled = QPixmap();
    }
    self->setLoading(false);
    self->updateGeometry();
}

void HiResComparisonPreviewView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_spinTimer) {
        // Twelve steps of 80 ms give one turn in about a second.
        m_spinStep = (m_spinStep + 1) % 12;
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void HiResComparisonPreviewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) {
        const QSize fitted = m_image.size().scaled(std::min(width(), kMaxWidth), std::min(height(), kMaxHeight),
                                                   Qt::KeepAspectRatio);
        const qreal ratio = devicePixelRatioF();
        // The cache holds device pixels: a 189x142 fit at ratio 2 is scaled to 378x284, then
        // tagged with the ratio so it still draws at 189x142.
        const QSize pixels = (QSizeF(fitted) * ratio).toSize();
        if (m_scaled.size() != pixels || m_scaled.devicePixelRatio() != ratio) {
            m_scaled = QPixmap::fromImage(m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            m_scaled.setDevicePixelRatio(ratio);
        }
        p.drawPixmap(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), m_scaled);
        return;
    }
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (m_isLoading) {
        // A small spinner: twelve spokes, the leading one darkest.
        const QColor spoke = secondaryText(this);
        for (int i = 0; i < 12; ++i) {
            const qreal angle = (i * 30.0) * M_PI / 180.0;
            QColor c = spoke;
            // Adding 12 keeps the remainder from going negative. At step 3, spoke 2 gets 11/11 and
            // full opacity, while spoke 3 gets 0 and the faintest 0.15.
            c.setAlphaF(0.15 + 0.85 * (((i - m_spinStep + 12) % 12) / 11.0));
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(centre + QPointF(std::cos(angle) * 4, std::sin(angle) * 4),
                       centre + QPointF(std::cos(angle) * 8, std::sin(angle) * 8));
        }
        return;
    }
    const QPixmap symbol = TrovaraStyle::symbol(QStringLiteral("photo"), withAlpha(secondaryText(this), 0.55), 22,
                                                devicePixelRatioF());
    // Half of the symbol's side of 22 centres it.
    p.drawPixmap(QPointF(centre.x() - 11, centre.y() - 11), symbol);
}

} // namespace trovara
