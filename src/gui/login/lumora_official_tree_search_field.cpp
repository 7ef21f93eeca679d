/*
 * Embeds a web page as a search field and keeps its text in step with the host in both directions.
 * Host text goes in through setText() and a script; typed text and chosen trees come back as
 * script messages and reach the host through two callbacks. The last synced text is shared by both
 * directions and decides whether anything needs sending.
 */
#include "gui/login/lumora_official_tree_search_field.h"

#include "gui/login/lumora_picker_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace trovara {

LumoraOfficialTreeSearchField::LumoraOfficialTreeSearchField(const QString &text, TextChanged onTextChanged,
                                                             TreeSelected onTreeSelected, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_onTextChanged(std::move(onTextChanged))
    , m_onTreeSelected(std::move(onTreeSelected))
    , m_webView(new LumoraPickerPage(handlerName, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    // Both signals are connected before load() starts, so no early message or finish is missed.
    // The field script runs after each finished load because a new document does not keep scripts
    // run in the previous one.
    connect(m_webView, &LumoraPickerPage::scriptMessage, this, &LumoraOfficialTreeSearchField::didReceiveScriptMessage);
    connect(m_webView, &LumoraPickerPage::pageFinished, this,
            [this] { m_webView->runPickerScript(QStringLiteral("official_tree_field.js")); });
    load();
}

void LumoraOfficialTreeSearchField::load()
{
    m_webView->loadSite(LumoraPickerPage::siteRootURL());
}

void LumoraOfficialTreeSearchField::setText(const QString &text)
{
    m_text = text;
    syncExternalTextIfNeeded();
}

void LumoraOfficialTreeSearchField::syncExternalTextIfNeeded()
{
    // Only the trimmed form is compared and sent: " oak " goes out as "oak", and a second call
    // with "oak" then stops at the comparison.
    const QString trimmed = m_text.trimmed();
    if (trimmed == m_lastSyncedText)
        return;
    // Without a page yet the text stays pending; the next update tries again.
    if (m_webView->url().isEmpty())
        return;
    m_lastSyncedText = trimmed;
    setOfficialInput(trimmed);
}

QString LumoraOfficialTreeSearchField::officialInputScriptText(const QString &text)
{
    // The text travels as a JSON string literal, so quotes and backslashes in it stay inert.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // Removes the array brackets, needed because a QJsonDocument holds an array or object at its
    // top level. The text a"b becomes ["a\"b"] and then "a\"b", with its outer quotes kept.
    literal = literal.mid(1, literal.size() - 2);
    return literal.isEmpty() ? QStringLiteral("\"\"") : literal;
}

void LumoraOfficialTreeSearchField::setOfficialInput(const QString &text)
{
    // The literal brings its own quotes, so the script must not put further quotes around the
    // placeholder.
    m_webView->runPickerScript(QStringLiteral("set_official_input.js"),
                               {{QStringLiteral("__TROVARA_TEXT__"), officialInputScriptText(text)}});
}

void LumoraOfficialTreeSearchField::didReceiveScriptMessage(const QVariantMap &body)
{
    const QVariant searchText = body.value(QStringLiteral("searchText"));
    // An empty string passes this test too, so clearing the field is reported. A body that also
    // carries a tree name is handled as text only.
    if (searchText.typeId() == QMetaType::QString) {
        const QString value = searchText.toString();
        // Recorded before the host hears of it, so the host's echo is not sent back.
        m_text = value;
        m_lastSyncedText = value;
        // Queued, so the host's callback runs after this handler has returned. With this object as
        // context, Qt drops the call if the field is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, value] {
                if (m_onTextChanged)
                    m_onTextChanged(value);
            },
            Qt::QueuedConnection);
        return;
    }
    const QVariant name = body.value(QStringLiteral("treeName"));
    if (name.typeId() != QMetaType::QString || name.toString().trimmed().isEmpty())
        return;
    const QString trimmed = name.toString().trimmed();
    const QVariant href = body.value(QStringLiteral("href"));
    // A missing or non-string href becomes nullopt, while a blank string stays present as an empty
    // one, so the host can tell them apart.
    const std::optional<QString> link =
        href.typeId() == QMetaType::QString ? std::optional<QString>(href.toString().trimmed()) : std::nullopt;
    QMetaObject::invokeMethod(
        this,
        [this, trimmed, link] {
            if (m_onTreeSelected)
                m_onTreeSelected(trimmed, link);
        },
        Qt::QueuedConnection);
}

} // namespace trovara
