/*
 * Checks the two web views in which a user picks a search result on the Lumora site. Address
 * choice and credential masking are tried on plain strings. The rest loads small pages from local
 * fake hosts into a real web engine, runs scripts in them as a user or the site would, and watches
 * the callbacks on the Qt side. An environment variable names the site's root, so it is set before
 * a view is built. Page loads, scripts and messages are asynchronous, hence the waits between
 * steps.
 */
#include "fake_peer.h"
#include "test_util.h"

#include "core/common/endpoints.h"
#include "gui/login/lumora_official_tree_search_field.h"
#include "gui/login/lumora_picker_page.h"
#include "gui/login/lumora_search_web_view.h"

#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <optional>

namespace trovara {
namespace {

using test::FakePeer;
using test::FakeReply;

// Sets the site's root for the life of the object. The destructor removes the variable and does
// not bring back an earlier value, so these objects should not be nested.
class WebURL
{
public:
    explicit WebURL(const QString &url) { qputenv(Endpoints::kLumoraWebUrlVar, url.toUtf8()); }
    ~WebURL() { qunsetenv(Endpoints::kLumoraWebUrlVar); }
};

TEST(CanopyPickers, OnlyAnAddressOnTheSiteIsOpenedDirectly)
{
    WebURL web(QStringLiteral("https://www.lumora.example"));
    const QString root = QStringLiteral("https://www.lumora.example/");
    // An address is kept when its host is the site or a subdomain, compared without www; other
    // input opens the root. The last two cases guard the host match: one merely ends with the
    // site's name without a dot before it, the other merely starts with it. Outer whitespace is
    // trimmed and the host comes back in lower case.
    const struct
    {
        const char *query;
        QString expected;
    } cases[] = {
        {" https://lumora.example/canopy/bali-run \n", QStringLiteral("https://lumora.example/canopy/bali-run")},
        {"https://www.lumora.example/c/1?x=2", QStringLiteral("https://www.lumora.example/c/1?x=2")},
        {"https://canopy.LUMORA.example/t/9", QStringLiteral("https://canopy.lumora.example/t/9")},
        {"bali", root},
        {"", root},
        {"https://evil-lumora.example/c/1", root},
        {"https://lumora.example.evil.com/c/1", root},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumoraSearchWebView::initialURL(QString::fromUtf8(c.query)).toString(), c.expected) << c.query;
}

TEST(CanopyPickers, DiagnosticLinesMaskCredentials)
{
    // Names stay readable and values are replaced, in JSON, in form pairs and in headers. The
    // password case holds escaped quotes: a mask ending at the first quote character would leave
    // the rest of the value in the log. A bare number is replaced by a quoted string, which keeps
    // the JSON valid. In a query the value ends at & or #, and Password with a capital is matched
    // too. The last case must come through unchanged.
    const struct
    {
        const char *text;
        const char *masked;
    } cases[] = {
        {R"({"q":"bali","access_token":"eyJ.abc.def","refresh_token": "r-1"})",
         R"({"q":"bali","access_token":"[REDACTED]","refresh_token": "[REDACTED]"})"},
        {R"({"identifier":"ana","password":"rahasia \"kuat\"","otp_code":123456})",
         R"({"identifier":"ana","password":"[REDACTED]","otp_code":"[REDACTED]"})"},
        {"q=bali&access_token=abc&Password=pw&code=654321", "q=bali&access_token=[REDACTED]&Password=[REDACTED]&code=[REDACTED]"},
        {"https://api.lumora.example/tree/search?q=bali&token=t0k#x", "https://api.lumora.example/tree/search?q=bali&token=[REDACTED]#x"},
        {"Authorization: Bearer abc.def", "Authorization: [REDACTED]"},
        {R"({"headers":{"Authorization":"Bearer abc"},"Cookie":"sid=1"})",
         R"({"headers":{"Authorization":"[REDACTED]"},"Cookie":"[REDACTED]"})"},
        {"note Bearer abc.def-ghi end", "note Bearer [REDACTED] end"},
        {"plain search for tag bali", "plain search for tag bali"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumoraPickerPage::maskCredentials(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;

    // URL and body are both masked, as a token can be in either.
    EXPECT_EQ(LumoraSearchWebView::diagnosticLine(QStringLiteral("POST"), QStringLiteral("https://x/search?access_token=a"),
                                                  QStringLiteral("{\"access_token\":\"b\"}")),
              QStringLiteral("CANOPY_NATIVE_PARITY_CAPTURE method=POST url=https://x/search?access_token=[REDACTED] "
                             "body={\"access_token\":\"[REDACTED]\"}"));
}

// The site as the pickers see it: a fake Lumora web host serving small pages.
class CanopyPickerPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hosts start first because the variable below takes the running site's address.
        ASSERT_TRUE(site.start());
        ASSERT_TRUE(elsewhere.start());
        qputenv(Endpoints::kLumoraWebUrlVar, site.url().toString().toUtf8());
    }
    void TearDown() override { qunsetenv(Endpoints::kLumoraWebUrlVar); }

    static FakeReply page(const QByteArray &body)
    {
        return FakeReply::raw(200, "<!doctype html><html><head><meta charset=utf-8></head><body>" + body + "</body></html>",
                              "text/html; charset=utf-8");
    }
    // runJavaScript returns at once and delivers its value later, so this spins the event loop
    // until it arrives. The optional tells no answer yet from an answer that is undefined, which
    // arrives as an invalid QVariant.
    static QVariant evaluate(QWebEnginePage *page, const QString &script)
    {
        std::optional<QVariant> result;
        page->runJavaScript(script, [&](const QVariant &v) { result = v; });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000)) << qPrintable(script);
        return result.value_or(QVariant());
    }
    static bool waitForFlag(QWebEnginePage *page, const QString &flag)
    {
        return test::waitUntil(
            [&] { return evaluate(page, QStringLiteral("!!window.") + flag).toBool(); }, 20000);
    }

    FakePeer site{true};
    FakePeer elsewhere{true};
};

// One card to report, with uneven spaces in its name, and two to pass over: one titled just Event
// and one with a name of 201 characters. Their links are fragments, so clicks that reach the site
// do not leave the page. The script counts the clicks the site gets to see.
const QByteArray kResultsPage = R"(
<header class="navbar"><button id="cari" class="search-button">Cari</button></header>
<div id="results">
  <a id="bali" href="/canopy/bali-123" class="result-card"><h3>  Bali   Marathon </h3><span>12 Mei</span></a>
  <a id="generic" href="#generic" class="result-card"><h3 id="eventword">Event</h3></a>
  <a id="long" href="#long" class="result-card"><h3>)" + QByteArray(201, 'N') + R"(</h3></a>
</div>
<script>window.pageClicks = 0; document.addEventListener('click', function () { window.pageClicks++; });</script>)";

TEST_F(CanopyPickerPages, SearchViewReportsResultClicksAndLogsCapturedRequestsMasked)
{
    site.on("GET", QStringLiteral("/"), page(kResultsPage));
    QStringList selected;
    LumoraSearchWebView view(QStringLiteral("bali"), [&](const QString &name) { selected.append(name); });
    view.resize(800, 600);
    view.show();
    QWebEnginePage *web = view.webView()->page();
    // Clicks made before the bridge is installed would be lost.
    ASSERT_TRUE(waitForFlag(web, QStringLiteral("__trovaraTreeClickBridgeInstalled")));
    EXPECT_EQ(site.requests().first().path, QStringLiteral("/"));

    // Capture must begin before the script runs, since the diagnostic line goes to standard
    // output.
    testing::internal::CaptureStdout();
    // The clicks land on inner elements, so the bridge has to find the card around them. The
    // reportable card is clicked last: once its name arrives, the other clicks have been made. The
    // lower-case post must be logged as POST. The closing true gives the script a plain result.
    evaluate(web, QStringLiteral(R"(
        fetch('/api/v1/Tag/list', {method: 'post', body: JSON.stringify({q: 'bali', access_token: 'tok-SECRET'})});
        fetch('/api/v1/profile');
        document.getElementById('cari').click();
        document.getElementById('eventword').click();
        document.querySelector('#long h3').click();
        document.querySelector('#bali h3').click();
        true)"));
    const bool got = test::waitUntil([&] { return !selected.isEmpty(); }, 20000);
    // Read before the assertion on got, because an early return would leave the capture open and
    // GoogleTest allows one at a time.
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(got);
    EXPECT_EQ(selected, QStringList{QStringLiteral("Bali Marathon")});
    // Button, Event card and long card make 3. The fourth click is held back, so the page also
    // stays at / instead of following the card's link.
    EXPECT_EQ(evaluate(web, QStringLiteral("window.pageClicks")).toInt(), 3) << "only the reported click is kept from the site";
    EXPECT_EQ(evaluate(web, QStringLiteral("location.pathname")).toString(), QStringLiteral("/"));

    const QStringList lines = out.split(QLatin1Char('\n')).filter(QStringLiteral("CANOPY_NATIVE_PARITY_CAPTURE"));
    ASSERT_EQ(lines.size(), 1) << qPrintable(out);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("CANOPY_NATIVE_PARITY_CAPTURE method=POST url=/api/v1/Tag/list body=")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"access_token\":\"[REDACTED]\"")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("tok-SECRET")));
}

TEST_F(CanopyPickerPages, MessagesFromPagesOffTheSiteAreIgnored)
{
    elsewhere.on("GET", QStringLiteral("/"), page(kResultsPage));
    QStringList selected;
    LumoraSearchWebView view(QString(), [&](const QString &name) { selected.append(name); });
    view.show();
    QUrl foreign = elsewhere.url(QStringLiteral("/"));
    // The other name lets the wait below tell that the view has left its first page.
    foreign.setHost(QStringLiteral("localhost"));
    view.webView()->loadSite(foreign);
    QWebEnginePage *web = view.webView()->page();
    ASSERT_TRUE(test::waitUntil([&] { return web->url().host() == QLatin1String("localhost"); }, 20000));
    // The bridge is installed on this page as well, so messages can be sent from it and the
    // refusal has to come from a check on where they come from.
    ASSERT_TRUE(waitForFlag(web, QStringLiteral("__trovaraTreeClickBridgeInstalled")));
    evaluate(web, QStringLiteral("document.querySelector('#bali h3').click(); window.__trovaraPost('lumoraNetworkCapture', "
                                 "{selectedTreeName: 'Palsu'}); true"));
    // There is no event to wait for when nothing should happen, so a fixed time is given.
    test::spin(500);
    EXPECT_TRUE(selected.isEmpty());
}

// One result has a link and one has none. The counters show how many input and change events the
// site's own search box received.
const QByteArray kFieldPage = R"(
<nav><a href="/">Beranda</a></nav>
<input id="q" type="search" placeholder="Cari Canopy">
<ul>
  <li class="result"><a href="/canopy/bali-run" class="tree-card"><span class="name">Bali Run 2025</span></a></li>
  <li><div class="result-card"><b>Jakarta Night Run</b></div></li>
</ul>
<script>
  window.inputEvents = 0; window.changeEvents = 0;
  var q = document.getElementById('q');
  q.addEventListener('input', function () { window.inputEvents++; });
  q.addEventListener('change', function () { window.changeEvents++; });
</script>)";

TEST_F(CanopyPickerPages, SearchFieldKeepsBothTextsInStepAndReportsResults)
{
    site.on("GET", QStringLiteral("/"), page(kFieldPage));
    QStringList typed;
    QList<std::pair<QString, std::optional<QString>>> selected;
    LumoraOfficialTreeSearchField field(
        QString(), [&](const QString &text) { typed.append(text); },
        [&](const QString &name, const std::optional<QString> &link) { selected.append({name, link}); });
    field.resize(600, 300);
    field.show();
    QWebEnginePage *web = field.webView()->page();
    ASSERT_TRUE(waitForFlag(web, QStringLiteral("__trovaraOfficialTreeFieldInstalled")));
    // The flag says the script is in place; the fixed position says it has also found and restyled
    // the search box.
    ASSERT_TRUE(test::waitUntil([&] { return evaluate(web, QStringLiteral("getComputedStyle(q).position")).toString() == QLatin1String("fixed"); }, 20000));

    evaluate(web, QStringLiteral("q.value = '  bali '; q.dispatchEvent(new Event('input', {bubbles: true})); true"));
    ASSERT_TRUE(test::waitUntil([&] { return !typed.isEmpty(); }, 20000));
    EXPECT_EQ(typed, QStringList{QStringLiteral("bali")});
    EXPECT_EQ(field.lastSyncedText(), QStringLiteral("bali"));

    // Both texts equal the last synced one after trimming, so nothing may be sent to the page. An
    // echo would raise the count above the 1 event the page fired itself.
    field.setText(QStringLiteral("bali"));
    field.setText(QStringLiteral(" bali\n"));
    test::spin(300);
    EXPECT_EQ(evaluate(web, QStringLiteral("window.inputEvents")).toInt(), 1) << "the site's own text is not sent back";

    field.setText(QStringLiteral("bali run"));
    // A new text is written into the box and followed by an input and a change event, so the
    // site's own listeners notice it: 1 + 1 = 2 and 0 + 1 = 1.
    ASSERT_TRUE(test::waitUntil([&] { return evaluate(web, QStringLiteral("q.value")).toString() == QLatin1String("bali run"); }, 20000));
    EXPECT_EQ(evaluate(web, QStringLiteral("window.inputEvents")).toInt(), 2);
    EXPECT_EQ(evaluate(web, QStringLiteral("window.changeEvents")).toInt(), 1);

    evaluate(web, QStringLiteral("document.querySelector('.name').click(); document.querySelector('.result-card b').click(); true"));
    ASSERT_TRUE(test::waitUntil([&] { return selected.size() == 2; }, 20000));
    EXPECT_EQ(selected[0].first, QStringLiteral("Bali Run 2025"));
    // The relative link arrives as a full address. For the card without a link the optional holds
    // an empty string, since an unset optional would not equal a QString.
    EXPECT_EQ(selected[0].second, site.url(QStringLiteral("/canopy/bali-run")).toString());
    EXPECT_EQ(selected[1].first, QStringLiteral("Jakarta Night Run"));
    EXPECT_EQ(selected[1].second, QString());
    EXPECT_EQ(evaluate(web, QStringLiteral("location.pathname")).toString(), QStringLiteral("/"));
}

TEST_F(CanopyPickerPages, MessagesAreReadByTheirKeys)
{
    site.on("GET", QStringLiteral("/"), page("<p>kosong</p>"));
    QStringList typed;
    QList<std::pair<QString, std::optional<QString>>> selected;
    LumoraOfficialTreeSearchField field(
        QString(), [&](const QString &text) { typed.append(text); },
        [&](const QString &name, const std::optional<QString> &link) { selected.append({name, link}); });
    // Messages go straight to the handler here, without the page. Name and link are trimmed, a
    // missing href gives nullopt, and a blank or absent name is dropped.
    field.didReceiveScriptMessage({{QStringLiteral("treeName"), QStringLiteral("  Bali Run  ")},
                                   {QStringLiteral("href"), QStringLiteral("  https://x.example/c/1 ")}});
    field.didReceiveScriptMessage({{QStringLiteral("treeName"), QStringLiteral("Tanpa link")}});
    field.didReceiveScriptMessage({{QStringLiteral("treeName"), QStringLiteral("   ")}});
    field.didReceiveScriptMessage({{QStringLiteral("other"), 1}});
    // The callbacks are queued, so results can be read only after the event loop has run.
    EXPECT_TRUE(selected.isEmpty()) << "callbacks run after the handler returns";
    test::spin(20);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0], (std::pair<QString, std::optional<QString>>{QStringLiteral("Bali Run"), QStringLiteral("https://x.example/c/1")}));
    EXPECT_EQ(selected[1].second, std::nullopt);
    EXPECT_TRUE(typed.isEmpty());

    QStringList names;
    LumoraSearchWebView view(QString(), [&](const QString &name) { names.append(name); });
    testing::internal::CaptureStdout();
    // This view reads a different key from the field above. A selection message must print no
    // diagnostic line, hence the capture around both calls.
    view.didReceiveScriptMessage({{QStringLiteral("selectedTreeName"), QStringLiteral("  Bali  ")}});
    view.didReceiveScriptMessage({{QStringLiteral("selectedTreeName"), QStringLiteral("   ")}});
    test::spin(20);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()), QString());
    EXPECT_EQ(names, QStringList{QStringLiteral("Bali")});
}

} // namespace
} // namespace trovara
