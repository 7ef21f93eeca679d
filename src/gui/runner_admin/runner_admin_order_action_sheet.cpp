/*
 * Puts up the confirmation for one order change, either marking it paid or recording its refund.
 * The `refund` flag picks the title, symbol, explanation, tone and button label during
 * construction; after that both variants follow the same path. A click on the confirm button runs
 * confirm(), which passes the caller's operation to the base sheet's runChange(). The busy state
 * and error text come from the base sheet, and refresh() copies them onto the widgets.
 */
#include "gui/runner_admin/runner_admin_order_action_sheet.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

QString RunnerAdminOrderActionSheet::summary(const RunnerAdminNativeOrder &order)
{
    // A missing photo count or total is shown as 0, so the line keeps its three parts whatever the
    // order lacks.
    return order.eventSlug + QStringLiteral(" • ") + QString::number(order.photoCount.value_or(0)) + QStringLiteral(" foto • ")
           + formatRunnerIDR(order.total.value_or(0));
}

RunnerAdminOrderActionSheet::RunnerAdminOrderActionSheet(RunnerAdminNativeOrder order, bool refund, Operation onConfirm,
                                                         QWidget *parent)
    : RunnerAdminSheet(QSize(540, 340), QSize(600, 390), parent)
    , m_order(std::move(order))
    , m_refund(refund)
    , m_onConfirm(std::move(onConfirm))
{
    // The tone is kept as a function of a widget rather than a finished colour, so it can be given
    // to the symbol as it is and resolved for the button further down.
    const Tone tone = refund ? Tone(TrovaraColors::systemOrange) : Tone(TrovaraColors::systemGreen);
    const QString title = refund ? QStringLiteral("Catat Refund Selesai") : QStringLiteral("Verifikasi Pembayaran");
    setWindowTitle(title);
    auto *layout = column(16, 26);
    setLayout(layout);
    layout->addStretch(1);
    m_symbol = new TrovaraSymbolView(refund ? QStringLiteral("arrow.uturn.backward.circle.fill") : QStringLiteral("checkmark.seal.fill"), 38,
                                     tone, this);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = text(title, weighted(TrovaraStyle::title2(), QFont::Bold), this);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    QLabel *id = text(m_order.orderID, monospaced(TrovaraStyle::headline()), this);
    id->setAlignment(Qt::AlignCenter);
    // Lets the id be selected and copied, for instance to look the payment up before confirming.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(id);
    QLabel *explanation = text(refund ? QStringLiteral("Pastikan dana pesanan ini benar-benar sudah dikembalikan melalui kanal pembayaran. Tindakan "
                                                       "ini hanya mencatat status refund di Runner dan menutup akses unduhan.")
                                      : QStringLiteral("Pastikan pembayaran pesanan ini benar-benar sudah masuk. Setelah ditandai lunas, akses "
                                                       "unduhan resolusi penuh terbuka bagi pembeli."),
                               TrovaraStyle::subheadline(), this, true);
    addCentredParagraph(layout, explanation, 520);
    m_summary = text(summary(m_order), TrovaraStyle::systemFont(13, QFont::DemiBold), this);
    m_summary->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_summary);
    // Starts empty; refresh() at the end of the constructor hides it until there is an error.
    m_error = tonedText({}, TrovaraStyle::caption(), TrovaraColors::systemRed, this);
    m_error->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_error);

    auto *buttons = row(10);
    m_cancel = button(QStringLiteral("Batal"), {}, TrovaraButton::Kind::Bordered, this);
    // The button takes a plain colour, so the tone is resolved here, once, against this sheet.
    m_confirm = button(refund ? QStringLiteral("Konfirmasi Refund") : QStringLiteral("Tandai Lunas"), {},
                       TrovaraButton::Kind::Prominent, this, tone(this));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // The returned task is dropped on purpose of the signal handler's shape: QCoro starts the
    // coroutine at once and lets it run on without its handle.
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    // Has to come after all widgets exist, because refresh() uses the confirm button and the error
    // label without a null check.
    refresh();
    m_confirm->setFocus();
}

void RunnerAdminOrderActionSheet::refresh()
{
    // Disabled while a change is running, so a second click cannot start the same change again.
    m_confirm->setEnabled(!isBusy());
    m_confirm->setSpinsSymbol(isBusy());
    m_error->setText(errorText().value_or(QString()));
    // Hidden rather than left blank, so that without an error the label takes no room in the
    // layout.
    m_error->setVisible(errorText().has_value());
}

QCoro::Task<> RunnerAdminOrderActionSheet::confirm()
{
    // Works on a copy: moving the member itself into runChange() would leave nothing to call when
    // the user tries again after a failure.
    Operation change = m_onConfirm;
    co_await runChange(std::move(change), true);
}

} // namespace trovara
