#pragma once

#include "core/runner/runner_admin_console.h"
#include "core/runner/runner_admin_records.h"

#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace trovara {

class RunnerAdminNativeEventCard;
class RunnerAdminNativeOrderCard;
class RunnerAdminSegments;
class TrovaraButton;
class TrovaraSymbolView;

// "Kelola Event & Pesanan": the runner portal's admin console. Without an admin session it shows
// the sign-in and registration; with one, the events and orders workspaces between the header
// bar and the status line. Every dialog of its own (settings, QR code, a new publish token,
// deletion, an order change, the face indexer) opens as a modal sheet over it, chosen by the
// console's route. One per opening: its model and view state end with it.
class RunnerAdminManagementSheet : public QWidget
{
    Q_OBJECT
public:
    // Asks before a publish token is rotated and returns at once; `answer` gets true to go on. A
    // question still open when the console goes answers no more.
    using RotationConfirmation =
        std::function<void(const RunnerAdminNativeEvent &event, QWidget *parent, std::function<void(bool)> answer)>;
    // The bulk face indexer sheet.
    using FaceIndexerFactory = std::function<QDialog *(QWidget *parent)>;

    explicit RunnerAdminManagementSheet(std::unique_ptr<RunnerAdminNativeModel> model = {}, QWidget *parent = nullptr);
    ~RunnerAdminManagementSheet() override;

    RunnerAdminConsole &console() { return *m_console; }
    RunnerAdminNativeModel &model() { return m_console->model(); }

    void setRotationConfirmation(RotationConfirmation confirmation) { m_confirmRotation = std::move(confirmation); }
    void setFaceIndexerFactory(FaceIndexerFactory factory) { m_faceIndexerFactory = std::move(factory); }

    // ---- sheet operations
    // Asks, then rotates; the new token opens in the token sheet, a failure goes to the status line.
    void rotateToken(const RunnerAdminNativeEvent &event);
    // The event's public search page in the default browser.
    void openPublicEvent(const RunnerAdminNativeEvent &event);

    // ---- what is on screen (tests and screenshots)
    bool showsDashboard() const;
    // Keyboard focus to the first field of the sign-in or registration form on screen.
    void focusFirstField();
    QDialog *presentedSheet() const { return m_sheet; }
    QLabel *statusLabel() const { return m_status; }
    TrovaraSymbolView *statusSymbol() const { return m_statusSymbol; }
    TrovaraButton *workerButton() const { return m_worker; }
    TrovaraButton *closeButton() const { return m_close; }
    QLabel *sessionNameLabel() const { return m_sessionName; }
    QLabel *sessionRoleLabel() const { return m_sessionRole; }
    RunnerAdminSegments *tabPicker() const { return m_tabs; }
    TrovaraButton *reloadButton() const { return m_reload; }
    TrovaraButton *logoutButton() const { return m_logout; }

    QLineEdit *loginIdentifierField() const { return m_loginIdentifier; }
    QLineEdit *loginPasswordField() const { return m_loginPassword; }
    QLabel *loginErrorLabel() const { return m_loginError; }
    TrovaraButton *loginButton() const { return m_loginButton; }
    TrovaraButton *showRegistrationButton() const { return m_showRegistration; }
    QLineEdit *registerUsernameField() const { return m_registerUsername; }
    QLineEdit *registerPasswordField() const { return m_registerPassword; }
    QLineEdit *registerConfirmField() const { return m_registerConfirm; }
    QCheckBox *registerConsentBox() const { return m_registerConsent; }
    QLabel *registerMessageLabel() const { return m_registerMessage; }
    TrovaraButton *registerButton() const { return m_registerButton; }
    TrovaraButton *showLoginButton() const { return m_showLogin; }
    QWidget *registrationForm() const { return m_registrationForm; }

    QWidget *createEventCard() const { return m_createColumn; }
    QLineEdit *createNameField() const { return m_createName; }
    QLineEdit *createSlugField() const { return m_createSlug; }
    QLineEdit *createDateField() const { return m_createDate; }
    QLineEdit *createPriceField() const { return m_createPrice; }
    QLineEdit *createThresholdField() const { return m_createThreshold; }
    QLineEdit *createDiscountField() const { return m_createDiscount; }
    QCheckBox *rightsBox() const { return m_rights; }
    QCheckBox *faceSearchBox() const { return m_faceSearch; }
    QLabel *createErrorLabel() const { return m_createError; }
    TrovaraButton *createButton() const { return m_createButton; }
    QLabel *eventCountLabel() const { return m_eventCount; }
    QLabel *scopeLabel() const { return m_scope; }
    QWidget *eventsEmptyState() const { return m_eventsEmpty; }
    QList<RunnerAdminNativeEventCard *> eventCards() const { return m_eventCards; }

    RunnerAdminSegments *orderFilterPicker() const { return m_orderFilter; }
    TrovaraButton *ordersReloadButton() const { return m_ordersReload; }
    QWidget *ordersEmptyState() const { return m_ordersEmpty; }
    QList<RunnerAdminNativeOrderCard *> orderCards() const { return m_orderCards; }

Q_SIGNALS:
    // The close button or Escape.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeaderBar();
    QWidget *buildStatusFooter();
    QWidget *buildLoginView();
    QWidget *buildDashboard();
    QWidget *buildEventsWorkspace();
    QWidget *buildCreateEventCard();
    QWidget *buildOrdersWorkspace();

    void refresh();
    void refreshLogin();
    void refreshCreateForm();
    void refreshEvents();
    void refreshOrders();
    void readCreateForm();
    void presentRoute();
    QDialog *makeSheet(const RunnerAdminNativeRoute &route);

    std::unique_ptr<RunnerAdminConsole> m_console;
    RotationConfirmation m_confirmRotation;
    FaceIndexerFactory m_faceIndexerFactory;
    QPointer<QDialog> m_sheet;
    QString m_sheetRouteID;
    QList<RunnerAdminNativeEvent> m_shownEvents;
    QList<RunnerAdminNativeOrder> m_shownOrders;
    QString m_shownRole;
    bool m_eventsBuilt = false;
    bool m_ordersBuilt = false;

    // Bars.
    QWidget *m_sessionBox = nullptr;
    QLabel *m_sessionName = nullptr;
    QLabel *m_sessionRole = nullptr;
    TrovaraButton *m_worker = nullptr;
    TrovaraButton *m_close = nullptr;
    TrovaraSymbolView *m_statusSymbol = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_headerDivider = nullptr;
    QStackedWidget *m_faces = nullptr;
    // The form on screen at the last refresh: a newly shown one takes the keyboard focus.
    enum class Form { none, login, registration, dashboard };
    Form m_form = Form::none;
    QWidget *m_loginView = nullptr;
    QWidget *m_dashboard = nullptr;

    // Login and registration.
    QWidget *m_loginForm = nullptr;
    QLineEdit *m_loginIdentifier = nullptr;
    QLineEdit *m_loginPassword = nullptr;
    QWidget *m_loginErrorRow = nullptr;
    QLabel *m_loginError = nullptr;
    TrovaraButton *m_loginButton = nullptr;
    TrovaraButton *m_showRegistration = nullptr;
    QWidget *m_registrationForm = nullptr;
    QLineEdit *m_registerUsername = nullptr;
    QLineEdit *m_registerPassword = nullptr;
    QLineEdit *m_registerConfirm = nullptr;
    QCheckBox *m_registerConsent = nullptr;
    QLabel *m_registerMessage = nullptr;
    TrovaraButton *m_registerButton = nullptr;
    TrovaraButton *m_showLogin = nullptr;

    // Dashboard.
    RunnerAdminSegments *m_tabs = nullptr;
    TrovaraButton *m_loadingIndicator = nullptr;
    TrovaraButton *m_reload = nullptr;
    TrovaraButton *m_logout = nullptr;
    QStackedWidget *m_workspaces = nullptr;
    QWidget *m_eventsWorkspace = nullptr;
    QWidget *m_ordersWorkspace = nullptr;

    // Events.
    QScrollArea *m_createColumn = nullptr;
    QLineEdit *m_createName = nullptr;
    QLineEdit *m_createSlug = nullptr;
    QLineEdit *m_createDate = nullptr;
    QPlainTextEdit *m_createDescription = nullptr;
    QLineEdit *m_createPrice = nullptr;
    QLineEdit *m_createThreshold = nullptr;
    QLineEdit *m_createDiscount = nullptr;
    QPlainTextEdit *m_createPayment = nullptr;
    QCheckBox *m_rights = nullptr;
    QCheckBox *m_faceSearch = nullptr;
    QLabel *m_createError = nullptr;
    TrovaraButton *m_createButton = nullptr;
    QLabel *m_scope = nullptr;
    QLabel *m_eventCount = nullptr;
    QStackedWidget *m_eventsBody = nullptr;
    QScrollArea *m_eventsScroll = nullptr;
    QVBoxLayout *m_eventsList = nullptr;
    QWidget *m_eventsEmpty = nullptr;
    QList<RunnerAdminNativeEventCard *> m_eventCards;

    // Orders.
    RunnerAdminSegments *m_orderFilter = nullptr;
    TrovaraButton *m_ordersReload = nullptr;
    QStackedWidget *m_ordersBody = nullptr;
    QScrollArea *m_ordersScroll = nullptr;
    QVBoxLayout *m_ordersList = nullptr;
    QWidget *m_ordersEmpty = nullptr;
    QList<RunnerAdminNativeOrderCard *> m_orderCards;
};

} // namespace trovara
