#include "gui/drive/google_drive_view.h"

#include "core/drive/google_drive_service.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

GoogleDriveView::GoogleDriveView(GoogleDriveService *drive, QWidget *parent)
    : QWidget(parent)
    , m_drive(drive ? drive : GoogleDriveService::shared())
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addWidget(new TrovaraPageTitle(QStringLiteral("Upload Google Drive"), QString(),
                                           QStringLiteral("externaldrive.fill.badge.icloud")));

    auto *card = new QWidget;
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(10);
    cardColumn->addWidget(makeTrovaraLabel(QStringLiteral("Akun Google Drive"), TrovaraStyle::headline(), card));
    auto *row = new QHBoxLayout;
    m_account = makeTrovaraLabel(QString(), TrovaraStyle::body(), card);
    m_account->setWordWrap(true);
    m_account->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_account, 1);
    m_logout = new TrovaraButton(QStringLiteral("Logout"), QStringLiteral("rectangle.portrait.and.arrow.right"));
    m_logout->setDestructive(true);
    row->addWidget(m_logout);
    cardColumn->addLayout(row);
    m_login = new TrovaraButton(QStringLiteral("Login dengan Google"), QStringLiteral("person.crop.circle"),
                                TrovaraButton::Kind::Prominent);
    m_login->setControlSize(TrovaraButton::Size::Large);
    m_login->setFillsWidth(true);
    cardColumn->addWidget(m_login);
    m_status = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), card);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardColumn->addWidget(m_status);
    column->addWidget(new TrovaraSectionCard(card));
    column->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(page));

    if (m_drive) {
        QObject::connect(m_drive, &GoogleDriveService::changed, this, &GoogleDriveView::refresh);
        QObject::connect(m_login, &QAbstractButton::clicked, this, [this] {
            if (m_drive)
                m_drive->connect();
        });
        QObject::connect(m_logout, &QAbstractButton::clicked, this, [this] {
            if (m_drive)
                m_drive->disconnect();
        });
    }
    refresh();
}

void GoogleDriveView::refresh()
{
    const bool connected = m_drive && m_drive->isConnected();
    const bool busy = m_drive && m_drive->isBusy();
    if (connected)
        m_account->setText(QStringLiteral("Google Drive terhubung — ")
                           + (m_drive->accountEmail().isEmpty() ? QStringLiteral("Akun Google aktif") : m_drive->accountEmail()));
    else
        m_account->setText(QStringLiteral("Pilih akun Google pada halaman resmi Google, setujui izin Google Drive, lalu "
                                          "Trovara kembali otomatis."));
    m_logout->setVisible(connected);
    m_login->setVisible(!connected);
    m_login->setEnabled(m_drive && !busy);
    m_login->setText(busy ? QStringLiteral("Menghubungkan…") : QStringLiteral("Login dengan Google"));
    m_login->setSymbol(busy ? QStringLiteral("clock") : QStringLiteral("person.crop.circle"));
    const QString status = m_drive ? m_drive->statusMessage() : QString();
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    setLabelColor(m_status, connected ? TrovaraColors::secondaryText(this) : TrovaraColors::systemOrange(this));
}

} // namespace trovara
