/*
 * Dims the whole area of the overlay and draws a framed panel in its middle, into which one
 * content widget at a time is placed. panelRect() is the one source of the frame's position:
 * layout, painting and the hit test for presses all ask it, so they agree after a resize. A press
 * outside that rectangle calls the dismiss callback, and the overlay does not hide itself. A
 * separate function builds a simple panel with a title and a close button that can serve as
 * content.
 */
#include "gui/bib/bib_admin_overlay.h"

#include "gui/bib/bib_widgets.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {
constexpr qreal kRadius = 18;
// The content stays this far inside the frame, because child widgets paint over their parent and
// would otherwise cover the outline and the rounded corners.
constexpr int kInset = 6;
} // namespace

BIBAdminOverlay::BIBAdminOverlay(std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_dismiss(std::move(dismiss))
{
    // Mouse events end at the overlay, so a press on the dimmed area does not also act on the
    // screen beneath it.
    setAttribute(Qt::WA_NoMousePropagation);
}

QSize BIBAdminOverlay::panelSize(const QSize &available)
{
    // The minimum is applied before the maximum. For 1000 × 800 the panel is 952 × 752. For a
    // width of 500, 452 is raised to 520, which is wider than the overlay, and panelRect() then
    // starts at x = -10.
    return {std::min(std::max(available.width() - 48, 520), 1240), std::min(std::max(available.height() - 48, 420), 850)};
}

QRect BIBAdminOverlay::panelRect() const
{
    // The explicit this-> is needed, since the local variable of the same name already hides
    // size() in its own initialiser.
    const QSize size = panelSize(this->size());
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void BIBAdminOverlay::setPanel(QWidget *panel)
{
    if (m_panel)
        m_panel->deleteLater();
    // Deletion of the old panel waits for the event loop, so a panel can be replaced from one of
    // its own click handlers. Null leaves the overlay without content.
    m_panel = panel;
    if (panel) {
        panel->setParent(this);
        panel->setGeometry(panelRect().adjusted(kInset, kInset, -kInset, -kInset));
        // setParent() hides a widget, so it has to be shown again.
        panel->show();
    }
}

void BIBAdminOverlay::resizeEvent(QResizeEvent *)
{
    if (m_panel)
        m_panel->setGeometry(panelRect().adjusted(kInset, kInset, -kInset, -kInset));
}

void BIBAdminOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withAlpha(Qt::black, 0.36));
    const QRectF panel = panelRect();
    TrovaraStyle::paintSoftShadow(p, panel, kRadius, withAlpha(Qt::black, 0.24), 28, QPointF(0, 14));
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(panel, kRadius);
    // The clip keeps the fill and the wash within the rounded shape. It is undone before the
    // outline is drawn, so the stroke is not cut by it.
    p.save();
    p.setClipPath(shape);
    p.fillRect(panel, windowBackground(this));
    TrovaraPageBackground::paintWash(p, panel, this, 0.03);
    p.restore();
    p.setPen(QPen(quaternary(this), 1));
    // A one-pixel pen is centred on its path, so moving the path in by half a pixel puts the line
    // on whole pixels.
    p.drawPath(TrovaraStyle::continuousRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kRadius));
}

void BIBAdminOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!panelRect().contains(event->position().toPoint()) && m_dismiss)
        m_dismiss();
}

QWidget *makeBIBAdminStandInPanel(std::function<void()> onClose, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 16, 20, 20);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new TrovaraSymbolView(QStringLiteral("calendar.badge.gearshape"), 22, systemOrange, panel));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new BIBLabel(QStringLiteral("Kelola Event & Pesanan"), TrovaraStyle::headline(), {}, panel));
    titles->addWidget(new BIBLabel(QStringLiteral("Event, pesanan, QR/link dan token publikasi Trovara Runner"),
                                   TrovaraStyle::caption(), BIBLook::secondary, panel));
    header->addLayout(titles, 1);
    auto *close = new TrovaraButton(QString(), QStringLiteral("xmark"), TrovaraButton::Kind::Plain, panel);
    close->setToolTip(QStringLiteral("Tutup Kelola Event & Pesanan"));
    close->setAccessibleName(QStringLiteral("Tutup Kelola Event & Pesanan"));
    close->setFocusPolicy(Qt::StrongFocus);
    // The panel is the context of the connection, so the handler goes away with it. An empty
    // onClose makes the button do nothing.
    QObject::connect(close, &QAbstractButton::clicked, panel, [onClose] {
        if (onClose)
            onClose();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addStretch();
    return panel;
}

} // namespace trovara
