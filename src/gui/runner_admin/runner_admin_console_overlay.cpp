/*
 * Lays a console card over a host widget and removes itself when closed. The constructor builds
 * the card, follows the host through an event filter and takes the focus. A host resize changes
 * the overlay's geometry, whose resize event then places the card through cardRect(). The
 * console's close request and a press beside the card each emit their own signal before close(),
 * which also destroys the overlay.
 */
#include "gui/runner_admin/runner_admin_console_overlay.h"

#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_management_sheet.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

namespace {

// The card: page background, rounded corners, a hairline; the console inside it.
class ConsoleCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the one-pixel outline, centred on the path, inside the
        // widget. Clipping is off again for the outline, or the clip would cut away its outer
        // half.
        const QPainterPath shape = TrovaraStyle::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18);
        p.setClipPath(shape);
        TrovaraPageBackground::paintWash(p, rect(), this, 0.03);
        p.setClipping(false);
        p.setPen(QPen(TrovaraColors::quaternary(this), 1));
        p.drawPath(shape);
    }

    void resizeEvent(QResizeEvent *) override
    {
        // The console's own corners stay inside the rounded card.
        setMask(QRegion(TrovaraStyle::continuousRoundedRect(QRectF(rect()), 18).toFillPolygon().toPolygon()));
    }
};

} // namespace

RunnerAdminConsoleOverlay::ModelFactory &RunnerAdminConsoleOverlay::defaultModelFactory()
{
    static ModelFactory factory;
    return factory;
}

void RunnerAdminConsoleOverlay::setDefaultModelFactory(ModelFactory makeModel)
{
    defaultModelFactory() = std::move(makeModel);
}

RunnerAdminConsoleOverlay::RunnerAdminConsoleOverlay(QWidget *host, ModelFactory makeModel)
    : QWidget(host)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_card = new ConsoleCard(this);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!makeModel)
        makeModel = defaultModelFactory();
    m_console = new RunnerAdminManagementSheet(makeModel ? makeModel() : nullptr, m_card);
    layout->addWidget(m_console);
    connect(m_console, &RunnerAdminManagementSheet::closeRequested, this, [this] {
        Q_EMIT closedFromConsole();
        close();
    });
    host->installEventFilter(this);
    setGeometry(host->rect());
    raise();
    show();
    m_console->setFocus();
    m_console->focusFirstField();
}

QRect RunnerAdminConsoleOverlay::cardRect(const QSize &available)
{
    // For 1280 x 800 the card is 1232 x 752 at (24, 24); 1600 x 1000 hits the upper limits, 1240 x
    // 850 at (180, 75). Below the lower limits it keeps 520 x 420, so 500 x 400 gives (-10, -10)
    // and the edges are cut off.
    const int width = std::min(std::max(available.width() - 48, 520), 1240);
    const int height = std::min(std::max(available.height() - 48, 420), 850);
    return {(available.width() - width) / 2, (available.height() - height) / 2, width, height};
}

bool RunnerAdminConsoleOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed; the host still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void RunnerAdminConsoleOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.36 * 255)));
    p.setRenderHint(QPainter::Antialiasing);
    TrovaraStyle::paintSoftShadow(p, QRectF(m_card->geometry()), 18, QColor(0, 0, 0, int(0.24 * 255)), 28, QPointF(0, 14));
}

void RunnerAdminConsoleOverlay::mousePressEvent(QMouseEvent *event)
{
    // The test uses the card's rectangle, so a press on a corner cut off by its mask reaches the
    // overlay but does not close it.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        Q_EMIT dismissedByBackdrop();
        close();
    }
}

void RunnerAdminConsoleOverlay::resizeEvent(QResizeEvent *)
{
    m_card->setGeometry(cardRect(size()));
}

} // namespace trovara
