#pragma once

#include <QDialog>
#include <QUrl>

class QWebEngineProfile;
class QWebEngineView;

namespace trovara {

class TrovaraButton;

// The runner portal's public search page (bib and face search) in an embedded web view. The page
// keeps its cookies and site storage between sheets and launches, is always fetched from the
// network, and may not open windows by script.
class RunnerPublicSearchWebView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int loadTimeoutMs = 30000;

    explicit RunnerPublicSearchWebView(const QUrl &address, QWidget *parent = nullptr);

    QWebEngineView *view() const { return m_view; }
    // The one persistent profile of the public page.
    static QWebEngineProfile *profile();

private:
    QWebEngineView *m_view;
};

// The sheet the bib screen shows for face search: a header with "Buka di Browser" and "Tutup"
// (Escape), a divider, and the public page.
class RunnerPublicSearchSheet : public QDialog
{
    Q_OBJECT
public:
    // The portal's public page: its fixed base address and "/".
    static QUrl publicPageAddress();

    explicit RunnerPublicSearchSheet(const QUrl &address = publicPageAddress(), QWidget *parent = nullptr);

    const QUrl &address() const { return m_address; }
    TrovaraButton *openInBrowserButton() const { return m_openInBrowser; }
    TrovaraButton *closeButton() const { return m_close; }
    RunnerPublicSearchWebView *webView() const { return m_web; }

private:
    QUrl m_address;
    TrovaraButton *m_openInBrowser;
    TrovaraButton *m_close;
    RunnerPublicSearchWebView *m_web;
};

} // namespace trovara
