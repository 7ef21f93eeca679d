/*
 * Ties a web page to its own in-memory profile and, on demand, to a web channel for scripts.
 */
#include "gui/design/private_web_page.h"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace trovara {

PrivateWebPage::PrivateWebPage(QObject *parent)
    : QObject(parent)
    , m_profile(new QWebEngineProfile(this)) // no storage name: off the record
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_page = new QWebEnginePage(m_profile, this);
}

PrivateWebPage::~PrivateWebPage()
{
    // QObject deletes children in the order they were added, which would take the profile first.
    delete m_page;
    m_page = nullptr;
}

void PrivateWebPage::exposeToPage(const QString &name, QObject *handler)
{
    // The channel is made on the first call; later handlers join the same one.
    if (!m_channel) {
        m_channel = new QWebChannel(this);
        m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    }
    m_channel->registerObject(name, handler);
}

} // namespace trovara
