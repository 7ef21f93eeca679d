/*
 * Builds the content of the update sheet from a TrovaraUpdateInfo and runs its two outcomes,
 * downloading and postponing. The constructor lays everything out once; afterwards only the
 * download button's busy and enabled state changes, through setOpening(). A click, Return or Enter
 * ends in download(), which checks the address again, hands it to the desktop and then calls the
 * same onLater callback as the postpone button, unless the update is forced.
 */
#include "gui/update/trovara_update_view.h"

#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace trovara {

TrovaraUpdateView::TrovaraUpdateView(TrovaraUpdateInfo info, std::function<void()> onLater, QWidget *parent)
    : QWidget(parent)
    , m_info(std::move(info))
    , m_onLater(std::move(onLater))
{
    setFixedWidth(480);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    auto *symbol = new TrovaraSymbolView(QStringLiteral("arrow.down.circle.fill"), 46, &TrovaraColors::primaryText, this);
    symbol->setFixedSize(46, 46);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    m_heading = new QLabel(m_info.title.value_or(QStringLiteral("Update Trovara tersedia")), this);
    m_heading->setFont(TrovaraStyle::systemFont(20, QFont::Bold));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);

    m_version = new QLabel(QStringLiteral("Versi terbaru: ") + m_info.latestVersion, this);
    m_version->setFont(TrovaraStyle::headline());
    m_version->setAlignment(Qt::AlignCenter);
    column->addWidget(m_version);

    if (!m_info.changelog.isEmpty()) {
        m_changelog = new QWidget(this);
        auto *list = new QVBoxLayout(m_changelog);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(7);
        auto *title = new QLabel(QStringLiteral("Perubahan"), m_changelog);
        title->setFont(TrovaraStyle::headline());
        list->addWidget(title);
        for (const QString &entry : std::as_const(m_info.changelog)) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            auto *mark = new TrovaraSymbolView(QStringLiteral("checkmark.circle"), 15, &TrovaraColors::primaryText,
                                               m_changelog);
            mark->setFixedSize(15, 18);
            auto *text = new QLabel(entry, m_changelog);
            text->setFont(TrovaraStyle::systemFont(13));
            text->setWordWrap(true);
            // Markup in an entry is shown as typed; left to itself, QLabel would detect rich text
            // and render it.
            text->setTextFormat(Qt::PlainText);
            row->addWidget(mark, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            list->addLayout(row);
        }
        column->addWidget(m_changelog);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    if (!m_info.forceUpdate) {
        m_later = new TrovaraButton(QStringLiteral("Nanti"), QString(), TrovaraButton::Kind::Bordered, this);
        connect(m_later, &QAbstractButton::clicked, this, [this] {
            if (m_onLater)
                m_onLater();
        });
        buttons->addWidget(m_later);
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        // Escape clicks the button instead of calling the callback itself, so both take one path.
        // A forced update has neither the button nor this shortcut.
        connect(escape, &QShortcut::activated, m_later, &QAbstractButton::click);
    }
    m_download = new TrovaraButton(QStringLiteral("Update Sekarang"), QStringLiteral("arrow.down.app"),
                                   TrovaraButton::Kind::Prominent, this);
    connect(m_download, &QAbstractButton::clicked, this, &TrovaraUpdateView::download);
    buttons->addWidget(m_download);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_download->isEnabled())
                m_download->click();
        });
    }
    // Has to come after m_download is created: it gives the button its first enabled state from
    // the address.
    setOpening(false);
}

bool TrovaraUpdateView::isDownloadAddressAllowed(const std::optional<QUrl> &url)
{
    // The optional is tested before it is read. An https address with a host passes; http, a
    // missing host or no address at all does not.
    return url && url->isValid() && url->scheme().toLower() == QLatin1String("https") && !url->host().isEmpty();
}

void TrovaraUpdateView::setOpening(bool opening)
{
    m_opening = opening;
    m_download->setBusy(opening);
    m_download->setEnabled(!opening && isDownloadAddressAllowed(m_info.macURL));
}

void TrovaraUpdateView::download()
{
    // As a public slot this can be called without the button, so the button's conditions are
    // tested again. m_opening turns away a second call while the first is still running.
    if (!isDownloadAddressAllowed(m_info.macURL) || m_opening)
        return;
    // The view may be destroyed during the handover or the callback. The guarded pointer then
    // becomes null, and no member is touched after that point.
    QPointer<TrovaraUpdateView> self(this);
    setOpening(true);
    QDesktopServices::openUrl(*m_info.macURL);
    if (!self)
        return;
    if (!m_info.forceUpdate && m_onLater)
        m_onLater();
    if (self)
        setOpening(false);
}

} // namespace trovara
