/*
 * Fills an edit form from an existing event and keeps one form value, m_form, in step with its
 * widgets. An edit in a field runs readFields, which copies the widgets into m_form and calls
 * refresh, so the save button follows canSave. save asks m_form for a payload: a problem text
 * stays on the sheet as an error, while a JSON body is bound to the caller's operation and handed
 * to runChange. The edit signals are connected last in the constructor, because readFields needs
 * every widget to exist.
 */
#include "gui/runner_admin/runner_admin_event_settings_sheet.h"

#include "gui/design/divider.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

namespace {

// The minimum height is only a floor: the layout may make the editor taller, and longer text
// scrolls inside it.
QPlainTextEdit *editor(const QString &text, int minimumHeight, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setFont(TrovaraStyle::body());
    edit->setMinimumHeight(minimumHeight);
    // Without this, Tab would type a tab character and keyboard users could not move on to the
    // next field.
    edit->setTabChangesFocus(true);
    return edit;
}

QLineEdit *line(const QString &text, const QString &placeholder, QWidget *parent)
{
    return lineField(text, placeholder, parent);
}

} // namespace

// The inputs are filled from m_form and not from m_event, so what is shown is the same text that
// readFields later writes back and payload converts.
RunnerAdminEventSettingsSheet::RunnerAdminEventSettingsSheet(RunnerAdminNativeEvent event, SaveOperation onSave, QWidget *parent)
    : RunnerAdminSheet(QSize(620, 660), QSize(760, 760), parent)
    , m_event(std::move(event))
    , m_onSave(std::move(onSave))
    , m_form(RunnerAdminForms::EventSettingsForm::from(m_event))
{
    setWindowTitle(QStringLiteral("Ubah Event"));
    auto *layout = column(0);
    setLayout(layout);
    layout->addWidget(sheetHeader(QStringLiteral("Ubah Event"), QStringLiteral("/") + m_event.slug, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent vertical bar keeps the viewport width constant, so the fields do not jump
    // sideways when the form outgrows the sheet.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto *fields = column(14, 20);
    form->setLayout(fields);
    scroll->setWidget(form);
    // Only the scroll area has a stretch factor, so it takes the spare height while header and
    // footer keep theirs.
    layout->addWidget(scroll, 1);

    m_name = line(m_form.name, QStringLiteral("Nama event"), form);
    fields->addWidget(field(QStringLiteral("Nama event"), m_name, form, 6));
    m_description = editor(m_form.descriptionText, 90, form);
    fields->addWidget(field(QStringLiteral("Info event, lisensi, bantuan & refund"), m_description, form, 6));
    m_date = line(m_form.eventDate, QStringLiteral("YYYY-MM-DD"), form);
    fields->addWidget(field(QStringLiteral("Tanggal event (YYYY-MM-DD)"), m_date, form, 6));
    auto *figures = row(12);
    m_price = line(m_form.price, QStringLiteral("15000"), form);
    m_threshold = line(m_form.threshold, QStringLiteral("5"), form);
    // Equal stretch factors split the row in two halves whatever the captions measure.
    figures->addWidget(field(QStringLiteral("Harga / foto (IDR)"), m_price, form, 6), 1);
    figures->addWidget(field(QStringLiteral("Mulai diskon dari foto"), m_threshold, form, 6), 1);
    fields->addLayout(figures);
    m_discount = line(m_form.discount, QStringLiteral("10"), form);
    fields->addWidget(field(QStringLiteral("Diskon paket (%)"), m_discount, form, 6));
    m_payment = editor(m_form.paymentInstructions, 72, form);
    fields->addWidget(field(QStringLiteral("Instruksi pembayaran"), m_payment, form, 6));
    // Each pair holds the label shown and the value m_form.status works with: the segment labelled
    // "Arsip" stands for "archived".
    m_status = new RunnerAdminSegments({{QStringLiteral("Draft / tidak tampil"), QStringLiteral("draft")},
                                        {QStringLiteral("Published / tampil untuk pelari"), QStringLiteral("published")},
                                        {QStringLiteral("Arsip"), QStringLiteral("archived")}},
                                       form);
    m_status->setAccessibleName(QStringLiteral("Status"));
    m_status->setValue(m_form.status);
    fields->addWidget(field(QStringLiteral("Status event"), m_status, form, 6));

    auto *faceRow = row(10);
    m_faceSearch = new QCheckBox(form);
    m_faceSearch->setChecked(m_form.faceSearchEnabled);
    m_faceSearch->setAccessibleName(QStringLiteral("Aktifkan Cari dengan Wajah"));
    faceRow->addWidget(m_faceSearch, 0, Qt::AlignTop);
    auto *faceText = column(4);
    QLabel *faceTitle = text(QStringLiteral("Aktifkan Cari dengan Wajah"), weighted(TrovaraStyle::subheadline(), QFont::DemiBold), form);
    // The checkbox has no text of its own, so this buddy link and the accessible name above are
    // what tie the title to it.
    faceTitle->setBuddy(m_faceSearch);
    faceText->addWidget(faceTitle);
    faceText->addWidget(text(QStringLiteral("Mematikan fitur ini menghapus indeks wajah event dari database Worker. Aktifkan hanya jika "
                                            "peserta telah diberi pemberitahuan dan dasar izin yang sesuai tersedia."),
                             TrovaraStyle::caption(), form, true));
    faceRow->addLayout(faceText, 1);
    fields->addLayout(faceRow);
    m_error = tonedText({}, TrovaraStyle::caption(), TrovaraColors::systemRed, form);
    fields->addWidget(m_error);
    fields->addStretch(1);

    layout->addWidget(new Divider(this));
    auto *footer = row(10, 16);
    m_cancel = button(QStringLiteral("Batal"), {}, TrovaraButton::Kind::Bordered, this);
    m_save = button(QStringLiteral("Simpan Pengaturan"), {}, TrovaraButton::Kind::Prominent, this, TrovaraColors::systemOrange(this));
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    footer->addWidget(m_save);
    layout->addLayout(footer);

    // One handler serves all the inputs, because readFields reads the whole form whichever of them
    // changed.
    for (QLineEdit *edit : {m_name, m_date, m_price, m_threshold, m_discount})
        connect(edit, &QLineEdit::textChanged, this, [this] { readFields(); });
    for (QPlainTextEdit *edit : {m_description, m_payment})
        connect(edit, &QPlainTextEdit::textChanged, this, [this] { readFields(); });
    connect(m_status, &RunnerAdminSegments::chosen, this, [this] { readFields(); });
    connect(m_faceSearch, &QCheckBox::toggled, this, [this] { readFields(); });
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // QCoro tasks start at once, so the slot can drop the returned task.
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    refresh();
    m_name->setFocus();
}

// Copies the input as typed and judges nothing; the checks lie in canSave, asked by refresh, and
// in payload, asked by save.
void RunnerAdminEventSettingsSheet::readFields()
{
    m_form.name = m_name->text();
    m_form.descriptionText = m_description->toPlainText();
    m_form.eventDate = m_date->text();
    m_form.price = m_price->text();
    m_form.threshold = m_threshold->text();
    m_form.discount = m_discount->text();
    m_form.paymentInstructions = m_payment->toPlainText();
    m_form.status = m_status->value();
    m_form.faceSearchEnabled = m_faceSearch->isChecked();
    refresh();
}

// Derives the button and the error line from isBusy, canSave and errorText and stores nothing, so
// it can run at any time. While a change is running the button is off even for a valid form, which
// also stops a second save.
void RunnerAdminEventSettingsSheet::refresh()
{
    m_save->setEnabled(!isBusy() && m_form.canSave());
    m_save->setSpinsSymbol(isBusy());
    m_save->setText(isBusy() ? QStringLiteral("Menyimpan…") : QStringLiteral("Simpan Pengaturan"));
    m_error->setText(errorText().value_or(QString()));
    m_error->setVisible(errorText().has_value());
}

// The button's enabled state is the guard for direct callers too: a call while busy or with a form
// that cannot be saved returns without effect.
QCoro::Task<> RunnerAdminEventSettingsSheet::save()
{
    if (!m_save->isEnabled())
        co_return;
    // Holds either the JSON body or the text of a problem, so a form that passed canSave can still
    // be turned down here.
    const std::variant<QJsonObject, QString> payload = m_form.payload();
    if (const QString *problem = std::get_if<QString>(&payload)) {
        setErrorText(*problem);
        co_return;
    }
    // m_onSave is copied and not moved, so it is still there for another attempt after a failed
    // save.
    Operation change = [operation = m_onSave, body = std::get<QJsonObject>(payload)] { return operation(body); };
    co_await runChange(std::move(change));
}

} // namespace trovara
