#include "gui/login/web_certificate_trust.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

namespace trovara {

namespace {

bool verifiesWithConfiguredAuthorities(const QWebEngineCertificateError &error)
{
    const QList<QSslCertificate> chain = error.certificateChain();
    if (chain.isEmpty())
        return false;
    // Only a chain that is otherwise sound, for this very host, and anchored in a configured
    // authority passes; expiry, name mismatches and the like are never waved through.
    return QSslCertificate::verify(chain, error.url().host()).isEmpty();
}

} // namespace

void trustConfiguredCertificates(QWebEnginePage *page)
{
    QObject::connect(page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError &error) {
        QWebEngineCertificateError decision = error;
        if (verifiesWithConfiguredAuthorities(error))
            decision.acceptCertificate();
        else
            decision.rejectCertificate();
    });
}

} // namespace trovara
