#include "gui/shell/trovara_web_login_lock_overlay.h"

#include "gui/design/trovara_style.h"
#include "gui/login/lumora_web_login_view_controller.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace trovara {

namespace {

constexpr int kPanelWidth = 900;
constexpr int kPanelHeight = 650;
constexpr int kPanelMinWidth = 760;
constexpr int kPanelMinHeight = 560;
constexpr qreal kPanelRadius = 24;
// The web page sits a little inside the rounded panel so its square corners stay hidden.
constexpr int kPanelInset = 10;

} // namespace

TrovaraWebLoginLockOverlay::TrovaraWebLoginLockOverlay(SessionStore *sessionStore, std::function<void()> onFinished,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_onFinished(std::move(onFinished))
{
    setAttribute(Qt::WA_NoMousePropagation);
    m_panel = new QWidget(this);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(kPanelInset, kPanelInset, kPanelInset, 4);
    m_controller = new LumoraWebLoginViewController(sessionStore, QString(), m_panel);
    layout->addWidget(m_controller);
    // The controller may call back from inside its own work; the host acts once that returns.
    m_controller->onAuthenticationStateChanged = [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_onFinished)
                m_onFinished();
        });
    };
}

QRect TrovaraWebLoginLockOverlay::panelRect() const
{
    const int w = std::clamp(width() - 40, kPanelMinWidth, kPanelWidth);
    const int h = std::clamp(height() - 40, kPanelMinHeight, kPanelHeight);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void TrovaraWebLoginLockOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_panel->setGeometry(panelRect());
}

void TrovaraWebLoginLockOverlay::paintEvent(QPaintEvent *)
{
    using namespace TrovaraColors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withAlpha(Qt::black, 0.24));
    const QRectF panel = panelRect();
    TrovaraStyle::paintSoftShadow(p, panel, kPanelRadius, withAlpha(Qt::black, 0.33), 30, {0, 0});
    // The material is drawn opaque here: the page behind is already dimmed.
    QColor material = windowBackground(this);
    p.fillPath(TrovaraStyle::continuousRoundedRect(panel, kPanelRadius), material);
}

void TrovaraWebLoginLockOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!panelRect().contains(event->position().toPoint()) && m_onFinished) {
        event->accept();
        m_onFinished();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace trovara
