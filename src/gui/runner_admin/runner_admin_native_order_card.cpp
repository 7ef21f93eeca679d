/*
 * Builds the card for one portal order in the constructor: id with status badge, event and buyer
 * line, figures, then times and buttons in one wrapping row. What the account may do comes in as
 * two flags, and the card does not check them against the order's status. Clicks go to the two
 * functions handed in, and the card's texts stay as built, so a changed order needs a new card.
 * The text getters read back the labels collected during construction.
 */
#include "gui/runner_admin/runner_admin_native_order_card.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/flow_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

QString RunnerAdminNativeOrderCard::eventLineText(const RunnerAdminNativeOrder &order)
{
    // Only an absent value is replaced; an empty name stays empty between its two bullets. With
    // neither name nor contact, the slug jakarta-10k gives "Event /jakarta-10k • Pembeli • Kontak
    // dihapus".
    return QStringLiteral("Event /") + order.eventSlug + QStringLiteral(" • ") + order.buyerName.value_or(QStringLiteral("Pembeli"))
           + QStringLiteral(" • ") + order.buyerContact.value_or(QStringLiteral("Kontak dihapus"));
}

RunnerAdminNativeOrderCard::RunnerAdminNativeOrderCard(RunnerAdminNativeOrder order, bool canMarkPaid, bool canRefund,
                                                       std::function<void()> onMarkPaid, std::function<void()> onRefund,
                                                       QWidget *parent)
    : RunnerAdminMaterialCard(15, 14, parent)
    , m_order(std::move(order))
{
    ensureSymbols();
    // Not Maximum: that holds the card to its one-row hint and cuts the rows that wrap.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Relies on the base card having installed a QVBoxLayout on itself.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->setSpacing(10);

    auto *title = row(8);
    // The id does not wrap and can be selected with the mouse, so it can be copied in one piece.
    QLabel *id = text(m_order.orderID, monospaced(TrovaraStyle::headline()), this, false, false);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->addWidget(id, 1);
    // Orange is the fallback: a status other than "paid" or "refunded", including one this code
    // does not know, is shown as still needing attention.
    const Tone tone = m_order.status == QStringLiteral("paid")       ? Tone(TrovaraColors::systemGreen)
                      : m_order.status == QStringLiteral("refunded") ? Tone(TrovaraColors::secondaryText)
                                                                     : Tone(TrovaraColors::systemOrange);
    m_badge = new RunnerAdminBadge(orderStatusBadgeText(m_order.status), weighted(caption2(), QFont::Bold), tone, this);
    title->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addLayout(title);

    m_eventLine = text(eventLineText(m_order), TrovaraStyle::subheadline(), this);
    layout->addWidget(m_eventLine);

    auto *figures = new FlowLayout(14, 4);
    auto *photos = new QWidget(this);
    auto *photosRow = row(4);
    photos->setLayout(photosRow);
    photosRow->addWidget(new TrovaraSymbolView(QStringLiteral("photo.stack"), 12, TrovaraColors::secondaryText, photos));
    // The count is written without digit grouping, so 1200 photos reads "1200 foto"; a missing
    // count reads as 0.
    m_figures << text(QString::number(m_order.photoCount.value_or(0)) + QStringLiteral(" foto"), TrovaraStyle::caption(), photos, true, false);
    photosRow->addWidget(m_figures.last());
    figures->addWidget(photos);
    m_figures << text(QStringLiteral("Total ") + formatRunnerIDR(m_order.total.value_or(0)), TrovaraStyle::caption(), this, true, false);
    figures->addWidget(m_figures.last());
    // A discount that is absent or 0 gets no label, which leaves figuresText() with two parts
    // instead of three.
    if (m_order.discount && *m_order.discount > 0) {
        m_figures << text(QStringLiteral("Diskon ") + formatRunnerIDR(*m_order.discount), TrovaraStyle::caption(), this, true, false);
        figures->addWidget(m_figures.last());
    }
    layout->addLayout(figures);

    auto *actions = new FlowLayout(8, 6);
    // The time is shown as the string it arrived as, with no parsing or time zone change. The dash
    // stands in only for an absent value.
    m_times << text(QStringLiteral("Dibuat: ") + m_order.createdAt.value_or(QStringLiteral("—")), TrovaraStyle::caption(), this, false, false);
    actions->addWidget(m_times.last());
    if (m_order.paidAt && !m_order.paidAt->isEmpty()) {
        m_times << text(QStringLiteral("• Lunas: ") + *m_order.paidAt, TrovaraStyle::caption(), this, false, false);
        actions->addWidget(m_times.last());
    }
    // The two flags are independent: both, one or neither of the buttons may appear. A button that
    // is not created leaves its member null, which is what the getters report.
    if (canMarkPaid) {
        m_markPaid = button(QStringLiteral("Verifikasi & Tandai Lunas"), QStringLiteral("checkmark.seal"), TrovaraButton::Kind::Prominent,
                            this, TrovaraColors::systemOrange(this));
        // The function is captured by value, since the constructor's parameter no longer exists
        // when the click comes.
        connect(m_markPaid, &QAbstractButton::clicked, this, [onMarkPaid] {
            if (onMarkPaid)
                onMarkPaid();
        });
        actions->addWidget(m_markPaid);
    }
    if (canRefund) {
        m_refund = button(QStringLiteral("Catat Refund"), QStringLiteral("arrow.uturn.backward"), TrovaraButton::Kind::Bordered, this);
        connect(m_refund, &QAbstractButton::clicked, this, [onRefund] {
            if (onRefund)
                onRefund();
        });
        actions->addWidget(m_refund);
    }
    layout->addLayout(actions);
}

QString RunnerAdminNativeOrderCard::figuresText() const
{
    QStringList parts;
    for (const QLabel *label : m_figures)
        parts << label->text();
    return parts.join(QStringLiteral(" | "));
}

QString RunnerAdminNativeOrderCard::timesText() const
{
    // Gives one or two parts, as the paid time is only among the labels when the order has one.
    QStringList parts;
    for (const QLabel *label : m_times)
        parts << label->text();
    return parts.join(QLatin1Char(' '));
}

} // namespace trovara
