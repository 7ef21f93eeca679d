/*
 * Builds the dashboard's activity column: a list of recent uploads or a text in its place, then
 * three figures, a total and a message. Callers push data in through the show methods; the card
 * computes none of it and keeps only what its widgets and the list model hold. User actions go out
 * again in two ways: the link posts a notification to the shared hub, while the refresh button
 * emits a signal and leaves the reloading to whoever is connected.
 */
#include "gui/dashboard/activity_card.h"

#include "core/common/notification_hub.h"
#include "gui/dashboard/activity_list.h"
#include "gui/dashboard/dashboard_cards.h"
#include "gui/design/link_button.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

ActivityCard::ActivityCard(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    heading->addWidget(new SymbolLabel(QStringLiteral("waveform.path.ecg"), QStringLiteral("Riwayat Terbaru"),
                                       TrovaraStyle::headline(), {}, this));
    heading->addStretch(1);
    m_seeAll = new LinkButton(QStringLiteral("Lihat Semua"), QString(), TrovaraStyle::footnote(), this);
    heading->addWidget(m_seeAll);
    column->addLayout(heading);
    // The hub carries the request, so the card needs no pointer to the screen that opens the
    // queue.
    connect(m_seeAll, &QAbstractButton::clicked, this,
            [] { NotificationHub::shared().post(Notifications::openQueue); });

    // The model comes first because the view connects to its signals while being constructed.
    m_model = new ActivityListModel(this);
    m_list = new ActivityListView(m_model, this);
    column->addWidget(m_list);
    m_empty = makeTrovaraLabel(
        QStringLiteral("Riwayat terbaru akan muncul setelah upload dimulai dan otomatis hilang setelah 24 jam."),
        TrovaraStyle::footnote(), this, true);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);

    auto *foundBy = new QHBoxLayout;
    foundBy->setSpacing(8);
    foundBy->addWidget(new SymbolLabel(QStringLiteral("person.crop.rectangle.badge.checkmark"),
                                       QStringLiteral("Analisis Lumora — Ditemukan Oleh"), TrovaraStyle::headline(), {},
                                       this));
    foundBy->addStretch(1);
    m_loading = new TrovaraActivityIndicator(this);
    m_loading->hide();
    foundBy->addWidget(m_loading);
    column->addLayout(foundBy);

    auto *metrics = new QHBoxLayout;
    metrics->setSpacing(10);
    // The order here is a contract with showFoundBy, which fills the tiles by position: 0 for
    // "5+", 1 for "5-", 2 for the confirmed count. Moving a tile means moving its value there too.
    const struct
    {
        const char *title;
        const char *icon;
    } tiles[] = {{"Akurasi 5+", "plus.circle.fill"}, {"Akurasi 5-", "minus.circle.fill"}, {"Konfirmasi", "checkmark.seal.fill"}};
    for (const auto &tile : tiles) {
        auto *metric = new LumoraFoundByMetric(QString::fromUtf8(tile.title), 0, QString::fromLatin1(tile.icon), this);
        m_metrics.append(metric);
        metrics->addWidget(metric, 1);
    }
    column->addLayout(metrics);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_total = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(TrovaraStyle::footnote().pixelSize(), QFont::DemiBold), this);
    footer->addWidget(m_total);
    footer->addStretch(1);
    m_message = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), this, true);
    footer->addWidget(m_message);
    m_refresh = new SymbolButton(QStringLiteral("arrow.clockwise"), 14, TrovaraColors::secondaryText, this);
    m_refresh->setToolTip(QStringLiteral("Perbarui analisis Lumora"));
    // The button shows just a symbol, so screen readers need this name to announce it.
    m_refresh->setAccessibleName(QStringLiteral("Perbarui analisis Lumora"));
    footer->addWidget(m_refresh);
    column->addLayout(footer);
    connect(m_refresh, &QAbstractButton::clicked, this, &ActivityCard::refreshRequested);

    // Brings the card to its empty state. Both calls must stay at the end, since they use the
    // list, the labels, the indicator and all three tiles.
    showItems({});
    showFoundBy({}, false, QString());
}

// Shows a plain list with no queue behind it: the model keeps the items itself. The count is read
// back from the model because the argument has been moved from.
void ActivityCard::showItems(QList<UploadItem> items)
{
    m_model->setItems(std::move(items));
    m_list->setVisible(m_model->count() > 0);
    m_empty->setVisible(m_model->count() == 0);
}

std::vector<DashboardActivity::Row> ActivityCard::showRows(const std::function<const UploadQueue &()> &queue,
                                                           QList<UploadItem> archived,
                                                           std::vector<DashboardActivity::Row> rows)
{
    // The queue goes in before the rows: setRows emits signals at once, and views answering them
    // read items through this function. With the old one, new row indexes would be looked up in
    // the wrong queue.
    m_model->setQueue(queue);
    std::vector<DashboardActivity::Row> previous = m_model->setRows(std::move(archived), std::move(rows));
    // The list and the empty text test the same count in opposite ways, so one of them is shown at
    // a time.
    m_list->setVisible(m_model->count() > 0);
    m_empty->setVisible(m_model->count() == 0);
    return previous;
}

void ActivityCard::showFoundBy(const LumoraFoundByTotals &totals, bool loading, const QString &message)
{
    m_metrics.at(0)->setValue(totals.accuracy5Plus);
    m_metrics.at(1)->setValue(totals.accuracy5Minus);
    m_metrics.at(2)->setValue(totals.confirmed);
    m_total->setText(QStringLiteral("Total foto hari ini: ") + QString::number(totals.photoCount));
    m_message->setText(message);
    // The indicator is touched just when its state has to change, so repeated updates during one
    // load do not restart the animation.
    if (loading && !m_loading->isAnimating())
        m_loading->startAnimation();
    else if (!loading && m_loading->isAnimating())
        m_loading->stopAnimation();
}

QString ActivityCard::emptyText() const
{
    // isHidden() looks at the label's own flag. isVisible() would also be false while the card or
    // its window is not on screen, and the text would be reported as missing.
    return m_empty->isHidden() ? QString() : m_empty->text();
}

QString ActivityCard::totalText() const
{
    return m_total->text();
}

QString ActivityCard::messageText() const
{
    return m_message->text();
}

} // namespace trovara
