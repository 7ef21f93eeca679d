/*
 * Shows the portal's public page in a dialog: a header with two buttons, a divider, and a web view
 * that takes the rest of the height. The sheet hands its address to the web view, which starts
 * loading while it is being built, so a sheet never reloads on a changed address. Views made here
 * share one browser profile, which carries cookies from one sheet to the next. The header's
 * browser button passes the same address to the desktop instead.
 */
#include "gui/bib/runner_public_search_sheet.h"

#include "core/runner/runner_portal_address.h"
#include "gui/bib/bib_widgets.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_style.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace trovara {

namespace {

// The sheet's page background, painted behind its header.
class SheetBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        TrovaraPageBackground::paintWash(p, QRectF(rect()), this, 0.03);
    }
};

} // namespace

// Built on the first call and kept for the rest of the run. It has no parent, so closing a sheet
// does not destroy the profile that pages of other sheets may still be using.
QWebEngineProfile *RunnerPublicSearchWebView::profile()
{
    // A named profile stores its cookies and site data on disk, as the platform's default store does.
    static QWebEngineProfile *shared = [] {
        auto *profile = new QWebEngineProfile(QStringLiteral("TrovaraRunnerPublicSearch"));
        // Forcing persistence also writes session cookies to disk, which would otherwise end with
        // the program.
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        return profile;
    }();
    return shared;
}

RunnerPublicSearchWebView::RunnerPublicSearchWebView(const QUrl &address, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWebEnginePage(profile(), this);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The sheet's background shows until the page paints.
    page->setBackgroundColor(Qt::transparent);
    m_view = new QWebEngineView(this);
    // The page must be in place before load(): the view would otherwise load into a default page
    // of its own, without this profile and its cookies.
    m_view->setPage(page);
    layout->addWidget(m_view);

    // Never from the local cache.
    QWebEngineHttpRequest request(address);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    m_view->load(request);
    // A page still loading after 30 s is stopped where it is.
    auto *timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, m_view, &QWebEngineView::stop);
    // Any end of loading, failed or not, disarms the timer. Nothing starts it again, so the limit
    // covers the first load and not pages reached from it by links.
    connect(m_view, &QWebEngineView::loadFinished, timeout, &QTimer::stop);
    timeout->start(loadTimeoutMs);
}

// Keeps the base's scheme, host and port and replaces its whole path, so a base ending in
// "/api/v1" gives "/". An empty base gives an empty address, which the browser button ignores as
// invalid.
QUrl RunnerPublicSearchSheet::publicPageAddress()
{
    const QUrl base = RunnerPortalAddress::apiBase();
    if (base.isEmpty())
        return {};
    QUrl page = base;
    page.setPath(QStringLiteral("/"));
    return page;
}

RunnerPublicSearchSheet::RunnerPublicSearchSheet(const QUrl &address, QWidget *parent)
    : QDialog(parent)
    , m_address(address)
{
    setWindowTitle(QStringLiteral("Cari Foto • BIB & Wajah"));
    setMinimumSize(900, 680);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new SheetBackground(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new BIBSymbolLabel(QStringLiteral("magnifyingglass"), QStringLiteral("Cari Foto • BIB & Wajah"),
                                      TrovaraStyle::headline(), {}, header));
    row->addStretch();
    m_openInBrowser = new TrovaraButton(QStringLiteral("Buka di Browser"), QString(), TrovaraButton::Kind::Bordered, header);
    m_openInBrowser->setFocusPolicy(Qt::StrongFocus);
    m_close = new TrovaraButton(QStringLiteral("Tutup"), QString(), TrovaraButton::Kind::Bordered, header);
    m_close->setFocusPolicy(Qt::StrongFocus);
    // As a shortcut of the window, Escape does not depend on the button having the keyboard focus.
    m_close->setShortcut(QKeySequence(Qt::Key_Escape));
    row->addWidget(m_openInBrowser);
    row->addWidget(m_close);
    column->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    m_web = new RunnerPublicSearchWebView(address, this);
    column->addWidget(m_web, 1);

    connect(m_openInBrowser, &QAbstractButton::clicked, this, [this] {
        if (m_address.isValid())
            QDesktopServices::openUrl(m_address);
    });
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
}

} // namespace trovara
