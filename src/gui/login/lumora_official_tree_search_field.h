#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace trovara {

class LumoraPickerPage;

// The site's own search input, alone in a web view with its results, kept in step with the
// host's search text both ways; reports the name and link of the result clicked.
class LumoraOfficialTreeSearchField : public QWidget
{
    Q_OBJECT
public:
    using TextChanged = std::function<void(const QString &)>;
    using TreeSelected = std::function<void(const QString &name, const std::optional<QString> &link)>;

    LumoraOfficialTreeSearchField(const QString &text, TextChanged onTextChanged, TreeSelected onTreeSelected,
                                  QWidget *parent = nullptr);

    static inline const QString handlerName = QStringLiteral("trovaraOfficialTree");

    // The host's text changed: hand it to the site unless the site already holds it.
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    const QString &lastSyncedText() const { return m_lastSyncedText; }
    LumoraPickerPage *webView() const { return m_webView; }

    // The script that puts `text` into the site's input.
    static QString officialInputScriptText(const QString &text);

    // A message of the site's page (already checked to come from the site).
    void didReceiveScriptMessage(const QVariantMap &body);

private:
    void load();
    void syncExternalTextIfNeeded();
    void setOfficialInput(const QString &text);

    QString m_text;
    QString m_lastSyncedText;
    TextChanged m_onTextChanged;
    TreeSelected m_onTreeSelected;
    LumoraPickerPage *m_webView;
};

} // namespace trovara
