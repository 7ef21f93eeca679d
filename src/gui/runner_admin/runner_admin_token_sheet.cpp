/*
 * Lays out a sheet that shows a token in grouped form above a copy and a done button. The grouped
 * text is for reading only; copying takes the untouched string held in m_token. The sheet starts
 * no operation through its base, so the only state that changes is m_copied, which copy sets and
 * refresh turns into the button's text and symbol.
 */
#include "gui/runner_admin/runner_admin_token_sheet.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

RunnerAdminTokenSheet::RunnerAdminTokenSheet(const QString &title, const QString &token, QWidget *parent)
    : RunnerAdminSheet(QSize(560, 380), QSize(620, 430), parent)
    , m_token(token)
{
    setWindowTitle(title);
    auto *layout = column(18, 26);
    setLayout(layout);
    layout->addStretch(1);
    layout->addWidget(new TrovaraIconTile(QStringLiteral("key.horizontal.fill"), TrovaraColors::systemOrange(this), 64, 18, 34,
                                          TrovaraIconTile::Fill::Tinted, this),
                      0, Qt::AlignHCenter);
    QLabel *heading = text(title, weighted(TrovaraStyle::title2(), QFont::Bold), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    QLabel *warning = text(QStringLiteral("Salin dan simpan token ini sekarang. Untuk keamanan, Worker tidak menampilkan token lama lagi. "
                                          "Setelah rotasi, token sebelumnya langsung tidak berlaku."),
                           TrovaraStyle::subheadline(), this, true);
    // The sheet is at least 560 wide and its layout has a margin of 26, which leaves 508, so a
    // paragraph of 500 fits even at the smallest size.
    addCentredParagraph(layout, warning, 500);

    auto *box = new RunnerAdminMaterialCard(12, 14, this);
    m_tokenLabel = text(groupedPublishToken(token), weighted(monospaced(TrovaraStyle::body()), QFont::DemiBold), box);
    m_tokenLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_tokenLabel->setWordWrap(true);
    // A long token breaks anywhere rather than widening the sheet.
    m_tokenLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    box->layout()->addWidget(m_tokenLabel);
    layout->addWidget(box);

    auto *buttons = row(10);
    m_copy = button(QStringLiteral("Salin Token"), QStringLiteral("doc.on.doc"), TrovaraButton::Kind::Prominent, this,
                    TrovaraColors::systemOrange(this));
    m_done = button(QStringLiteral("Selesai"), {}, TrovaraButton::Kind::Bordered, this);
    buttons->addStretch(1);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_done);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_copy, &QAbstractButton::clicked, this, &RunnerAdminTokenSheet::copy);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    // Focus starts on the copy button, so the keyboard reaches copying before closing.
    m_copy->setFocus();
}

void RunnerAdminTokenSheet::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Takes m_token rather than the label's text, which went through groupedPublishToken and may
    // differ from the real token.
    clipboard->setText(m_token);
    // Never set back to false, so the button keeps its copied look until the sheet closes; a
    // further click copies again.
    m_copied = true;
    refresh();
}

void RunnerAdminTokenSheet::refresh()
{
    // Both properties are derived from m_copied on each call, so the base class may call refresh
    // at any time without losing the copied look.
    m_copy->setText(m_copied ? QStringLiteral("Token Tersalin") : QStringLiteral("Salin Token"));
    m_copy->setSymbol(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

} // namespace trovara
