/*
 * Builds the card for one portal event entirely in the constructor: header, figures, face and date
 * line, then one or two rows of buttons, stacked into the layout the base card already owns. The
 * texts are not updated afterwards, so a changed event needs a new card. Labels and buttons are
 * put in lists as they are made, and the text getters and the button lookup read from those lists.
 * A click only calls the function handed in for it; the card changes no event itself.
 */
#include "gui/runner_admin/runner_admin_native_event_card.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/divider.h"
#include "gui/design/flow_layout.h"
#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

QString RunnerAdminNativeEventCard::discountText(const RunnerAdminNativeEvent &event)
{
    // A missing percentage does not suppress the text: threshold 3 without one gives "Diskon 0%
    // mulai 3 foto". Threshold 0 gives an empty string, which makes the constructor leave the
    // label out.
    if (!event.bundleThreshold || *event.bundleThreshold < 1)
        return {};
    return QStringLiteral("Diskon %1% mulai %2 foto").arg(event.bundleDiscountPercent.value_or(0)).arg(*event.bundleThreshold);
}

RunnerAdminNativeEventCard::RunnerAdminNativeEventCard(RunnerAdminNativeEvent event, Actions actions, QWidget *parent)
    : RunnerAdminMaterialCard(15, 14, parent)
    , m_event(std::move(event))
{
    // Registers the symbol resource before the first icon of the card is created.
    ensureSymbols();
    // Not Maximum: that holds the card to its one-row hint and cuts the rows that wrap.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The cast holds because the base card's constructor installs a QVBoxLayout; another layout
    // type there would break this line.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->setSpacing(10);

    // Header.
    auto *header = row(12);
    header->addWidget(new TrovaraIconTile(QStringLiteral("calendar"), TrovaraColors::systemOrange(this), 40, 11, 21,
                                          TrovaraIconTile::Fill::Tinted, this),
                      0, Qt::AlignTop);
    auto *titles = column(4);
    titles->addWidget(text(m_event.name, TrovaraStyle::headline(), this));
    titles->addWidget(slugText(m_event.slug, monospaced(TrovaraStyle::caption()), this));
    header->addLayout(titles, 1);
    // An absent status compares unequal, so it gets the secondary tone along with the "unknown"
    // text below.
    const bool published = m_event.status == QStringLiteral("published");
    m_badge = new RunnerAdminBadge(m_event.status.value_or(QStringLiteral("unknown")), weighted(TrovaraStyle::caption(), QFont::DemiBold),
                                   published ? Tone(TrovaraColors::systemGreen) : Tone(TrovaraColors::secondaryText), this);
    header->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Figures, and the face and date line; both wrap in a narrow card.
    auto *figures = new FlowLayout(16, 4, Qt::AlignHCenter);
    // Icon and count share one small widget, so the flow layout wraps them together and never
    // parts them.
    auto *photos = new QWidget(this);
    auto *photosRow = row(4);
    photos->setLayout(photosRow);
    photosRow->addWidget(new TrovaraSymbolView(QStringLiteral("photo.stack"), 12, TrovaraColors::secondaryText, photos));
    // The default locale groups the digits, so 1200 photos reads "1.200 foto online" under an
    // Indonesian locale; a missing count reads as 0.
    QLabel *photoCount = text(QLocale().toString(m_event.publishedPhotos.value_or(0)) + QStringLiteral(" foto online"),
                              TrovaraStyle::caption(), photos, true, false);
    photosRow->addWidget(photoCount);
    figures->addWidget(photos);
    m_figures << photoCount;
    m_figures << text(formatRunnerIDR(m_event.pricePerPhoto.value_or(0)) + QStringLiteral("/foto"), TrovaraStyle::caption(), this, true, false);
    figures->addWidget(m_figures.last());
    if (const QString discount = discountText(m_event); !discount.isEmpty()) {
        m_figures << text(discount, TrovaraStyle::caption(), this, true, false);
        figures->addWidget(m_figures.last());
    }
    layout->addLayout(figures);

    auto *face = new FlowLayout(6, 2, Qt::AlignHCenter);
    auto *faceSymbol = new TrovaraSymbolView(QStringLiteral("faceid"), 11, TrovaraColors::secondaryText, this);
    face->addWidget(faceSymbol);
    // Face search counts as on only for the value 1; anything else reads "Nonaktif".
    m_faceAndDate << text(QStringLiteral("Cari dengan Wajah: ")
                              + (m_event.faceSearchEnabled == 1 ? QStringLiteral("Aktif") : QStringLiteral("Nonaktif")),
                          caption2(), this, true, false);
    face->addWidget(m_faceAndDate.last());
    // An empty date is treated like an absent one, otherwise the line would end in a bare
    // "Tanggal:" caption.
    if (m_event.eventDate && !m_event.eventDate->isEmpty()) {
        m_faceAndDate << text(QStringLiteral("• Tanggal: ") + *m_event.eventDate, caption2(), this, true, false);
        face->addWidget(m_faceAndDate.last());
    }
    layout->addLayout(face);
    layout->addWidget(new Divider(this));

    // Buttons.
    const bool manages = RunnerAdminRoles::managesEvent(m_event);
    const auto add = [&](QLayout *into, const QString &label, const QString &symbol, const std::function<void()> &action,
                         bool destructive) {
        TrovaraButton *b = button(label, symbol, TrovaraButton::Kind::Bordered, this);
        b->setDestructive(destructive);
        // The handler keeps its own copy of the function, because the constructor's `actions`
        // argument is gone by the time of a click. An unset function makes the click do nothing.
        connect(b, &QAbstractButton::clicked, this, [action] {
            if (action)
                action();
        });
        into->addWidget(b);
        m_buttons << b;
    };
    auto *actionRow = new FlowLayout(8, 8);
    add(actionRow, QStringLiteral("QR / Link"), QStringLiteral("qrcode"), actions.onQR, false);
    add(actionRow, QStringLiteral("Cari BIB"), QStringLiteral("magnifyingglass"), actions.onOpenPublic, false);
    if (manages)
        add(actionRow, QStringLiteral("Ubah Event"), QStringLiteral("slider.horizontal.3"), actions.onEdit, false);
    layout->addLayout(actionRow);
    if (manages) {
        auto *managementRow = new FlowLayout(8, 8);
        add(managementRow, QStringLiteral("Rotasi Token"), QStringLiteral("arrow.triangle.2.circlepath"), actions.onRotate, false);
        add(managementRow, QStringLiteral("Hapus Event"), QStringLiteral("trash"), actions.onDelete, true);
        add(managementRow, QStringLiteral("Hapus + Riwayat Pesanan"), QStringLiteral("trash.slash"), actions.onDeleteAll, true);
        layout->addLayout(managementRow);
    }
}

// Joins the labels in the order they were added: photos, price, then the discount if there is one,
// as in "3 foto online | Rp15.000/foto".
QString RunnerAdminNativeEventCard::figuresText() const
{
    QStringList parts;
    for (const QLabel *label : m_figures)
        parts << label->text();
    return parts.join(QStringLiteral(" | "));
}

QString RunnerAdminNativeEventCard::faceAndDateText() const
{
    QStringList parts;
    for (const QLabel *label : m_faceAndDate)
        parts << label->text();
    return parts.join(QLatin1Char(' '));
}

TrovaraButton *RunnerAdminNativeEventCard::actionButton(const QString &label) const
{
    // The match is on the exact visible text, so rewording a button above also changes the label a
    // caller has to ask for.
    for (TrovaraButton *b : m_buttons) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

} // namespace trovara
