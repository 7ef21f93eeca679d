/*
 * Asks for typed confirmation and then runs a deletion handed in by the caller. The constructor
 * builds a plain or a purge layout, and each edit calls refresh(), which works out from the typed
 * text and the busy state whether the delete button is enabled. deleteEvent() takes that button
 * state as its permission and hands the work to the base sheet's runChange().
 */
#include "gui/runner_admin/runner_admin_delete_event_sheet.h"

#include "core/runner/runner_admin_forms.h"
#include "gui/design/divider.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

RunnerAdminDeleteEventSheet::RunnerAdminDeleteEventSheet(RunnerAdminNativeEvent event, bool purgeHistory,
                                                         DeleteOperation onDelete, QWidget *parent)
    : RunnerAdminSheet(purgeHistory ? QSize(560, 520) : QSize(560, 400), purgeHistory ? QSize(620, 540) : QSize(620, 430),
                       parent)
    , m_event(std::move(event))
    , m_purgeHistory(purgeHistory)
    , m_onDelete(std::move(onDelete))
{
    const QString title = purgeHistory ? QStringLiteral("Hapus Event + Riwayat Pesanan") : QStringLiteral("Hapus Event");
    setWindowTitle(title);
    auto *layout = column(16, 24);
    setLayout(layout);

    auto *header = row(12);
    header->addWidget(new TrovaraSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 30, TrovaraColors::systemRed, this),
                      0, Qt::AlignTop);
    auto *titles = column(3);
    titles->addWidget(text(title, TrovaraStyle::systemFont(20, QFont::Bold), this));
    titles->addWidget(slugText(m_event.slug, monospaced(TrovaraStyle::caption()), this));
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addWidget(new Divider(this));

    // The two texts promise different results: purge lists order history among what is deleted,
    // plain says an event with orders is refused. They must stay in line with what the operation
    // does for each value of purge.
    if (purgeHistory) {
        layout->addWidget(tonedText(QStringLiteral("PERINGATAN: Tindakan permanen ini menghapus event, semua riwayat pesanan (menunggu, lunas, "
                                                   "refund, dibatalkan), item pesanan, indeks BIB, dan indeks wajah dari database Trovara "
                                                   "Runner. Ini tidak dapat dibatalkan."),
                                    TrovaraStyle::body(), TrovaraColors::systemRed, this));
        layout->addWidget(text(QStringLiteral("File asli di Google Drive/Lumora dan bukti transaksi di bank atau WhatsApp tidak dihapus. "
                                              "Ekspor data yang perlu disimpan sebelum melanjutkan."),
                               TrovaraStyle::caption(), this, true));
    } else {
        layout->addWidget(text(QStringLiteral("Event dan indeks foto/BIB di Runner akan dihapus. Jika event memiliki riwayat pesanan, Worker "
                                              "akan menolak penghapusan biasa agar transaksi tidak hilang. File asli di Google "
                                              "Drive/Lumora tetap ada."),
                               TrovaraStyle::body(), this));
    }

    m_slug = lineField({}, m_event.slug, this);
    layout->addWidget(field(QStringLiteral("Ketik slug event untuk mengonfirmasi"), m_slug, this));
    if (purgeHistory) {
        // Made in purge mode only; otherwise m_phrase stays null and refresh() must test it before
        // reading.
        m_phrase = lineField({}, RunnerAdminForms::purgeConfirmationPhrase, this);
        layout->addWidget(field(QStringLiteral("Konfirmasi terakhir: ketik HAPUS SEMUA PESANAN"), m_phrase, this));
        connect(m_phrase, &QLineEdit::textChanged, this, &RunnerAdminDeleteEventSheet::refresh);
    }
    m_error = tonedText({}, TrovaraStyle::caption(), TrovaraColors::systemRed, this);
    layout->addWidget(m_error);
    layout->addStretch(1);

    auto *buttons = row(10);
    m_cancel = button(QStringLiteral("Batal"), {}, TrovaraButton::Kind::Bordered, this);
    m_delete = button(purgeHistory ? QStringLiteral("Hapus Permanen") : QStringLiteral("Hapus Event"), {},
                      TrovaraButton::Kind::Bordered, this);
    m_delete->setDestructive(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_delete);
    layout->addLayout(buttons);

    connect(m_slug, &QLineEdit::textChanged, this, &RunnerAdminDeleteEventSheet::refresh);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle, so
    // the deletion still goes ahead.
    connect(m_delete, &QAbstractButton::clicked, this, [this] { deleteEvent(); });
    // Needs the fields, the error label and the delete button to exist, so it comes after them; it
    // sets the first state of the button before the user types.
    refresh();
    m_slug->setFocus();
}

void RunnerAdminDeleteEventSheet::refresh()
{
    const QString phrase = m_phrase ? m_phrase->text() : QString();
    // Being busy disables the button whatever is typed, so a second click cannot start another
    // deletion. In plain mode the phrase passed is empty.
    m_delete->setEnabled(!isBusy() && RunnerAdminForms::canConfirmDeletion(m_event, m_purgeHistory, m_slug->text(), phrase));
    m_delete->setSpinsSymbol(isBusy());
    m_delete->setText(isBusy()           ? QStringLiteral("Menghapus…")
                      : m_purgeHistory ? QStringLiteral("Hapus Permanen")
                                       : QStringLiteral("Hapus Event"));
    m_error->setText(errorText().value_or(QString()));
    m_error->setVisible(errorText().has_value());
}

QCoro::Task<> RunnerAdminDeleteEventSheet::deleteEvent()
{
    // This method is public and can be called without a click, so the check is repeated here. It
    // relies on refresh() having run since the last change of text or busy state.
    if (!m_delete->isEnabled())
        co_return;
    // The event's own slug, which the typed text equals.
    Operation change = [operation = m_onDelete, slug = m_event.slug, purge = m_purgeHistory] { return operation(slug, purge); };
    // The operation holds copies of the callback, the slug and the flag and does not refer to the
    // sheet.
    co_await runChange(std::move(change));
}

} // namespace trovara
