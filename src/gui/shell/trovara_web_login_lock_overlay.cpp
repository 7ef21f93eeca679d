#include "gui/shell/trovara_web_login_lock_overlay.h"

#include "gui/design/trovara_style.h"
#include "gui/login/lumora_web_login_view_controller.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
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
    m_controller->onAuthenticationStateChanged = [this] { QTimer::singleShot(0, this, &TrovaraWebLoginLockOverlay::finish); };
    // Escape leaves as a click beside the panel does.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TrovaraWebLoginLockOverlay::finish, Qt::WidgetWithChildrenShortcut);
    // Focus arriving anywhere else in the window comes back to the page.
    qApp->installEventFilter(this);
}

void TrovaraWebLoginLockOverlay::finish()
{
    if (m_onFinished)
        m_onFinished();
}

void TrovaraWebLoginLockOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_controller->focusPage(Qt::TabFocusReason);
}

bool TrovaraWebLoginLockOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && isVisible()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget != this && widget->window() == window() && !isAncestorOf(widget)) {
            // Tab past the page's last field comes round to its first, Backtab to its last.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            QTimer::singleShot(0, this, [this, reason] {
                if (isVisible())
                    m_controller->focusPage(reason == Qt::BacktabFocusReason ? reason : Qt::TabFocusReason);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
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
        finish();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace trovara
