/*
 * Shows the admin console as one widget with a login or registration card and a dashboard of
 * events and orders. Edits are written to m_console, and refresh writes the state of console and
 * model back into the widgets, with the fields' signals blocked. Card buttons mostly set a route
 * instead of opening a dialog: routeChanged leads to presentRoute, which swaps the open sub-sheet,
 * and a finished sheet clears its route again. Sub-sheets reach the model through a QPointer and
 * free coroutines, so an operation started after the model is gone answers with an error.
 */
#include "gui/runner_admin/runner_admin_management_sheet.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/divider.h"
#include "gui/design/flow_layout.h"
#include "gui/design/message_box_room.h"
#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_style.h"
#include "gui/runner/runner_admin_face_indexer_sheet.h"
#include "gui/runner_admin/runner_admin_delete_event_sheet.h"
#include "gui/runner_admin/runner_admin_event_qr_sheet.h"
#include "gui/runner_admin/runner_admin_event_settings_sheet.h"
#include "gui/runner_admin/runner_admin_native_event_card.h"
#include "gui/runner_admin/runner_admin_native_order_card.h"
#include "gui/runner_admin/runner_admin_order_action_sheet.h"
#include "gui/runner_admin/runner_admin_parts.h"
#include "gui/runner_admin/runner_admin_token_sheet.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace trovara {

using namespace RunnerAdminParts;

namespace {

using Outcome = Result<void, RunnerAdminNativeAPIError>;

// Modal for the whole program, yet without an event loop of its own: the console may be closed
// under it (another screen shown), and then the question goes with it, unanswered.
void askBeforeRotating(const RunnerAdminNativeEvent &event, QWidget *parent, std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Rotasi token publikasi?"),
                                QStringLiteral("Rotasi token publikasi?"), QMessageBox::NoButton, parent);
    // Nobody waits for the box or keeps a pointer to it, so it has to delete itself once it is
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // The slug becomes part of the text, so the box must not guess that the message is rich text
    // and interpret it.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        QStringLiteral("Token untuk /") + event.slug +
        QStringLiteral(" akan diganti. Token lama langsung tidak berlaku. Lanjutkan hanya jika siap memperbarui token "
                       "pada Trovara."));
    QPushButton *rotate = box->addButton(QStringLiteral("Rotasi Token"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Batal"), QMessageBox::RejectRole);
    box->setDefaultButton(rotate);
    makeRoomForTitle(*box);
    // Only the rotate button counts as yes. Cancel, Escape and closing the window leave another
    // button, or none, as the clicked one, and the answer is then false.
    QObject::connect(box, &QDialog::finished, box,
                     [box, rotate, answer = std::move(answer)] { answer(box->clickedButton() == rotate); });
    box->show();
}

// The result a sub-sheet gets when its operation starts after the model was destroyed, so it has a
// text to show instead of a call through a dead pointer.
Outcome modelGone()
{
    return Err{RunnerAdminNativeAPIError{QStringLiteral("Kelola Event & Pesanan sudah ditutup."), std::nullopt}};
}

// The sub-sheets' operations, as plain coroutines so nothing they need lives in a closure.
QCoro::Task<Outcome> saveSettings(QPointer<RunnerAdminNativeModel> model, QString slug, QJsonObject payload)
{
    // The parameters are taken by value and so live in the coroutine frame, which keeps slug and
    // payload alive while the call below is suspended. The model is checked once, before that
    // call.
    if (!model)
        co_return modelGone();
    co_return co_await model->saveSettings(slug, payload);
}

QCoro::Task<Outcome> deleteEvent(QPointer<RunnerAdminNativeModel> model, QString slug, bool purge)
{
    if (!model)
        co_return modelGone();
    co_return co_await model->deleteEvent(slug, purge);
}

// Serves both order sheets: refund selects which of the two model calls is awaited, so a sheet
// built for a payment cannot end in a refund.
QCoro::Task<Outcome> changeOrder(QPointer<RunnerAdminNativeModel> model, QString orderID, bool refund)
{
    if (!model)
        co_return modelGone();
    if (refund)
        co_return co_await model->markOrderRefunded(orderID);
    co_return co_await model->markOrderPaid(orderID);
}

QLineEdit *lineEdit(const QString &placeholder, QWidget *parent)
{
    return lineField({}, placeholder, parent);
}

// The editor may grow with the layout between the two heights; text beyond the maximum scrolls
// inside it.
QPlainTextEdit *textEditor(int minimum, int maximum, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setFont(TrovaraStyle::body());
    edit->setMinimumHeight(minimum);
    edit->setMaximumHeight(maximum);
    edit->setTabChangesFocus(true);
    return edit;
}

// The scroll area takes ownership of content, which is why callers may create their pages without
// a parent. As the content is resized to the viewport and there is no horizontal bar, content that
// cannot shrink far enough is cut at the right edge; MinimumWidthFollower prevents that for the
// card lists.
QScrollArea *scrollArea(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// Keeps a list's scroll area (no horizontal bar) as wide as its narrowest cards can be, so a
// narrow console takes the room from the neighbouring column instead of cutting the cards.
class MinimumWidthFollower : public QObject
{
public:
    // The scroll area is the parent and so owns the follower. Its content widget must be set
    // before this runs, because the filter is installed on that widget.
    explicit MinimumWidthFollower(QScrollArea *scroll)
        : QObject(scroll)
        , m_scroll(scroll)
    {
        scroll->widget()->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends this event to a widget whose layout was invalidated, for example when a card is
        // added or removed. Returning false lets the event go on, as the content still has to lay
        // itself out.
        if (event->type() == QEvent::LayoutRequest)
            apply();
        return false;
    }

private:
    void apply()
    {
        // The bar is counted whether or not it is showing, so its appearance does not squeeze the
        // cards. Cards that need 400 with a bar 14 wide give 414, the frame adding nothing because
        // scrollArea removed it.
        m_scroll->setMinimumWidth(m_scroll->widget()->minimumSizeHint().width() + m_scroll->verticalScrollBar()->sizeHint().width()
                                  + 2 * m_scroll->frameWidth());
    }

    QScrollArea *m_scroll;
};

// Writes the console's value back without echoing it to the console: a field's signal would
// read its neighbours before they are written too.
void setTextKeepingCursor(QLineEdit *edit, const QString &text)
{
    // This early return is what keeps the cursor: setText would move it to the end. After the user
    // types, field and console usually agree, so the field is left alone.
    if (edit->text() == text)
        return;
    const QSignalBlocker quiet(edit);
    edit->setText(text);
}

void setTextKeepingCursor(QPlainTextEdit *edit, const QString &text)
{
    // The comparison matters even more here, since setPlainText also resets the undo history.
    if (edit->toPlainText() == text)
        return;
    const QSignalBlocker quiet(edit);
    edit->setPlainText(text);
}

// A text-only button that reads like a link ("Buat Akun", "syarat").
TrovaraButton *linkButton(const QString &text, QWidget *parent, bool small)
{
    auto *b = new TrovaraButton(text, {}, TrovaraButton::Kind::Plain, parent);
    b->setFont(weighted(small ? TrovaraStyle::caption() : TrovaraStyle::subheadline(), QFont::DemiBold));
    b->setTint(TrovaraColors::systemOrange(parent));
    return b;
}

// The login card: the control background, rounded, with a hairline.
class LoginCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path, so the path is moved in by half a pixel to
        // fall on whole pixels. A card 460 wide gets a path from 0.5 to 459.5, and its border is
        // not clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(palette().color(QPalette::Base));
        p.setPen(QPen(TrovaraColors::quaternary(this), 1));
        p.drawRoundedRect(r, 20, 20);
    }
};

// The green dot beside the signed-in account.
class SessionDot : public QWidget
{
public:
    explicit SessionDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TrovaraColors::systemGreen(this));
        p.drawEllipse(rect());
    }
};

// The status footer's band on the thin material.
class FooterBand : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), TrovaraColors::withAlpha(TrovaraColors::regularMaterial(this), 0.6));
        p.setPen(TrovaraColors::quaternary(this));
        p.drawLine(rect().topLeft(), rect().topRight());
    }
};

} // namespace

// The rotation question and the face indexer dialog are held in members that get their defaults
// here; rotateToken and makeSheet call whatever those members hold. The console takes over the
// model in the initialiser list, because the builders in the body already ask for it.
RunnerAdminManagementSheet::RunnerAdminManagementSheet(std::unique_ptr<RunnerAdminNativeModel> model, QWidget *parent)
    : QWidget(parent)
    , m_console(std::make_unique<RunnerAdminConsole>(std::move(model)))
    , m_confirmRotation(askBeforeRotating)
    , m_faceIndexerFactory([](QWidget *p) -> QDialog * { return new RunnerAdminFaceIndexerSheet(nullptr, RunnerPortalAddress::apiBase(), p); })
{
    ensureSymbols();
    setObjectName(QStringLiteral("runnerAdminConsole"));
    auto *layout = column(0);
    setLayout(layout);
    layout->addWidget(buildHeaderBar());
    m_headerDivider = new Divider(this);
    layout->addWidget(m_headerDivider);
    m_faces = new QStackedWidget(this);
    // Both faces are built once and kept for the life of the console. refresh only switches
    // between them, so their widgets can be updated while they are out of sight.
    m_loginView = buildLoginView();
    m_dashboard = buildDashboard();
    m_faces->addWidget(m_loginView);
    m_faces->addWidget(m_dashboard);
    layout->addWidget(m_faces, 1);
    layout->addWidget(buildStatusFooter());

    // Connected after the builders, since refresh touches widgets from each of them. Redrawing and
    // routing are separate signals, so an ordinary change does not disturb an open sub-sheet.
    connect(m_console.get(), &RunnerAdminConsole::changed, this, &RunnerAdminManagementSheet::refresh);
    connect(m_console.get(), &RunnerAdminConsole::routeChanged, this, &RunnerAdminManagementSheet::presentRoute);
    refresh();
}

// The open sheet is a child and would otherwise be deleted by the QWidget base, after m_console
// and the other members are gone. Deleting it here keeps them alive for it, and disconnecting
// first stops its last signals from reaching this half-destroyed object.
RunnerAdminManagementSheet::~RunnerAdminManagementSheet()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet;
    }
}

// Answers from the page on screen and not from the console, so it reflects a change in the console
// only after the next refresh.
bool RunnerAdminManagementSheet::showsDashboard() const
{
    return m_faces->currentWidget() == m_dashboard;
}

void RunnerAdminManagementSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it becomes visible, so the console can hear this more
    // than once in its life.
    m_console->shown();
}

void RunnerAdminManagementSheet::keyPressEvent(QKeyEvent *event)
{
    // Escape is the close button's shortcut; the fields leave it to the console.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only asks to be closed, as the close button does; the widget does not hide itself.
        // Escape with a modifier is not taken and goes on to the base class.
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RunnerAdminManagementSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), TrovaraColors::windowBackground(this));
    // Set after the base fill, so the window colour stays opaque and only the wash is drawn at 22
    // percent.
    p.setOpacity(0.22);
    TrovaraPageBackground::paintWash(p, rect(), this, 0.03);
}

// ---- bars

QWidget *RunnerAdminManagementSheet::buildHeaderBar()
{
    auto *bar = new QWidget(this);
    auto *layout = row(12);
    layout->setContentsMargins(18, 14, 18, 14);
    bar->setLayout(layout);
    layout->addWidget(new TrovaraIconTile(QStringLiteral("calendar.badge.gearshape"), TrovaraColors::systemOrange(this), 42, 12, 26,
                                          TrovaraIconTile::Fill::Tinted, bar));
    auto *titles = column(3);
    titles->addWidget(text(QStringLiteral("Kelola Event & Pesanan"), TrovaraStyle::headline(), bar, false, false));
    titles->addWidget(text(QStringLiteral("Trovara Linux • Dashboard native"), TrovaraStyle::caption(), bar, true, false));
    layout->addLayout(titles);
    layout->addStretch(1);

    // Name, role and dot share one widget, so refresh can hide them together while there is no
    // session.
    m_sessionBox = new QWidget(bar);
    auto *session = row(8);
    m_sessionBox->setLayout(session);
    auto *names = column(3);
    m_sessionName = text({}, weighted(TrovaraStyle::subheadline(), QFont::DemiBold), m_sessionBox, false, false);
    m_sessionName->setAlignment(Qt::AlignRight);
    m_sessionRole = text({}, TrovaraStyle::caption(), m_sessionBox, true, false);
    m_sessionRole->setAlignment(Qt::AlignRight);
    names->addWidget(m_sessionName);
    names->addWidget(m_sessionRole);
    session->addLayout(names);
    auto *dot = new SessionDot(m_sessionBox);
    session->addWidget(dot);
    layout->addWidget(m_sessionBox);

    m_worker = button(QStringLiteral("Tes Worker"), QStringLiteral("antenna.radiowaves.left.and.right"), TrovaraButton::Kind::Bordered, bar);
    layout->addWidget(m_worker);
    m_close = button({}, QStringLiteral("xmark"), TrovaraButton::Kind::Bordered, bar);
    // The button shows a symbol and no text, so the tooltip and the accessible name have to carry
    // its words.
    m_close->setToolTip(QStringLiteral("Tutup Kelola Event & Pesanan"));
    m_close->setAccessibleName(QStringLiteral("Tutup Kelola Event & Pesanan"));
    m_close->setFixedSize(28, 28);
    layout->addWidget(m_close);

    connect(m_worker, &QAbstractButton::clicked, this, [this] { model().testWorker(); });
    connect(m_close, &QAbstractButton::clicked, this, &RunnerAdminManagementSheet::closeRequested);
    return bar;
}

QWidget *RunnerAdminManagementSheet::buildStatusFooter()
{
    auto *band = new FooterBand(this);
    auto *layout = row(8);
    layout->setContentsMargins(18, 10, 18, 10);
    band->setLayout(layout);
    m_statusSymbol = new TrovaraSymbolView(QStringLiteral("info.circle"), 13, TrovaraColors::secondaryText, band);
    layout->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    m_status = text({}, TrovaraStyle::caption(), band, true);
    // Makes the message selectable by mouse and keyboard, so an error text can be copied.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Room for two lines plus 2 pixels: a line spacing of 15 gives 32. A long message therefore
    // cannot take height from the pages above.
    m_status->setMaximumHeight(QFontMetrics(m_status->font()).lineSpacing() * 2 + 2);
    // With the horizontal hint ignored, a long message does not force the whole console to become
    // wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_status, 1);
    return band;
}

// ---- login and registration

QWidget *RunnerAdminManagementSheet::buildLoginView()
{
    auto *page = new QWidget;
    auto *outer = column(0, 20);
    page->setLayout(outer);
    outer->addStretch(1);

    auto *card = new LoginCard(page);
    card->setMaximumWidth(460);
    // Maximum keeps the card from growing taller than its contents, so the stretches above and
    // below it centre it in the page.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *rows = column(16, 24);
    card->setLayout(rows);

    auto *header = row(12);
    header->addWidget(new TrovaraIconTile(QStringLiteral("calendar.badge.gearshape"), TrovaraColors::systemOrange(this), 56, 14, 28,
                                          TrovaraIconTile::Fill::Tinted, card));
    auto *titles = column(3);
    titles->addWidget(text(QStringLiteral("Masuk Portal Fotografer & Admin"), TrovaraStyle::headline(), card));
    titles->addWidget(text(QStringLiteral("Kelola Event & Pesanan"), TrovaraStyle::subheadline(), card, true));
    header->addLayout(titles, 1);
    rows->addLayout(header);
    rows->addWidget(new Divider(card));

    // Login mode.
    m_loginForm = new QWidget(card);
    auto *login = column(12);
    m_loginForm->setLayout(login);
    m_loginIdentifier = lineEdit(QStringLiteral("Username Anda"), m_loginForm);
    // Usernames are lower case, so on-screen keyboards are asked not to capitalise or complete
    // them.
    m_loginIdentifier->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    login->addWidget(field(QStringLiteral("Username"), m_loginIdentifier, m_loginForm));
    m_loginPassword = lineEdit(QStringLiteral("Kata sandi Anda"), m_loginForm);
    m_loginPassword->setEchoMode(QLineEdit::Password);
    login->addWidget(field(QStringLiteral("Kata sandi"), m_loginPassword, m_loginForm));
    // Symbol and text are wrapped in one widget, so hiding it leaves no lone warning sign behind.
    m_loginErrorRow = new QWidget(m_loginForm);
    auto *errorRow = row(6);
    m_loginErrorRow->setLayout(errorRow);
    errorRow->addWidget(new TrovaraSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, TrovaraColors::systemRed, m_loginErrorRow),
                        0, Qt::AlignTop);
    m_loginError = tonedText({}, TrovaraStyle::caption(), TrovaraColors::systemRed, m_loginErrorRow);
    errorRow->addWidget(m_loginError, 1);
    login->addWidget(m_loginErrorRow);
    m_loginButton = button(QStringLiteral("Masuk"), {}, TrovaraButton::Kind::Prominent, m_loginForm, TrovaraColors::systemOrange(this));
    m_loginButton->setFillsWidth(true);
    m_loginButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    login->addWidget(m_loginButton);
    auto *toRegistration = row(4);
    toRegistration->addWidget(text(QStringLiteral("Belum punya akun?"), TrovaraStyle::subheadline(), m_loginForm, true, false));
    m_showRegistration = linkButton(QStringLiteral("Buat Akun"), m_loginForm, false);
    toRegistration->addWidget(m_showRegistration);
    toRegistration->addStretch(1);
    login->addLayout(toRegistration);
    rows->addWidget(m_loginForm);

    // Registration mode.
    m_registrationForm = new QWidget(card);
    auto *reg = column(12);
    m_registrationForm->setLayout(reg);
    reg->addWidget(text(QStringLiteral("Buat Akun"), TrovaraStyle::headline(), m_registrationForm));
    reg->addWidget(text(QStringLiteral("Daftarkan akun Trovara Fotografer menggunakan username dan kata sandi."), TrovaraStyle::caption(),
                        m_registrationForm, true));
    m_registerUsername = lineEdit(QStringLiteral("misalnya fotografer01"), m_registrationForm);
    m_registerUsername->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    reg->addWidget(field(QStringLiteral("Username"), m_registerUsername, m_registrationForm));
    m_registerPassword = lineEdit(QStringLiteral("Minimal 12 karakter"), m_registrationForm);
    m_registerPassword->setEchoMode(QLineEdit::Password);
    reg->addWidget(field(QStringLiteral("Kata sandi"), m_registerPassword, m_registrationForm));
    m_registerConfirm = lineEdit(QStringLiteral("Ketik ulang kata sandi"), m_registrationForm);
    m_registerConfirm->setEchoMode(QLineEdit::Password);
    reg->addWidget(field(QStringLiteral("Ulangi kata sandi"), m_registerConfirm, m_registrationForm));
    reg->addWidget(text(QStringLiteral("Username 3–32 karakter; huruf kecil, angka, titik, garis bawah, atau tanda hubung. Kata sandi "
                                       "minimal 12 karakter."),
                        TrovaraStyle::caption(), m_registrationForm, true));
    auto *consent = row(3);
    // The box has no label of its own because the sentence beside it contains two link buttons.
    // The accessible name therefore gives the sentence in one piece.
    m_registerConsent = new QCheckBox(m_registrationForm);
    m_registerConsent->setAccessibleName(QStringLiteral("Saya menyetujui syarat dan kebijakan privasi"));
    consent->addWidget(m_registerConsent);
    consent->addWidget(text(QStringLiteral("Saya menyetujui"), TrovaraStyle::caption(), m_registrationForm, false, false));
    TrovaraButton *terms = linkButton(QStringLiteral("syarat"), m_registrationForm, true);
    consent->addWidget(terms);
    consent->addWidget(text(QStringLiteral("dan"), TrovaraStyle::caption(), m_registrationForm, false, false));
    TrovaraButton *privacy = linkButton(QStringLiteral("kebijakan privasi"), m_registrationForm, true);
    consent->addWidget(privacy);
    consent->addStretch(1);
    reg->addLayout(consent);
    m_registerMessage = tonedText({}, TrovaraStyle::caption(), TrovaraColors::systemRed, m_registrationForm);
    reg->addWidget(m_registerMessage);
    m_registerButton = button(QStringLiteral("Buat Akun"), {}, TrovaraButton::Kind::Prominent, m_registrationForm,
                              TrovaraColors::systemOrange(this));
    m_registerButton->setFillsWidth(true);
    m_registerButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    reg->addWidget(m_registerButton);
    auto *toLogin = row(4);
    toLogin->addWidget(text(QStringLiteral("Sudah punya akun?"), TrovaraStyle::caption(), m_registrationForm, true, false));
    m_showLogin = linkButton(QStringLiteral("Masuk"), m_registrationForm, true);
    toLogin->addWidget(m_showLogin);
    toLogin->addStretch(1);
    reg->addLayout(toLogin);
    rows->addWidget(m_registrationForm);

    // Read once while the page is built. The host named below and both legal links use this same
    // address, and the link handlers copy it because this local is gone when they run.
    const QUrl base = model().transport().base();
    rows->addWidget(text(QStringLiteral("Portal ini menggunakan akun dan Worker yang sama dengan ") + base.host() + QStringLiteral("."),
                         TrovaraStyle::caption(), card, true));

    auto *centre = row(0);
    centre->addStretch(1);
    // The card takes nearly all the width until it reaches its maximum, then the rest goes to the
    // sides. In a row of 300 it gets about 294; in a row of 1000 it stops at 460 and leaves 270 on
    // either side.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);

    // Sends both login fields whichever was edited. If refreshLogin wrote the identifier without
    // blocking its signal, this would run at once and send the old password back over the
    // console's new one.
    const auto edited = [this] {
        m_console->setLoginIdentifier(m_loginIdentifier->text());
        m_console->setLoginPassword(m_loginPassword->text());
        refresh();
    };
    connect(m_loginIdentifier, &QLineEdit::textChanged, this, edited);
    connect(m_loginPassword, &QLineEdit::textChanged, this, edited);
    // Return submits whether or not the button is enabled; the model words the refusal.
    connect(m_loginIdentifier, &QLineEdit::returnPressed, this, [this] { m_console->submitLogin(); });
    connect(m_loginPassword, &QLineEdit::returnPressed, this, [this] { m_console->submitLogin(); });
    // The button's enabled state dates from the last refresh, so the console is asked again at the
    // moment of the click.
    connect(m_loginButton, &QAbstractButton::clicked, this, [this] {
        if (m_console->canSubmitLogin())
            m_console->submitLogin();
    });
    // Only the flag is set here. The refresh that follows swaps the forms, notices that the form
    // kind has changed and moves the focus to the first field of the new one.
    connect(m_showRegistration, &QAbstractButton::clicked, this, [this] {
        m_console->setShowingRegistration(true);
        refresh();
    });
    connect(m_showLogin, &QAbstractButton::clicked, this, [this] {
        m_console->setShowingRegistration(false);
        refresh();
    });
    // Unlike the login fields, each registration field has its own setter, so an edit passes on
    // just that value. The refresh then lets the button follow canSubmitRegistration.
    connect(m_registerUsername, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_console->setRegisterUsername(t);
        refresh();
    });
    connect(m_registerPassword, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_console->setRegisterPassword(t);
        refresh();
    });
    connect(m_registerConfirm, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_console->setRegisterPasswordConfirm(t);
        refresh();
    });
    connect(m_registerConsent, &QCheckBox::toggled, this, [this](bool on) {
        m_console->setRegisterConsent(on);
        refresh();
    });
    connect(m_registerButton, &QAbstractButton::clicked, this, [this] {
        if (m_console->canSubmitRegistration())
            m_console->submitRegistration();
    });
    connect(terms, &QAbstractButton::clicked, this, [base] { QDesktopServices::openUrl(appendPath(base, QStringLiteral("/terms.html"))); });
    connect(privacy, &QAbstractButton::clicked, this,
            [base] { QDesktopServices::openUrl(appendPath(base, QStringLiteral("/privacy.html"))); });

    QScrollArea *scroll = scrollArea(page, this);
    return scroll;
}

void RunnerAdminManagementSheet::refreshLogin()
{
    const RunnerAdminConsole &c = *m_console;
    const bool registering = c.showingRegistration();
    // Both lines derive from the same flag, so the card cannot show two forms or none.
    m_loginForm->setVisible(!registering);
    m_registrationForm->setVisible(registering);

    // Writes back what the console holds, so a value it changed by itself appears too. Text the
    // user has just typed is already equal and is skipped.
    setTextKeepingCursor(m_loginIdentifier, c.loginIdentifier());
    setTextKeepingCursor(m_loginPassword, c.loginPassword());
    m_loginError->setText(c.loginError().value_or(QString()));
    m_loginErrorRow->setVisible(c.loginError().has_value());
    const bool loggingIn = model().isLoggingIn();
    // Whether the button can be used is left to the console; the model's login state decides only
    // the spinner and the wording.
    m_loginButton->setEnabled(c.canSubmitLogin());
    m_loginButton->setSpinsSymbol(loggingIn);
    m_loginButton->setText(loggingIn ? QStringLiteral("Memeriksa…") : QStringLiteral("Masuk"));

    setTextKeepingCursor(m_registerUsername, c.registerUsername());
    setTextKeepingCursor(m_registerPassword, c.registerPassword());
    setTextKeepingCursor(m_registerConfirm, c.registerPasswordConfirm());
    if (m_registerConsent->isChecked() != c.registerConsent()) {
        // The toggled signal would otherwise set the consent again and start a second refresh
        // inside this one.
        const QSignalBlocker quiet(m_registerConsent);
        m_registerConsent->setChecked(c.registerConsent());
    }
    m_registerMessage->setText(c.registerMessage().value_or(QString()));
    m_registerMessage->setVisible(c.registerMessage().has_value());
    // One label carries both outcomes of a registration, so its colour has to be set on each
    // refresh, or a success could keep the red of an earlier failure.
    setTone(m_registerMessage, c.registerSucceeded() ? Tone(TrovaraColors::systemGreen) : Tone(TrovaraColors::systemRed));
    m_registerButton->setEnabled(c.canSubmitRegistration());
    m_registerButton->setSpinsSymbol(c.isRegistering());
    m_registerButton->setText(c.isRegistering() ? QStringLiteral("Membuat akun…") : QStringLiteral("Buat Akun"));
}

// ---- dashboard

QWidget *RunnerAdminManagementSheet::buildDashboard()
{
    auto *page = new QWidget;
    auto *layout = column(0);
    page->setLayout(layout);

    auto *tabBar = row(12);
    tabBar->setContentsMargins(18, 12, 18, 12);
    // In Qt button text a single ampersand marks a shortcut letter, and the doubled one is shown
    // as a plain ampersand. The page title further down is a label and keeps the single one.
    m_tabs = new RunnerAdminSegments({{QStringLiteral("Event"), RunnerAdminConsole::eventsTab},
                                      {QStringLiteral("Pesanan && Pembayaran"), RunnerAdminConsole::ordersTab}},
                                     page);
    m_tabs->setAccessibleName(QStringLiteral("Bagian"));
    m_tabs->setMaximumWidth(330);
    tabBar->addWidget(m_tabs, 1);
    tabBar->addStretch(0);
    // A button without text or symbol, kept busy for good, serves as the spinner; refresh shows or
    // hides it with the model's loading state. It takes neither focus nor mouse events, so it
    // cannot be used as a button.
    m_loadingIndicator = new TrovaraButton({}, {}, TrovaraButton::Kind::Plain, page);
    m_loadingIndicator->setBusy(true);
    m_loadingIndicator->setFocusPolicy(Qt::NoFocus);
    m_loadingIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    tabBar->addWidget(m_loadingIndicator);
    m_reload = button(QStringLiteral("Muat Ulang"), QStringLiteral("arrow.clockwise"), TrovaraButton::Kind::Bordered, page);
    m_logout = button(QStringLiteral("Keluar"), {}, TrovaraButton::Kind::Bordered, page);
    tabBar->addWidget(m_reload);
    tabBar->addWidget(m_logout);
    layout->addLayout(tabBar);

    m_workspaces = new QStackedWidget(page);
    m_eventsWorkspace = buildEventsWorkspace();
    m_ordersWorkspace = buildOrdersWorkspace();
    m_workspaces->addWidget(m_eventsWorkspace);
    m_workspaces->addWidget(m_ordersWorkspace);
    layout->addWidget(m_workspaces, 1);

    // The console stores the tab, and refresh then switches the workspace from that stored value,
    // so a tab chosen by the user and one set by the console take the same path.
    connect(m_tabs, &RunnerAdminSegments::chosen, this, [this](const QString &tab) {
        m_console->setSelectedTab(tab);
        refresh();
    });
    connect(m_reload, &QAbstractButton::clicked, this, [this] { model().refreshDashboard(); });
    connect(m_logout, &QAbstractButton::clicked, this, [this] { model().logout(); });
    return page;
}

QWidget *RunnerAdminManagementSheet::buildEventsWorkspace()
{
    auto *page = new QWidget;
    auto *layout = row(16);
    layout->setContentsMargins(18, 6, 18, 6);
    page->setLayout(layout);

    m_createColumn = scrollArea(buildCreateEventCard(), page);
    // 340 wide where there is room; a narrow console gives some of it to the list.
    m_createColumn->setMinimumWidth(260);
    // The extra 12 is the right margin that buildCreateEventCard gives its holder, so the card
    // itself can reach 340.
    m_createColumn->setMaximumWidth(340 + 12);
    m_createColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_createColumn->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_createColumn);

    auto *right = column(12);
    // The titles take their own line when the list is narrow.
    auto *header = new FlowLayout(10, 8);
    auto *titlesBox = new QWidget(page);
    auto *titles = column(3);
    titlesBox->setLayout(titles);
    titles->addWidget(text(QStringLiteral("Event terdaftar"), title3(), titlesBox));
    titles->addWidget(text(QStringLiteral("Daftar event, status publikasi, harga, jumlah foto online, dan alat pengelolaan."),
                           TrovaraStyle::caption(), titlesBox, true));
    auto *scope = row(4);
    scope->addWidget(new TrovaraSymbolView(QStringLiteral("lock.shield"), 11, TrovaraColors::secondaryText, titlesBox), 0, Qt::AlignTop);
    m_scope = text({}, caption2(), titlesBox, true);
    scope->addWidget(m_scope, 1);
    titles->addLayout(scope);
    header->addWidget(titlesBox);
    TrovaraButton *faces = button(QStringLiteral("Indeks Wajah"), QStringLiteral("person.crop.square.badge.checkmark"),
                                  TrovaraButton::Kind::Bordered, page);
    header->addWidget(faces);
    m_eventCount = text({}, weighted(TrovaraStyle::caption(), QFont::DemiBold), page, true, false);
    header->addWidget(m_eventCount);
    right->addLayout(header);

    // Page 0 is the list and page 1 the empty notice. refreshEvents switches by these numbers, so
    // the order of the two addWidget calls must not change.
    m_eventsBody = new QStackedWidget(page);
    auto *list = new QWidget;
    m_eventsList = column(10);
    m_eventsList->setContentsMargins(0, 0, 0, 4);
    list->setLayout(m_eventsList);
    // This stretch keeps the cards at the top and must stay the last entry, since refreshEvents
    // inserts each card just before it.
    m_eventsList->addStretch(1);
    m_eventsScroll = scrollArea(list, m_eventsBody);
    // The follower belongs to the scroll area it is given, so no pointer to it has to be kept.
    new MinimumWidthFollower(m_eventsScroll);
    m_eventsBody->addWidget(m_eventsScroll);
    auto *emptyPage = new QWidget;
    auto *emptyColumn = column(0);
    emptyPage->setLayout(emptyColumn);
    m_eventsEmpty = emptyState(QStringLiteral("Belum ada event. Gunakan formulir Buat Event Baru untuk memulai."),
                               QStringLiteral("calendar.badge.plus"), emptyPage);
    emptyColumn->addWidget(m_eventsEmpty);
    emptyColumn->addStretch(1);
    m_eventsBody->addWidget(emptyPage);
    right->addWidget(m_eventsBody, 1);
    layout->addLayout(right, 1);

    // This is the one route set here that carries neither an event nor an order.
    connect(faces, &QAbstractButton::clicked, this, [this] { m_console->setRoute(RunnerAdminNativeRoute::faceIndexer()); });
    return page;
}

QWidget *RunnerAdminManagementSheet::buildCreateEventCard()
{
    // The holder adds the margin between card and scroll bar, and its closing stretch takes spare
    // height so that the card is not pulled apart.
    auto *holder = new QWidget;
    auto *holderLayout = column(0);
    holderLayout->setContentsMargins(0, 0, 12, 0);
    holder->setLayout(holderLayout);
    auto *card = new RunnerAdminMaterialCard(16, 16, holder);
    card->setObjectName(QStringLiteral("createEventCard"));
    // Relies on the material card having installed a QVBoxLayout in its constructor; the static
    // cast does not check it.
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    layout->setSpacing(13);

    auto *title = row(8);
    title->addWidget(new TrovaraSymbolView(QStringLiteral("plus.square.fill"), 16, TrovaraColors::systemOrange, card));
    title->addWidget(text(QStringLiteral("Buat Event Baru"), TrovaraStyle::headline(), card), 1);
    layout->addLayout(title);
    layout->addWidget(text(QStringLiteral("Event dipakai bersama Trovara Mac, Android, Windows, dan pencarian BIB. Token publikasi ditampilkan "
                                          "hanya sekali."),
                           TrovaraStyle::caption(), card, true));
    layout->addWidget(new Divider(card));

    m_createName = lineEdit(QStringLiteral("Contoh: Jakarta 10K 2026"), card);
    layout->addWidget(field(QStringLiteral("Nama event"), m_createName, card));
    m_createSlug = lineEdit(QStringLiteral("jakarta-10k-2026"), card);
    QWidget *slugField = field(QStringLiteral("Slug event (QR / URL)"), m_createSlug, card);
    // The hint goes into the field's own layout and not into the card's, so it stays directly
    // under the slug input and moves with it.
    slugField->layout()->addWidget(text(QStringLiteral("Huruf kecil, angka, dan tanda hubung. Slug tidak dapat diubah setelah event dibuat."),
                                        caption2(), slugField, true));
    layout->addWidget(slugField);
    m_createDate = lineEdit(QStringLiteral("YYYY-MM-DD (opsional)"), card);
    layout->addWidget(field(QStringLiteral("Tanggal event"), m_createDate, card));
    m_createDescription = textEditor(62, 84, card);
    layout->addWidget(field(QStringLiteral("Deskripsi untuk pelari"), m_createDescription, card));
    auto *figures = row(10);
    m_createPrice = lineEdit(QStringLiteral("15000"), card);
    m_createThreshold = lineEdit(QStringLiteral("5"), card);
    figures->addWidget(field(QStringLiteral("Harga / foto (IDR)"), m_createPrice, card), 1);
    figures->addWidget(field(QStringLiteral("Mulai diskon (foto)"), m_createThreshold, card), 1);
    layout->addLayout(figures);
    m_createDiscount = lineEdit(QStringLiteral("10"), card);
    layout->addWidget(field(QStringLiteral("Diskon paket (%)"), m_createDiscount, card));
    m_createPayment = textEditor(58, 82, card);
    layout->addWidget(field(QStringLiteral("Instruksi pembayaran"), m_createPayment, card));

    // Takes the member pointer by reference and fills it, so m_rights and m_faceSearch are set by
    // the two calls below. The caption is a separate label because a checkbox does not wrap its
    // own text.
    const auto checkbox = [&](QCheckBox *&box, const QString &label) {
        auto *line = row(8);
        box = new QCheckBox(card);
        box->setAccessibleName(label);
        line->addWidget(box, 0, Qt::AlignTop);
        QLabel *caption = text(label, TrovaraStyle::caption(), card);
        caption->setBuddy(box);
        line->addWidget(caption, 1);
        layout->addLayout(line);
    };
    checkbox(m_rights, QStringLiteral("Saya berwenang memublikasikan foto dan memiliki hak/izin yang diperlukan."));
    checkbox(m_faceSearch, QStringLiteral("Aktifkan Cari dengan Wajah. Peserta telah diberi pemberitahuan dan dasar izin/pemrosesan biometrik "
                                          "tersedia."));
    m_createError = tonedText({}, TrovaraStyle::caption(), TrovaraColors::systemRed, card);
    layout->addWidget(m_createError);
    m_createButton = button(QStringLiteral("Buat Event & Token Publikasi"), {}, TrovaraButton::Kind::Prominent, card,
                            TrovaraColors::systemOrange(this));
    m_createButton->setFillsWidth(true);
    m_createButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_createButton);
    holderLayout->addWidget(card);
    holderLayout->addStretch(1);

    // Connected when all the inputs exist, because readCreateForm reads the whole form on any
    // single edit.
    for (QLineEdit *edit : {m_createName, m_createSlug, m_createDate, m_createPrice, m_createThreshold, m_createDiscount})
        connect(edit, &QLineEdit::textChanged, this, &RunnerAdminManagementSheet::readCreateForm);
    for (QPlainTextEdit *edit : {m_createDescription, m_createPayment})
        connect(edit, &QPlainTextEdit::textChanged, this, &RunnerAdminManagementSheet::readCreateForm);
    for (QCheckBox *box : {m_rights, m_faceSearch})
        connect(box, &QCheckBox::toggled, this, &RunnerAdminManagementSheet::readCreateForm);
    connect(m_createButton, &QAbstractButton::clicked, this, [this] {
        if (m_console->canCreate())
            m_console->createEvent();
    });
    return holder;
}

// Gathers the whole form on each edit and then refreshes, so the button's state and anything the
// console filled in by itself are visible after the same keystroke.
void RunnerAdminManagementSheet::readCreateForm()
{
    // Starts from the console's current form and not from an empty one, so a member without an
    // input here would keep its value.
    RunnerAdminForms::CreateEventForm form = m_console->createForm();
    form.name = m_createName->text();
    form.slug = m_createSlug->text();
    form.date = m_createDate->text();
    form.description = m_createDescription->toPlainText();
    form.price = m_createPrice->text();
    form.threshold = m_createThreshold->text();
    form.discount = m_createDiscount->text();
    form.paymentInstructions = m_createPayment->toPlainText();
    form.rightsConfirmed = m_rights->isChecked();
    form.faceSearchEnabled = m_faceSearch->isChecked();
    // Handed over in one piece after all inputs were read, so the console does not see a
    // half-updated form.
    m_console->setCreateForm(form);
    // The slug may follow the name at once.
    refresh();
}

void RunnerAdminManagementSheet::refreshCreateForm()
{
    const RunnerAdminConsole &c = *m_console;
    const RunnerAdminForms::CreateEventForm &form = c.createForm();
    // Both boxes are silenced before either is written. Otherwise setting m_rights would run
    // readCreateForm, which would read the old state of m_faceSearch and write it over the value
    // that was about to be shown.
    const QSignalBlocker blockRights(m_rights);
    const QSignalBlocker blockFace(m_faceSearch);
    setTextKeepingCursor(m_createName, form.name);
    setTextKeepingCursor(m_createSlug, form.slug);
    setTextKeepingCursor(m_createDate, form.date);
    setTextKeepingCursor(m_createDescription, form.description);
    setTextKeepingCursor(m_createPrice, form.price);
    setTextKeepingCursor(m_createThreshold, form.threshold);
    setTextKeepingCursor(m_createDiscount, form.discount);
    setTextKeepingCursor(m_createPayment, form.paymentInstructions);
    m_rights->setChecked(form.rightsConfirmed);
    m_faceSearch->setChecked(form.faceSearchEnabled);
    m_createError->setText(c.createError().value_or(QString()));
    m_createError->setVisible(c.createError().has_value());
    // canCreate alone decides whether the button works; isCreating only changes its spinner and
    // text.
    m_createButton->setEnabled(c.canCreate());
    m_createButton->setSpinsSymbol(c.isCreating());
    m_createButton->setText(c.isCreating() ? QStringLiteral("Membuat event…") : QStringLiteral("Buat Event & Token Publikasi"));
}

void RunnerAdminManagementSheet::refreshEvents()
{
    const RunnerAdminNativeModel &m = model();
    // The create form is shown to creator roles only; for others the column is hidden and the list
    // takes the whole width.
    m_createColumn->setVisible(RunnerAdminRoles::isCreator(m.role()));
    m_scope->setText(m.eventScopeLabel());
    m_eventCount->setText(QString::number(m.events().size()) + QStringLiteral(" event"));
    // The empty notice waits until loading has ended, so a list that has not arrived yet is not
    // reported as having no events.
    m_eventsBody->setCurrentIndex(m.events().isEmpty() && !m.isLoading() ? 1 : 0);
    // refresh runs on every keystroke in the create form, so the cards are rebuilt only when the
    // events differ from those shown. The built flag lets the first run through even when both
    // lists are empty.
    if (m_eventsBuilt && m_shownEvents == m.events())
        return;
    m_eventsBuilt = true;
    m_shownEvents = m.events();
    // Deleted later and not at once, because this refresh may have been started by a button on one
    // of these cards, whose click handler is then still running.
    for (RunnerAdminNativeEventCard *card : std::as_const(m_eventCards))
        card->deleteLater();
    m_eventCards.clear();
    QWidget *list = m_eventsScroll->widget();
    for (const RunnerAdminNativeEvent &event : m_shownEvents) {
        // Each action copies the event, because m_shownEvents is replaced by the next rebuild. A
        // card thus acts on the very record it displays.
        RunnerAdminNativeEventCard::Actions actions;
        actions.onOpenPublic = [this, event] { openPublicEvent(event); };
        actions.onQR = [this, event] { m_console->setRoute(RunnerAdminNativeRoute::qr(event)); };
        actions.onEdit = [this, event] { m_console->setRoute(RunnerAdminNativeRoute::settings(event)); };
        // Rotation asks its question through rotateToken and has no route of its own, unlike the
        // other changes offered on the card.
        actions.onRotate = [this, event] { rotateToken(event); };
        // The two deletions open the same kind of sheet and differ only in the flag.
        actions.onDelete = [this, event] { m_console->setRoute(RunnerAdminNativeRoute::deletion(event, false)); };
        actions.onDeleteAll = [this, event] { m_console->setRoute(RunnerAdminNativeRoute::deletion(event, true)); };
        auto *card = new RunnerAdminNativeEventCard(event, actions, list);
        // Inserts before the closing stretch. With the stretch alone the count is 1 and the index
        // 0; with two cards it is 3 and the index 2. Old cards still waiting for deletion are
        // counted too and simply come first until they go.
        m_eventsList->insertWidget(m_eventsList->count() - 1, card);
        m_eventCards.append(card);
    }
}

// ---- orders

QWidget *RunnerAdminManagementSheet::buildOrdersWorkspace()
{
    auto *page = new QWidget;
    auto *layout = column(12);
    layout->setContentsMargins(18, 8, 18, 8);
    page->setLayout(layout);

    auto *header = row(10);
    auto *titles = column(4);
    titles->addWidget(text(QStringLiteral("Pesanan & Pembayaran"), title3(), page));
    titles->addWidget(text(QStringLiteral("Pesanan hanya terlihat untuk event yang menjadi akses akun. Tandai lunas hanya setelah dana "
                                          "benar-benar diterima."),
                           TrovaraStyle::caption(), page, true));
    header->addLayout(titles, 1);
    // The segments are built from the full list of filters, so a filter added there appears here
    // by itself. The raw value, not the label, is what the model receives.
    QList<QPair<QString, QString>> filters;
    for (RunnerAdminOrderFilter filter : RunnerAdminOrderFilters::all())
        filters.append({RunnerAdminOrderFilters::label(filter), RunnerAdminOrderFilters::rawValue(filter)});
    m_orderFilter = new RunnerAdminSegments(filters, page);
    m_orderFilter->setAccessibleName(QStringLiteral("Status"));
    m_orderFilter->setMaximumWidth(360);
    header->addWidget(m_orderFilter, 0, Qt::AlignVCenter);
    m_ordersReload = button({}, QStringLiteral("arrow.clockwise"), TrovaraButton::Kind::Bordered, page);
    m_ordersReload->setToolTip(QStringLiteral("Muat ulang pesanan"));
    m_ordersReload->setAccessibleName(QStringLiteral("Muat ulang pesanan"));
    header->addWidget(m_ordersReload, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_ordersBody = new QStackedWidget(page);
    auto *list = new QWidget;
    m_ordersList = column(10);
    m_ordersList->setContentsMargins(0, 0, 0, 4);
    list->setLayout(m_ordersList);
    m_ordersList->addStretch(1);
    m_ordersScroll = scrollArea(list, m_ordersBody);
    new MinimumWidthFollower(m_ordersScroll);
    // The bar stays visible, so the cards keep their width when the list grows beyond the page.
    // MinimumWidthFollower counts the bar in any case, so its minimum remains right.
    m_ordersScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ordersBody->addWidget(m_ordersScroll);
    auto *emptyPage = new QWidget;
    auto *emptyColumn = column(0);
    emptyPage->setLayout(emptyColumn);
    m_ordersEmpty = emptyState(QStringLiteral("Tidak ada pesanan pada filter status ini."), QStringLiteral("tray"), emptyPage);
    emptyColumn->addWidget(m_ordersEmpty);
    emptyColumn->addStretch(1);
    m_ordersBody->addWidget(emptyPage);
    layout->addWidget(m_ordersBody, 1);

    auto *note = row(8);
    note->addWidget(new TrovaraSymbolView(QStringLiteral("info.circle"), 12, TrovaraColors::secondaryText, page), 0, Qt::AlignTop);
    note->addWidget(text(QStringLiteral("Pratinjau ber-watermark dapat dilihat gratis. Status lunas membuka akses unduhan resolusi penuh. "
                                        "Status refund hanya mencatat hasil; pengembalian dana harus dilakukan terpisah."),
                         TrovaraStyle::caption(), page, true),
                    1);
    layout->addLayout(note);

    // The filter is kept in the model and not in the console, and refreshOrders sets the picker
    // from there.
    connect(m_orderFilter, &RunnerAdminSegments::chosen, this, [this](const QString &value) { model().setOrderFilter(value); });
    connect(m_ordersReload, &QAbstractButton::clicked, this, [this] { m_console->reloadOrders(); });
    return page;
}

void RunnerAdminManagementSheet::refreshOrders()
{
    const RunnerAdminNativeModel &m = model();
    // Sets the picker from the model, so it also follows a filter that was not chosen by a click
    // here.
    m_orderFilter->setValue(m.orderFilter());
    m_ordersBody->setCurrentIndex(m.orders().isEmpty() && !m.isLoading() ? 1 : 0);
    // The role belongs to the comparison because the buttons on a card depend on it: the same
    // orders under another role need new cards.
    if (m_ordersBuilt && m_shownOrders == m.orders() && m_shownRole == m.role())
        return;
    m_ordersBuilt = true;
    m_shownOrders = m.orders();
    m_shownRole = m.role();
    for (RunnerAdminNativeOrderCard *card : std::as_const(m_orderCards))
        card->deleteLater();
    m_orderCards.clear();
    QWidget *list = m_ordersScroll->widget();
    for (const RunnerAdminNativeOrder &order : m_shownOrders) {
        // Both permissions are worked out once per card from the order and the role, which is
        // enough because a change in either rebuilds the cards. The first callback opens the
        // payment sheet, the second the refund sheet, as their last argument tells.
        auto *card = new RunnerAdminNativeOrderCard(
            order, RunnerAdminRoles::canMarkPaid(order, m_shownRole), RunnerAdminRoles::canRefund(order, m_shownRole),
            [this, order] { m_console->setRoute(RunnerAdminNativeRoute::orderAction(order, false)); },
            [this, order] { m_console->setRoute(RunnerAdminNativeRoute::orderAction(order, true)); }, list);
        m_ordersList->insertWidget(m_ordersList->count() - 1, card);
        m_orderCards.append(card);
    }
}

// ---- the whole console

void RunnerAdminManagementSheet::refresh()
{
    // Runs after each edit as well as after each change in the console, so its parts are written
    // to be repeated: fields skip equal text, and the card lists skip equal data.
    const RunnerAdminNativeModel &m = model();
    const bool dashboard = m_console->showsDashboard();
    m_faces->setCurrentWidget(dashboard ? m_dashboard : m_loginView);
    m_headerDivider->setVisible(dashboard);

    const std::optional<RunnerAdminNativeSession> &session = m.session();
    m_sessionBox->setVisible(session.has_value());
    if (session) {
        // A session may lack a username or a role; a general word stands in for the name, while
        // the role is left blank.
        m_sessionName->setText(session->username.value_or(QStringLiteral("Fotografer")));
        m_sessionRole->setText(session->role.value_or(QString()));
    }
    const std::optional<bool> online = m.workerOnline();
    // An empty optional equals neither true nor false, so a worker that has not been tested yet
    // falls through to the third text and shows the test label.
    m_worker->setText(online == true    ? QStringLiteral("Worker Online")
                      : online == false ? QStringLiteral("Worker Offline")
                                        : QStringLiteral("Tes Worker"));
    m_worker->setSymbol(online == true ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("antenna.radiowaves.left.and.right"));
    m_worker->setTint(online == true ? TrovaraColors::systemGreen(this) : TrovaraColors::systemOrange(this));
    m_statusSymbol->setName(online == true ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("info.circle"));
    m_statusSymbol->setColor(online == true ? TrovaraSymbolView::ColorFunction(TrovaraColors::systemGreen)
                                            : TrovaraSymbolView::ColorFunction(TrovaraColors::secondaryText));
    m_status->setText(m.statusMessage());

    // Also runs behind the dashboard, so the hidden login fields follow the console's values and
    // are not out of date when the login page returns.
    refreshLogin();
    const Form form = dashboard ? Form::dashboard : m_console->showingRegistration() ? Form::registration : Form::login;
    // Focus moves only when another form appears. Without this check each keystroke would send the
    // caret back to the first field, since every edit ends in a refresh. m_form is set first
    // because focusFirstField reads it.
    if (form != m_form) {
        m_form = form;
        focusFirstField();
    }
    // The dashboard parts are left as they were while it is hidden; the comparisons in
    // refreshEvents and refreshOrders decide on its return whether cards must be rebuilt.
    if (!dashboard)
        return;
    m_tabs->setValue(m_console->selectedTab());
    // Any tab value other than eventsTab shows the orders.
    m_workspaces->setCurrentWidget(m_console->selectedTab() == RunnerAdminConsole::eventsTab ? m_eventsWorkspace : m_ordersWorkspace);
    m_loadingIndicator->setVisible(m.isLoading());
    refreshCreateForm();
    refreshEvents();
    refreshOrders();
}

// On the dashboard neither branch applies, so the focus stays where it is.
void RunnerAdminManagementSheet::focusFirstField()
{
    // Typing goes to the form at once; the first word is not lost to a widget without a caret.
    if (m_form == Form::login)
        m_loginIdentifier->setFocus(Qt::OtherFocusReason);
    else if (m_form == Form::registration)
        m_registerUsername->setFocus(Qt::OtherFocusReason);
}

// ---- operations and sub-sheets

void RunnerAdminManagementSheet::rotateToken(const RunnerAdminNativeEvent &event)
{
    // Without a question to ask, nothing is rotated: a missing handler counts as a refusal and not
    // as consent.
    if (!m_confirmRotation)
        return;
    // The answer comes after this method has returned, so the closure holds its own copy of the
    // event and a guarded pointer, and an answer that arrives after the console is gone does
    // nothing.
    m_confirmRotation(event, this, [self = QPointer(this), event](bool rotate) {
        if (self && rotate)
            self->m_console->rotateToken(event);
    });
}

void RunnerAdminManagementSheet::openPublicEvent(const RunnerAdminNativeEvent &event)
{
    const QUrl url = RunnerPortalAddress::publicEventURL(event.slug, model().transport().base());
    // An address without a host, as an unusable portal base would give, is not handed to the
    // desktop; the click then has no effect.
    if (url.isValid() && !url.host().isEmpty())
        QDesktopServices::openUrl(url);
}

// Brings the open dialog in line with the console's route: it keeps the sheet that already belongs
// to the route, drops one that does not, and opens a new one if a route is set.
void RunnerAdminManagementSheet::presentRoute()
{
    const std::optional<RunnerAdminNativeRoute> &route = m_console->route();
    const QString id = route ? route->id() : QString();
    // The same route may be announced again; the open sheet is then left alone, with whatever the
    // user has typed into it.
    if (m_sheet && m_sheetRouteID == id)
        return;
    if (m_sheet) {
        // The old sheet is detached before it is hidden, so its closing cannot clear the route
        // that has just replaced it. It is deleted later because the change of route may come from
        // an operation the sheet itself started.
        QDialog *old = m_sheet;
        m_sheet = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!route)
        return;
    QDialog *sheet = makeSheet(*route);
    m_sheet = sheet;
    m_sheetRouteID = id;
    connect(sheet, &QDialog::finished, this, [this, sheet, id] {
        // A sheet that has already been replaced must not touch the state of its successor.
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        sheet->deleteLater();
        const std::optional<RunnerAdminNativeRoute> &current = m_console->route();
        // The route is cleared only if it is still the one this sheet was opened for, because an
        // operation may have set the next one meanwhile. m_sheet is already null here, so the
        // presentRoute call that follows the clearing finds nothing to close or open.
        if (current && current->id() == id)
            m_console->setRoute(std::nullopt);
    });
    // Blocks only the console's own window. open returns at once, so the outcome arrives through
    // the finished handler connected above, which is why that connection is made first.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

QDialog *RunnerAdminManagementSheet::makeSheet(const RunnerAdminNativeRoute &route)
{
    // The sheets' operations capture this guarded pointer and not this widget, so each one can
    // notice by itself that the model has gone.
    const QPointer<RunnerAdminNativeModel> target(&model());
    // Settings, qr and delete routes must carry an event and order routes an order, as they are
    // dereferenced unchecked; the route functions used on the cards take them as arguments.
    switch (route.kind) {
    case RunnerAdminNativeRoute::Kind::settings: {
        // Copied because route refers to the console's state, which may have changed by the time
        // the user saves.
        const QString slug = route.event->slug;
        return new RunnerAdminEventSettingsSheet(*route.event, [target, slug](QJsonObject payload) {
            return saveSettings(target, slug, std::move(payload));
        }, this);
    }
    case RunnerAdminNativeRoute::Kind::qr:
        return new RunnerAdminEventQRSheet(*route.event, model().transport().base(), this);
    case RunnerAdminNativeRoute::Kind::token:
        return new RunnerAdminTokenSheet(route.title, route.token, this);
    case RunnerAdminNativeRoute::Kind::deleteEvent:
        // The slug and the purge choice used for the deletion are those the sheet passes when it
        // calls back; the route's flag is only given to the sheet at the start.
        return new RunnerAdminDeleteEventSheet(*route.event, route.purgeHistory, [target](QString slug, bool purge) {
            return deleteEvent(target, std::move(slug), purge);
        }, this);
    case RunnerAdminNativeRoute::Kind::orderAction: {
        const QString orderID = route.order->orderID;
        // The same flag goes to the sheet and into its operation, so what the sheet describes and
        // what is then carried out agree.
        const bool refund = route.refund;
        return new RunnerAdminOrderActionSheet(*route.order, refund, [target, orderID, refund] {
            return changeOrder(target, orderID, refund);
        }, this);
    }
    case RunnerAdminNativeRoute::Kind::faceIndexer:
        return m_faceIndexerFactory(this);
    }
    return nullptr;
}

} // namespace trovara
