/*
 * Lets the user search for a Canopy, pick one from a list and see the choice. CanopySearchState
 * holds the text, results, error and selection, and its signals drive the picker: typing sets the
 * text, the text change clears old results and starts a debounce, and the debounce or Return runs
 * the search action. Results set on the state come back through refresh(), which filters them by
 * the typed name and rebuilds the rows. Choosing a row sets the selection, and refresh() swaps the
 * search face for the selection face.
 */
#include "gui/upload/canopy_picker_view.h"

#include "core/common/clock.h"
#include "core/common/http_client.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/divider.h"
#include "gui/design/link_button.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

// ---- CanopySearchState

void CanopySearchState::setSelectedTree(const std::optional<Canopy> &tree)
{
    if (m_selectedTree == tree)
        return;
    m_selectedTree = tree;
    Q_EMIT selectedTreeChanged();
}

void CanopySearchState::setSearchText(const QString &text)
{
    // An equal text emits nothing, which ends the round trip between field and state: the field's
    // textChanged sets the state, and the state's signal may set the field.
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

void CanopySearchState::setResults(const QList<Canopy> &results)
{
    // Results, searching and error share the one changed() signal, so a listener has to read all
    // three again.
    if (m_results == results)
        return;
    m_results = results;
    Q_EMIT changed();
}

void CanopySearchState::setSearching(bool searching)
{
    if (m_isSearching == searching)
        return;
    m_isSearching = searching;
    Q_EMIT changed();
}

void CanopySearchState::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT changed();
}

// ---- name matching and dates

namespace {

// Folded for id_ID: accents dropped, case folded, no-break spaces as blanks, single blanks.
QString normalizedName(const QString &text)
{
    // KD splits an accented letter into its base and a combining mark. The loop drops the marks,
    // so "Café" and "cafe" end up equal after case folding.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        folded.append(c == QChar(0x00A0) ? QChar(u' ') : c);
    }
    // simplified() also trims the ends, so splitting the result at blanks gives no empty words.
    return folded.toCaseFolded().simplified();
}

QString lettersAndDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            out.append(c);
    }
    return out;
}

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

// Tries three tests from strict to loose: the whole query inside the name, each query word inside
// some name word in any order, then both reduced to letters and digits. For "Kebun & Raya 2024",
// "raya keb" passes the second test and "raya2024" the third, as the reduced name is
// "kebunraya2024". An empty query or name matches nothing.
bool CanopyPickerView::matchesTypedTreeName(const Canopy &tree, const QString &query)
{
    const QString q = normalizedName(query);
    if (q.isEmpty())
        return false;
    const QString n = normalizedName(tree.name);
    if (n.isEmpty())
        return false;
    if (n.contains(q))
        return true;
    const QStringList nameWords = n.split(QLatin1Char(' '));
    const QStringList queryWords = q.split(QLatin1Char(' '));
    const bool everyWord = std::all_of(queryWords.cbegin(), queryWords.cend(), [&](const QString &word) {
        return std::any_of(nameWords.cbegin(), nameWords.cend(), [&](const QString &w) { return w.contains(word); });
    });
    if (everyWord)
        return true;
    const QString reducedQuery = lettersAndDigits(q);
    // A query of punctuation alone reduces to an empty string, which contains() would find in
    // every name, hence the first test.
    return !reducedQuery.isEmpty() && lettersAndDigits(n).contains(reducedQuery);
}

QString CanopyPickerView::displayEventDate(const QString &text)
{
    // Date, "T", time with seconds and a zone designator; no fractional seconds.
    static const QRegularExpression iso(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2})$)"));
    // Text in another shape, such as a bare date, is shown unchanged.
    if (!iso.match(text).hasMatch())
        return text;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return text;
    // The day is the one in the system's time zone and can differ from the written one:
    // 2024-05-31T20:00:00Z reads as 1 June at UTC+7.
    return QLocale(QLocale::Indonesian, QLocale::Indonesia)
        .toString(date.toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("dd MMM yyyy"));
}

QList<Canopy> CanopyPickerView::listedResults(const QList<Canopy> &results, const QString &searchText)
{
    QList<Canopy> listed;
    for (const Canopy &tree : results) {
        // The cap counts matches, not results looked at, so names that don't match take up no
        // place. The order of the results is kept.
        if (listed.size() == maximumListedResults)
            break;
        if (matchesTypedTreeName(tree, searchText))
            listed.append(tree);
    }
    return listed;
}

// ---- CanopyCoverView

CanopyCoverView::CanopyCoverView(const Canopy &tree, int side, QWidget *parent)
    : QWidget(parent)
    , m_url(coverAddress(tree))
{
    setFixedSize(side, side);
    // Clicks pass through to the parent, so pressing the cover inside a result row presses the
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_url)
        load(QPointer(this), *m_url, m_loading);
}

CanopyCoverView::~CanopyCoverView()
{
    // Covers are destroyed whenever the rows are rebuilt, so a request still running for one is
    // called off here.
    m_loading.cancel();
}

std::optional<QUrl> CanopyCoverView::coverAddress(const Canopy &tree)
{
    if (!nonEmpty(tree.coverURL))
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(*tree.coverURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Addresses come from the marketplace's replies: only web images are fetched.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// The arguments are taken by value because the widget and its members may be gone by the time the
// coroutine resumes; the guarded pointer shows whether it still exists.
QCoro::Task<> CanopyCoverView::load(QPointer<CanopyCoverView> self, QUrl url, CancellationToken token)
{
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    // Caps the reply at 8 MiB, that is 8,388,608 bytes, since the size of the image is up to the
    // other side.
    request.maxBodyBytes = 8LL * 1024 * 1024;
    request.cancel = token;
    const HttpResponse response = co_await HttpClient::send(request);
    // The guarded pointer is tested first after the wait. A failed or cancelled request leaves
    // m_image null, so paintEvent() keeps drawing the tree symbol.
    if (!self || token.isCancelled() || !response.isSuccess())
        co_return;
    QImage image;
    // A body that can't be decoded as an image also leaves the symbol in place.
    if (image.loadFromData(response.body)) {
        self->m_image = image;
        self->update();
    }
}

void CanopyCoverView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(box, 8);
    if (!m_image.isNull()) {
        p.setClipPath(shape);
        // Fills the tile, cropping the longer side.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the scaled image on the tile and leaves the clip to cut the overhang. A 400 x
        // 200 image on a 58 tile scales to 116 x 58 and starts at x = 29 - 58 = -29, losing 29 on
        // each side.
        p.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    m_image);
        return;
    }
    // The tint marks a tile without a usable address; while a cover loads, or after it failed, the
    // symbol stands alone.
    if (!m_url)
        p.fillPath(shape, withAlpha(systemGreen(this), 0.08));
    // A 58 tile gets a symbol of 24 (24.36 cut to a whole number), drawn 17 in from the left and
    // top.
    const int side = int(box.width() * 0.42);
    p.drawPixmap(QPointF((box.width() - side) / 2, (box.height() - side) / 2),
                 TrovaraStyle::symbol(QStringLiteral("tree"), systemGreen(this), side, devicePixelRatioF()));
}

// ---- result row

namespace {

// Joins the date and the place, with the first line standing in for a missing place. The result is
// empty when there is neither, and the row then adds no label for it.
QString detailLine(const Canopy &tree)
{
    QStringList parts;
    if (nonEmpty(tree.eventStartDate))
        parts.append(CanopyPickerView::displayEventDate(*tree.eventStartDate));
    if (nonEmpty(tree.locationName))
        parts.append(*tree.locationName);
    else if (!tree.lines.isEmpty() && !tree.lines.first().isEmpty())
        parts.append(tree.lines.first());
    return parts.join(QStringLiteral("  |  "));
}

QLabel *wrappingLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    QLabel *label = makeTrovaraLabel(text, font, parent, secondary);
    label->setWordWrap(true);
    // Ignoring the width hint lets a long text wrap in the space it gets instead of widening the
    // whole picker.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

// One result: the whole row chooses the Canopy. It takes the keyboard focus by Tab or the arrow
// keys (the picker moves it), and Return, Enter or Space choose it.
class CanopyResultRow : public QAbstractButton
{
public:
    CanopyResultRow(const Canopy &tree, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Focus comes by Tab but not by a click, so pressing a row with the mouse doesn't take the
        // focus from the search field.
        setFocusPolicy(Qt::TabFocus);
        // This text is not drawn, as paintEvent() replaces the button's own painting; the label
        // below shows the name.
        setText(tree.name);
        setAccessibleName(tree.name);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new CanopyCoverView(tree, 58, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel *name = wrappingLabel(tree.name, TrovaraStyle::systemFont(16, QFont::Bold), false, this);
        texts->addWidget(name);
        const QString detail = detailLine(tree);
        if (!detail.isEmpty())
            texts->addWidget(wrappingLabel(detail, TrovaraStyle::systemFont(13), true, this));
        if (!tree.lines.isEmpty() && !tree.lines.first().isEmpty())
            texts->addWidget(wrappingLabel(tree.lines.first(), TrovaraStyle::systemFont(13), true, this));
        texts->addStretch(1);
        row->addLayout(texts, 1);
        auto *chevron = new TrovaraSymbolView(QStringLiteral("chevron.right"), 13,
                                              [](const QWidget *w) { return withAlpha(primaryText(w), 0.3); }, this);
        chevron->setFixedSize(13, 17);
        row->addWidget(chevron, 0, Qt::AlignTop);
        // The labels cover much of the row, so they let the mouse through and a press on the text
        // counts as a press on the row.
        for (QLabel *label : findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Highlighted as the row Return would choose while the search field keeps the focus.
    void setCurrent(bool current)
    {
        if (m_current == current)
            return;
        m_current = current;
        update();
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The highlight takes precedence over hover and press, while the focus ring is drawn on
        // top of either.
        if (m_current)
            p.fillRect(rect(), withAlpha(systemBlue(this), 0.12));
        else if (underMouse() || isDown())
            p.fillRect(rect(), withAlpha(primaryText(this), isDown() ? 0.08 : 0.04));
        if (hasFocus())
            TrovaraStyle::paintFocusRing(p, QRectF(rect()), 8, this);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Turns Return and Enter into a click; Space is left to the base class.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // paintEvent() depends on focus and hover, so this handler and the three below ask for a
    // repaint once the base class has run.
    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    bool m_current = false;
};

// ---- CanopyPickerView

CanopyPickerView::CanopyPickerView(CanopySearchState *state, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Searching face.
    m_searchFace = new QWidget(this);
    auto *searchColumn = new QVBoxLayout(m_searchFace);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(8);
    auto *fieldRow = new RoundedPanel(9, &windowBackground, &quaternary, m_searchFace);
    auto *fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(6, 5, 6, 5);
    fieldLayout->setSpacing(6);
    auto *glass = new TrovaraSymbolView(QStringLiteral("magnifyingglass"), 14, &secondaryText, fieldRow);
    glass->setFixedSize(16, 16);
    fieldLayout->addWidget(glass);
    m_field = new QLineEdit(fieldRow);
    m_field->setObjectName(QStringLiteral("canopySearchField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Cari Canopy di Lumora"));
    m_field->setFont(TrovaraStyle::systemFont(15));
    // Transparent through the palette: a style sheet would cut the field off from night mode.
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    // The filter sees the arrows and Escape before the field does; eventFilter() uses them to move
    // through the results.
    m_field->installEventFilter(this);
    fieldLayout->addWidget(m_field, 1);
    m_spinner = new TrovaraActivityIndicator(fieldRow);
    m_spinner->hide();
    fieldLayout->addWidget(m_spinner);
    m_clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, &secondaryText, fieldRow);
    m_clear->hide();
    fieldLayout->addWidget(m_clear);
    searchColumn->addWidget(fieldRow);

    m_resultsPanel = new RoundedPanel(14, &windowBackground, &quaternary, m_searchFace);
    m_resultsPanel->setShadow(0.33, 10, 4);
    m_resultsLayout = new QVBoxLayout(m_resultsPanel);
    m_resultsLayout->setContentsMargins(6, 9, 6, 13);
    m_resultsLayout->setSpacing(0);
    m_resultsPanel->hide();
    searchColumn->addWidget(m_resultsPanel);

    m_error = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TrovaraStyle::footnote(), &systemRed,
                              m_searchFace);
    m_error->label()->setWordWrap(true);
    m_error->hide();
    searchColumn->addWidget(m_error);
    column->addWidget(m_searchFace);

    // Selection face, built when a Canopy is chosen.
    m_selectionFace = new RoundedPanel(10, &windowBackground, {}, this);
    auto *faceLayout = new QVBoxLayout(m_selectionFace);
    faceLayout->setContentsMargins(0, 0, 0, 0);
    m_selectionFace->hide();
    column->addWidget(m_selectionFace);

    // Typing only updates the state. The work is done in onSearchTextChanged(), so text set by
    // other code on the state takes the same path.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_state)
            m_state->setSearchText(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &CanopyPickerView::onReturnPressed);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (!m_state)
            return;
        m_state->setSearchText(QString());
        m_state->setResults({});
        m_state->setErrorMessage(std::nullopt);
    });
    if (m_state) {
        connect(m_state, &CanopySearchState::searchTextChanged, this, &CanopyPickerView::onSearchTextChanged);
        connect(m_state, &CanopySearchState::changed, this, &CanopyPickerView::refresh);
        connect(m_state, &CanopySearchState::selectedTreeChanged, this, &CanopyPickerView::refresh);
        // Showing a text the state already holds starts no search: textChanged fires, but
        // setSearchText() finds an equal value and emits nothing.
        m_field->setText(m_state->searchText());
    }
    // Picks the right face at once, as the state may come with a selection already made.
    refresh();
}

CanopyPickerView::~CanopyPickerView()
{
    // Ends a pending wait so it doesn't outlive the picker.
    cancelDebounce();
}

QAbstractButton *CanopyPickerView::clearButton() const
{
    return m_clear;
}

QLabel *CanopyPickerView::errorLabel() const
{
    return m_error->label();
}

bool CanopyPickerView::showsSelection() const
{
    return m_state && m_state->selectedTree().has_value();
}

void CanopyPickerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A picker hidden just after typing drops the pending wait, so no search starts from it.
    cancelDebounce();
}

void CanopyPickerView::cancelDebounce()
{
    // Does nothing when no wait is pending, so callers needn't check first.
    if (m_debounceTask) {
        m_debounceTask->cancel();
        m_debounceTask.reset();
    }
}

void CanopyPickerView::onSearchTextChanged()
{
    if (!m_state)
        return;
    // The text may have been changed outside the field, for instance by choose() or the clear
    // button. Writing it only when it differs keeps the cursor where it is during typing, since
    // setText() moves it to the end.
    if (m_field->text() != m_state->searchText())
        m_field->setText(m_state->searchText());
    // A running search belongs to the previous text, so it is called off and its results and error
    // are cleared before the new wait starts.
    if (m_actions.cancelSearch)
        m_actions.cancelSearch();
    m_state->setResults({});
    m_state->setErrorMessage(std::nullopt);
    scheduleSearch();
    // Called directly because the setters above stay silent when nothing changed, while the clear
    // button and the filtered rows depend on the text too.
    refresh();
}

void CanopyPickerView::scheduleSearch()
{
    cancelDebounce();
    if (!m_state)
        return;
    // One character or none, blanks at the ends aside, starts no search: " a " is cleared away
    // here, "ab" goes on. The searching flag is reset so that the spinner stops.
    if (m_state->searchText().trimmed().size() <= 1) {
        m_state->setResults({});
        m_state->setErrorMessage(std::nullopt);
        m_state->setSearching(false);
        return;
    }
    // Each wait gets a new token, because the previous one may already be cancelled.
    m_debounceTask = CancellationToken();
    debounce(QPointer(this), *m_debounceTask);
}

QCoro::Task<> CanopyPickerView::debounce(QPointer<CanopyPickerView> self, CancellationToken token)
{
    // Resumes after the interval or on cancellation. Each further keystroke cancels this wait and
    // starts another, so only a pause in typing reaches the search.
    const bool slept = co_await Clock::current().sleep(debounceInterval, token);
    if (!self || !slept || token.isCancelled())
        co_return;
    // This wait is over, so its token is dropped before the search action runs and may call back
    // into the picker.
    self->m_debounceTask.reset();
    if (self->m_actions.search)
        self->m_actions.search();
}

void CanopyPickerView::onReturnPressed()
{
    // Without this the pending wait would start the same search again shortly after Return.
    cancelDebounce();
    // A result picked with the arrow keys is chosen; otherwise Return searches at once.
    if (m_currentRow >= 0 && m_currentRow < m_shownRows.size()) {
        choose(m_shownRows.at(m_currentRow));
        return;
    }
    if (m_actions.search)
        m_actions.search();
}

void CanopyPickerView::setCurrentRow(int row)
{
    // -1 means that no row is highlighted. With three rows, Down on row 2 asks for 3 and stays at
    // 2; Up on row 0 gives -1.
    m_currentRow = m_rowButtons.isEmpty() ? -1 : std::clamp(row, -1, int(m_rowButtons.size()) - 1);
    // The cast relies on rebuildResults() putting nothing but CanopyResultRow objects into this
    // list.
    for (int i = 0; i < m_rowButtons.size(); ++i)
        static_cast<CanopyResultRow *>(m_rowButtons.at(i))->setCurrent(i == m_currentRow);
}

bool CanopyPickerView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Escape)
        return QWidget::eventFilter(watched, event);
    // With no rows listed the keys keep their usual effect, so Escape can still reach the
    // surrounding window.
    if (m_rowButtons.isEmpty())
        return QWidget::eventFilter(watched, event);
    if (watched == m_field) {
        // The field keeps the focus for typing; the arrows move the highlighted result.
        if (key == Qt::Key_Escape)
            setCurrentRow(-1);
        else
            setCurrentRow(key == Qt::Key_Down ? m_currentRow + 1 : std::max(-1, m_currentRow - 1));
        // The key is consumed even when the highlight did not move.
        return true;
    }
    // A result row with the focus (reached by Tab): the arrows move between rows and back up to the field.
    const int at = int(m_rowButtons.indexOf(static_cast<QAbstractButton *>(watched)));
    if (at < 0)
        return QWidget::eventFilter(watched, event);
    // Escape on a row, or Up on the first one, goes back to the field.
    if (key == Qt::Key_Escape || (key == Qt::Key_Up && at == 0)) {
        m_field->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // The move stops at the ends instead of wrapping: Down on the last row keeps the focus there.
    const int next = std::clamp(at + (key == Qt::Key_Down ? 1 : -1), 0, int(m_rowButtons.size()) - 1);
    m_rowButtons.at(next)->setFocus(Qt::TabFocusReason);
    return true;
}

void CanopyPickerView::choose(const Canopy &tree)
{
    if (!m_state)
        return;
    // The selection is set first, so the refreshes caused by the lines below find a chosen Canopy
    // and return before touching the rows.
    m_state->setSelectedTree(tree);
    m_state->setResults({});
    // Emptying the text also runs onSearchTextChanged(), which calls off a running search and a
    // pending wait.
    m_state->setSearchText(QString());
    m_state->setErrorMessage(std::nullopt);
}

void CanopyPickerView::refresh()
{
    if (!m_state)
        return;
    const bool chosen = m_state->selectedTree().has_value();
    m_searchFace->setVisible(!chosen);
    m_selectionFace->setVisible(chosen);
    if (chosen) {
        // Rebuilding creates a new cover and loads its image again, so it is done only when the
        // choice differs from the one shown.
        if (m_shownSelection != m_state->selectedTree())
            rebuildSelection();
        return;
    }
    // Forgets the shown choice, so that picking the same Canopy again later builds its face anew.
    m_shownSelection.reset();
    // The spinner and the clear button take turns at the end of the field: no clearing while a
    // search runs, and none for an empty text.
    if (m_state->isSearching()) {
        m_spinner->startAnimation();
        m_clear->hide();
    } else {
        m_spinner->stopAnimation();
        m_clear->setVisible(!m_state->searchText().isEmpty());
    }
    rebuildResults();
    const auto &message = m_state->errorMessage();
    m_error->setVisible(message.has_value());
    m_error->setText(message.value_or(QString()));
}

void CanopyPickerView::rebuildResults()
{
    const QList<Canopy> rows = listedResults(m_state->results(), m_state->searchText());
    // refresh() runs on every change of the state. Leaving equal rows alone keeps the highlight,
    // the focus and the covers already loaded. m_rowsShown makes the first call go through even
    // though both lists are empty then.
    if (m_rowsShown && rows == m_shownRows)
        return;
    m_shownRows = rows;
    m_rowsShown = true;
    // Rows may be deleted from inside a row's own click: later, not now.
    m_rowButtons.clear();
    // takeAt() hands over the layout item, which is deleted at once. Its widget lives until the
    // event loop runs again, so it is hidden in the meantime.
    while (QLayoutItem *item = m_resultsLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old index would point into the new list, so the highlight starts over.
    m_currentRow = -1;
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = new CanopyResultRow(rows.at(i), m_resultsPanel);
        // The click handler keeps its own copy of the Canopy and so doesn't depend on an index
        // into a list that may have been replaced.
        const Canopy tree = rows.at(i);
        connect(row, &QAbstractButton::clicked, this, [this, tree] { choose(tree); });
        // Lets eventFilter() handle the arrows and Escape while the row has the focus.
        row->installEventFilter(this);
        m_resultsLayout->addWidget(row);
        m_rowButtons.append(row);
        // Dividers go between rows only: three rows get two. The 82 equals a row's left margin,
        // cover and spacing (12 + 58 + 12), where its texts begin.
        if (i + 1 < rows.size())
            m_resultsLayout->addWidget(new Divider(82, m_resultsPanel));
    }
    m_resultsPanel->setVisible(!rows.isEmpty());
}

void CanopyPickerView::rebuildSelection()
{
    // The copy is what refresh() compares with next time, and the reference below stays valid
    // because nothing here changes it. The caller has made sure that a state and a selection
    // exist.
    m_shownSelection = m_state->selectedTree();
    const Canopy &tree = *m_shownSelection;
    if (m_selectionContent) {
        // The old content is deleted only later, so it is hidden now to keep the two from showing
        // side by side.
        m_selectionContent->hide();
        m_selectionContent->deleteLater();
    }
    m_selectionContent = new QWidget(m_selectionFace);
    m_selectionFace->layout()->addWidget(m_selectionContent);
    auto *layout = new QHBoxLayout(m_selectionContent);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(new CanopyCoverView(tree, 52, m_selectionContent), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *name = makeTrovaraLabel(tree.name, TrovaraStyle::systemFont(14, QFont::Bold), m_selectionContent, false);
    name->setWordWrap(true);
    texts->addWidget(name);
    // Shows every line, where a result row shows just the first.
    for (const QString &line : tree.lines)
        texts->addWidget(wrappingLabel(line, TrovaraStyle::footnote(), true, m_selectionContent));
    const QString date = tree.eventStartDate ? displayEventDate(*tree.eventStartDate) : QString();
    if (!date.isEmpty())
        texts->addWidget(makeTrovaraLabel(QStringLiteral("Event: ") + date, TrovaraStyle::footnote(), m_selectionContent, true));
    if (nonEmpty(tree.creator))
        texts->addWidget(makeTrovaraLabel(QStringLiteral("oleh ") + *tree.creator, TrovaraStyle::footnote(), m_selectionContent, true));
    if (nonEmpty(tree.canopyURL)) {
        const QUrl page(*tree.canopyURL, QUrl::StrictMode);
        const QString scheme = page.scheme().toLower();
        // Only web pages are handed to the browser.
        if (page.isValid() && !page.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            auto *link = new LinkButton(QStringLiteral("Buka tautan Canopy"), QStringLiteral("arrow.up.right.square"),
                                        TrovaraStyle::footnote(), m_selectionContent);
            link->setObjectName(QStringLiteral("canopyLink"));
            // The handler holds its own copy of the checked address, as page ends with this block.
            connect(link, &QAbstractButton::clicked, this, [page] { QDesktopServices::openUrl(page); });
            texts->addWidget(link);
        }
    }
    layout->addLayout(texts, 1);
    auto *change = new LinkButton(QStringLiteral("Ganti"), QString(), TrovaraStyle::body(), m_selectionContent);
    // The button changes nothing itself: the search face returns only when the action, or other
    // code, resets the selection in the state.
    connect(change, &QAbstractButton::clicked, this, [this] {
        if (m_actions.clear)
            m_actions.clear();
    });
    layout->addWidget(change, 0, Qt::AlignVCenter);
    // Belongs to m_selectionContent, so each rebuild has to set it again.
    m_changeButton = change;
}

} // namespace trovara
