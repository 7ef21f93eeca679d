#pragma once

class QWebEnginePage;

namespace trovara {

// The web engine keeps its own list of trusted authorities. Certificates that the program trusts
// through TROVARA_EXTRA_CA_CERTS are accepted in the page too, so a local peer can be used the
// same way in the web views as in the program's own requests; every other error stays refused.
void trustConfiguredCertificates(QWebEnginePage *page);

} // namespace trovara
