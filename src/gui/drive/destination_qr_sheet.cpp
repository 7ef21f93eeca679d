/*
 * Builds a column of widgets once in the constructor, then lets present() refill it whenever the
 * caller has new data. A QR image that could not be made arrives as an empty optional, and a
 * failure block then takes the picture's place in the column. The three buttons do no work of
 * their own: their clicks leave as signals. The constructor leaves the texts blank and both the
 * picture and the failure block unhidden, so present() has to run before the sheet is shown.
 */
#include "gui/drive/destination_qr_sheet.h"

#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

DestinationQRCodeSheet::DestinationQRCodeSheet(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(15);
    column->setAlignment(Qt::AlignHCenter);
    auto *symbol = new TrovaraSymbolView(QStringLiteral("qrcode"), 27, &systemBlue);
    symbol->setFixedSize(30, 30);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(makeTrovaraLabel(QStringLiteral("Barcode Link Folder Tujuan"), TrovaraStyle::systemFont(15, QFont::Bold),
                                       this),
                      0, Qt::AlignHCenter);
    m_folderName = makeTrovaraLabel(QString(), TrovaraStyle::body(), this);
    m_folderName->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_folderName);

    // The code on white with an 8-point margin, drawn without smoothing so each module stays square.
    m_image = new QLabel(this);
    // 266 is the 250-pixel code plus 8 on each side: 250 + 2 * 8. Change it together with the size
    // passed to scaled() in present().
    m_image->setFixedSize(266, 266);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setStyleSheet(QStringLiteral("background: white; border-radius: 8px;"));
    column->addWidget(m_image, 0, Qt::AlignHCenter);
    m_failure = new QWidget(this);
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    auto *warning = new TrovaraSymbolView(QStringLiteral("exclamationmark.triangle"), 34, &secondaryText);
    warning->setFixedSize(40, 40);
    failure->addWidget(warning, 0, Qt::AlignHCenter);
    failure->addWidget(makeTrovaraLabel(QStringLiteral("QR code tidak dapat dibuat."), TrovaraStyle::body(), m_failure),
                       0, Qt::AlignHCenter);
    column->addWidget(m_failure);

    m_link = makeTrovaraLabel(QString(), TrovaraStyle::caption(), this, true);
    m_link->setAlignment(Qt::AlignHCenter);
    m_link->setWordWrap(true);
    m_link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caps a long wrapped link at three caption lines plus 2 spare points, so it cannot keep
    // pushing the buttons down; text past that is cut off.
    m_link->setMaximumHeight(QFontMetrics(TrovaraStyle::caption()).lineSpacing() * 3 + 2);
    column->addWidget(m_link);
    auto *caption = makeTrovaraLabel(
        QStringLiteral("Pemindaian QR membuka folder tujuan. Pengguna tetap memerlukan izin akses dari Google Drive."),
        TrovaraStyle::caption(), this, true);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setWordWrap(true);
    column->addWidget(caption);
    column->addStretch(1);

    auto *buttons = makeRow(10);
    m_close = new TrovaraButton(QStringLiteral("Tutup"));
    m_save = new TrovaraButton(QStringLiteral("Save Barcode"), QStringLiteral("square.and.arrow.down"));
    m_copy = new TrovaraButton(QStringLiteral("Copy Link"), QStringLiteral("doc.on.doc"), TrovaraButton::Kind::Prominent);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_save);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    column->addLayout(buttons);

    QObject::connect(m_close, &QAbstractButton::clicked, this, &DestinationQRCodeSheet::closeRequested);
    QObject::connect(m_save, &QAbstractButton::clicked, this, &DestinationQRCodeSheet::saveRequested);
    QObject::connect(m_copy, &QAbstractButton::clicked, this, &DestinationQRCodeSheet::copyRequested);
}

void DestinationQRCodeSheet::present(const QString &folderName, const std::optional<QImage> &image, const QString &link)
{
    m_folderName->setText(folderName.isEmpty() ? QStringLiteral("Folder Google Drive") : folderName);
    m_image->setVisible(image.has_value());
    m_failure->setVisible(!image.has_value());
    // cacheKey() identifies the image's contents, so presenting the same image again skips the
    // scaling. 0 stands for no image and is also m_imageKey's starting value: going from an image
    // to none clears the old pixmap, while a first call without an image has nothing to clear.
    const qint64 key = image ? image->cacheKey() : 0;
    if (key != m_imageKey) {
        m_imageKey = key;
        m_image->setPixmap(image ? QPixmap::fromImage(image->scaled(250, 250, Qt::KeepAspectRatio, Qt::FastTransformation))
                                 : QPixmap());
    }
    m_link->setText(link);
    // Saving depends on the image and copying on the link, so a link whose code could not be made
    // can still be copied.
    m_save->setEnabled(image.has_value());
    m_copy->setEnabled(!link.isEmpty());
}

} // namespace trovara
