/*
 * Builds two placeholder widgets, each a vertical column with a symbol, a title and a wrapped
 * message. UploadEmptyStateView takes its texts once, in the constructor, while
 * QueueEmptyStateView is built blank and gets all three through set(), so one widget can serve
 * changing texts. Both hand their message to addCentredMessage, which limits its width. Labels and
 * symbols are children of their widget, or of the tile in it, and are deleted with it.
 */
#include "gui/upload/upload_empty_states.h"

#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

// ---- UploadEmptyStateView

namespace {

// A wrapped message at most 420 wide, centred by the row's stretches rather than by alignment: an
// aligned label is placed at its narrow size hint while the column reserves the height of one wide
// line, so its text gets clipped.
void addCentredMessage(QVBoxLayout *column, QLabel *message)
{
    message->setMaximumWidth(420);
    // Expanding lets the label grow past its size hint, up to the maximum width set above.
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The factor 1000 against 1 on each side gives the message nearly the whole row until it
    // reaches its maximum. In a row 600 wide it stops at 420, and the remaining 180 is split into
    // 90 on either side.
    row->addWidget(message, 1000);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace

UploadEmptyStateView::UploadEmptyStateView(const QString &title, const QString &systemImage, const QString &message,
                                           QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(10);
    auto *symbol = new TrovaraSymbolView(systemImage, 34, &secondaryText, this);
    symbol->setFixedSize(40, 40);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    m_title = makeTrovaraLabel(title, TrovaraStyle::headline(), this, false);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = makeTrovaraLabel(message, TrovaraStyle::body(), this, true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    addCentredMessage(column, m_message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// ---- QueueEmptyStateView

namespace {

// The tile behind the empty state's symbol.
class MaterialTile : public QWidget
{
public:
    explicit MaterialTile(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(76, 76);
    }

protected:
    // The fill is asked for on each paint, so the tile keeps no colour of its own that could go
    // stale.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(TrovaraStyle::continuousRoundedRect(QRectF(rect()), 20), regularMaterial(this));
    }
};

} // namespace

QueueEmptyStateView::QueueEmptyStateView(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the group
    // vertically centred.
    column->addStretch(1);
    auto *tile = new MaterialTile(this);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // The symbol has no name until set() is called. The layout's zero margins give it the tile's
    // full 76 by 76.
    m_symbol = new TrovaraSymbolView(QString(), 42, &secondaryText, tile);
    tileLayout->addWidget(m_symbol);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    QFont titleFont = TrovaraStyle::systemFont(20, QFont::DemiBold);
    m_title = makeTrovaraLabel(QString(), titleFont, this, false);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = makeTrovaraLabel(QString(), TrovaraStyle::subheadline(), this, true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    addCentredMessage(column, m_message);
    column->addStretch(1);
}

void QueueEmptyStateView::set(const QString &title, const QString &systemImage, const QString &message)
{
    m_title->setText(title);
    m_symbol->setName(systemImage);
    m_message->setText(message);
}

// Read back from the symbol itself, so there is no second copy to keep in step with set().
QString QueueEmptyStateView::systemImage() const
{
    return m_symbol->name();
}

} // namespace trovara
