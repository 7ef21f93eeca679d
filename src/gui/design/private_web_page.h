#pragma once

#include <QObject>
#include <QString>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;

namespace trovara {

// A web page in an off-the-record profile of its own: cookies, storage and cache stay in memory and
// go with it, so nothing of one page's site reaches another page or the disk. The page is torn down
// before its profile, as the web engine requires, when this goes.
class PrivateWebPage : public QObject
{
    Q_OBJECT
public:
    explicit PrivateWebPage(QObject *parent = nullptr);
    ~PrivateWebPage() override;

    QWebEngineProfile *profile() const { return m_profile; }
    QWebEnginePage *page() const { return m_page; }

    // Makes `handler` reachable from the page's scripts as `name` on the page's web channel.
    void exposeToPage(const QString &name, QObject *handler);

private:
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
};

} // namespace trovara
