/*
 * Serves a login page from the web host and an avatar picture from the interface host. The page's
 * script posts the typed credentials to the interface's login route and shows only whether that
 * worked; the check itself happens there. The interface's address is written into the page from a
 * value read at installation, so that peer needs its final address before `installFakeLumoraWeb`
 * runs.
 */
#include "lumora/fake_lumora_web.h"

#include "lumora/fake_lumora.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace trovara::test {

namespace {

// Fills the interface's origin into a fixed page. Both ways of signing in send the same JSON body
// to the same route, so they differ only in the browser mechanism that carries the reply. The form
// uses fetch; the other way is reached by calling `signIn('xhr')` in the page.
QByteArray loginPage(const QString &apiOrigin)
{
    QByteArray html = R"HTML(<!doctype html>
<html lang="id"><head><meta charset="utf-8"><title>Masuk ke Lumora</title>
<style>
 body{margin:0;font-family:sans-serif;background:linear-gradient(135deg,#eef4ff,#e6fbff);min-height:100vh;
      display:flex;align-items:center;justify-content:center}
 form{background:#fff;padding:32px 36px;border-radius:18px;box-shadow:0 10px 30px rgba(0,40,120,.12);width:320px}
 h1{font-size:22px;margin:0 0 18px;color:#1d3a8a} label{display:block;font-size:13px;color:#555;margin:12px 0 4px}
 input{width:100%;box-sizing:border-box;padding:10px;border:1px solid #ccd6ea;border-radius:10px;font-size:14px}
 button{margin-top:20px;width:100%;padding:11px;border:0;border-radius:10px;background:#1d63f2;color:#fff;font-size:15px}
 #message{margin-top:12px;font-size:13px;color:#b00020;min-height:16px}
</style></head>
<body><form id="login" autocomplete="on">
 <h1>Masuk ke Lumora</h1>
 <label for="email">Email</label><input id="email" name="email" type="email" autocomplete="username">
 <label for="password">Password</label><input id="password" name="password" type="password">
 <button type="submit">Masuk</button>
 <div id="message"></div>
</form>
<script>
 var API = "@API@";
 function body() {
   return JSON.stringify({identifier: document.getElementById('email').value,
                          password: document.getElementById('password').value});
 }
 function done(ok) { document.getElementById('message').textContent = ok ? 'Berhasil masuk.' : 'Email atau password salah.'; }
 function signIn(via) {
   if (via === 'xhr') {
     var request = new XMLHttpRequest();
     request.open('POST', API + '/gs/v2/auth/login');
     request.setRequestHeader('Content-Type', 'application/json');
     request.onload = function () { done(request.status === 200); };
     request.send(body());
     return;
   }
   fetch(API + '/gs/v2/auth/login', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: body()})
     .then(function (r) { done(r.ok); }, function () { done(false); });
 }
 document.getElementById('login').addEventListener('submit', function (e) { e.preventDefault(); signIn('fetch'); });
</script></body></html>
)HTML";
    html.replace("@API@", apiOrigin.toUtf8());
    return html;
}

// Draws the picture in code, so no image file is needed. The area outside the round background
// stays transparent.
QByteArray avatarPng()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 128, 128);
    gradient.setColorAt(0, QColor(255, 149, 0));
    gradient.setColorAt(1, QColor(255, 45, 85));
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 128, 128);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(40, 24, 48, 48);
    // This ellipse reaches down to 160 on a 128 pixel canvas, so only its upper part shows, as
    // shoulders below the head.
    p.drawEllipse(18, 80, 92, 80);
    // Painting has to end before the image is encoded, as the painter still holds the image until
    // then.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void installFakeLumoraWeb(FakeLumora &lumora)
{
    FakePeer &api = lumora.api();
    FakePeer &web = lumora.web();
    // The page and the interface have different origins, so without this the browser would block
    // the page's JSON login call.
    api.allowCrossOrigin();
    const QString apiOrigin = api.url().toString();
    // The origin is captured by value because the handler runs long after this function has
    // returned.
    web.onHandler("GET", QStringLiteral("/login"), [apiOrigin](const RecordedRequest &) {
        return FakeReply::raw(200, loginPage(apiOrigin), "text/html; charset=utf-8");
    });
    api.onPrefix("GET", QStringLiteral("/avatars/"), [](const RecordedRequest &) {
        return FakeReply::raw(200, avatarPng(), "image/png");
    });
}

} // namespace trovara::test
