#pragma once

namespace trovara::test {

class FakeLumora;

// Lumora's web site as the program meets it: a login page on the web host that signs in against
// the fake interface through fetch (the form) or XMLHttpRequest (signIn('xhr')), so the issued
// token shows up in the page's own replies. Also lets the page call the interface cross-origin
// and serves the account's avatar picture.
void installFakeLumoraWeb(FakeLumora &lumora);

} // namespace trovara::test
