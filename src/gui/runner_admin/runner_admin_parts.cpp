/*
 * Supplies the building blocks the runner admin views share: label, field and layout helpers, the
 * rounded card, the status badge and the segmented picker. Colours that must follow a palette
 * change are handled in three ways: plain labels use a palette role, toned labels keep a function
 * and apply it again, and the card looks its colours up at each paint. The picker leaves its look
 * to a helper object that listens to its button group. The layout helpers return layouts without a
 * parent, which the caller must install.
 */
#include "gui/runner_admin/runner_admin_parts.h"

#include "gui/design/trovara_style.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one; ensureSymbols()
// calls it from there.
static void initAdminSymbols()
{
    Q_INIT_RESOURCE(trovara_admin_symbols);
}

namespace trovara {

namespace {

// Re-applies its tone whenever the palette changes (night mode switched).
class TonedLabel : public QLabel
{
public:
    TonedLabel(const QString &text, RunnerAdminParts::Tone tone, QWidget *parent)
        : QLabel(text, parent)
        , m_tone(std::move(tone))
    {
        apply();
    }

    void setTone(RunnerAdminParts::Tone tone)
    {
        m_tone = std::move(tone);
        apply();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // Setting the palette in apply() sends another PaletteChange to this label. Without the
        // flag that event would call apply() again from within itself.
        if (event->type() == QEvent::PaletteChange && !m_applying)
            apply();
    }

private:
    void apply()
    {
        m_applying = true;
        QPalette p = palette();
        // The tone is asked again on each run instead of storing its colour, so it can answer
        // differently for a light and a dark palette.
        p.setColor(QPalette::WindowText, m_tone(this));
        setPalette(p);
        m_applying = false;
    }

    RunnerAdminParts::Tone m_tone;
    bool m_applying = false;
};

// Marks the chosen segment in the highlight colours, again whenever the palette changes.
class SegmentLook : public QObject
{
public:
    // The picker is the parent, so this object lives exactly as long as the widget it watches and
    // needs no other owner.
    SegmentLook(QWidget *segments, QButtonGroup *group)
        : QObject(segments)
        , m_group(group)
    {
        segments->installEventFilter(this);
        // Moving the choice toggles two buttons, the old one off and the new one on, so apply()
        // runs for both; each run restyles the whole group and the last one settles it.
        connect(group, &QButtonGroup::buttonToggled, this, [this] { apply(); });
    }

    void apply()
    {
        // Starts from the picker's palette, not the button's own, which may still hold the
        // highlight colours. That is how a segment that lost the choice gets its normal colours
        // back.
        const QPalette base = static_cast<QWidget *>(parent())->palette();
        for (QAbstractButton *b : m_group->buttons()) {
            QPalette p = base;
            if (b->isChecked()) {
                p.setColor(QPalette::Button, base.color(QPalette::Highlight));
                p.setColor(QPalette::ButtonText, base.color(QPalette::HighlightedText));
            }
            b->setPalette(p);
            QFont f = b->font();
            f.setWeight(b->isChecked() ? QFont::DemiBold : QFont::Normal);
            b->setFont(f);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the picker is watched. The palettes that apply() sets on the buttons therefore do
        // not lead back here.
        if (watched == parent() && event->type() == QEvent::PaletteChange)
            apply();
        // False passes the event on, so the picker still handles its own palette change.
        return false;
    }

private:
    QButtonGroup *m_group;
};

} // namespace

namespace RunnerAdminParts {

void ensureSymbols()
{
    // A static local is initialised once, so any number of calls registers the resource a single
    // time.
    static const bool done = [] {
        initAdminSymbols();
        return true;
    }();
    (void)done;
}

QLineEdit *lineField(const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(placeholder);
    edit->setFont(TrovaraStyle::body());
    edit->setMinimumHeight(30);
    return edit;
}

QFont title3() { return TrovaraStyle::systemFont(17, QFont::Bold); }
QFont caption2() { return TrovaraStyle::systemFont(10); }

QFont monospaced(QFont font)
{
    // The families are tried in order: the named font first, then the platform's fixed-width font
    // where that one is not installed.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    return font;
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QLabel *text(const QString &text, const QFont &font, QWidget *parent, bool secondary, bool wraps)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text, because Qt would otherwise guess the format: an event name containing "<b>" must
    // appear as typed, not turn bold.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    // Naming a role instead of a colour lets the label follow a palette change with no code of its
    // own.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *slugText(const QString &slug, const QFont &font, QWidget *parent)
{
    // The word joiner keeps the slash with the slug: the photographer reads (and may have to type)
    // the slug whole, so it wraps rather than being cut.
    return text(QStringLiteral("/") + QChar(0x2060) + slug, font, parent, true);
}

// The result is a TonedLabel behind a QLabel pointer, and setTone() works only on labels made
// here.
QLabel *tonedText(const QString &text, const QFont &font, Tone tone, QWidget *parent)
{
    auto *label = new TonedLabel(text, std::move(tone), parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void setTone(QLabel *label, Tone tone)
{
    // A dynamic_cast, since TonedLabel has no Q_OBJECT and qobject_cast needs it. For any other
    // label the call silently does nothing.
    if (auto *toned = dynamic_cast<TonedLabel *>(label))
        toned->setTone(std::move(tone));
}

// The layout has no parent yet; setLayout() or addLayout() takes ownership of it. The one margin
// applies to all four sides.
QVBoxLayout *column(int spacing, int margin)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

QHBoxLayout *row(int spacing, int margin)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

void addCentredParagraph(QBoxLayout *into, QLabel *paragraph, int maxWidth)
{
    // Not an aligned item: the layout would give it its size hint, a narrow guess for wrapped
    // text, and cut the lines that do not fit. Here it takes the width up to its maximum and the
    // two stretches centre it.
    paragraph->setAlignment(Qt::AlignCenter);
    paragraph->setMaximumWidth(maxWidth);
    auto *line = row(0);
    line->addStretch(1);
    line->addWidget(paragraph, 1000);
    line->addStretch(1);
    into->addLayout(line);
}

// The control changes hands: it becomes a child of the returned box and is deleted with it,
// whatever parent it had before.
QWidget *field(const QString &label, QWidget *control, QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *layout = column(spacing);
    box->setLayout(layout);
    QLabel *caption = text(label, weighted(TrovaraStyle::subheadline(), QFont::DemiBold), box);
    caption->setBuddy(control);
    layout->addWidget(caption);
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

QWidget *sheetHeader(const QString &title, const QString &subtitle, QWidget *parent)
{
    ensureSymbols();
    auto *band = new QWidget(parent);
    band->setObjectName(QStringLiteral("sheetHeader"));
    // A plain QWidget paints no background of its own, so the role set next would not show without
    // this.
    band->setAutoFillBackground(true);
    band->setBackgroundRole(QPalette::AlternateBase);
    auto *layout = row(10);
    layout->setContentsMargins(18, 14, 18, 14);
    band->setLayout(layout);
    layout->addWidget(new TrovaraSymbolView(QStringLiteral("calendar.badge.gearshape"), 20, TrovaraColors::systemOrange, band));
    auto *titles = column(3);
    titles->addWidget(text(title, TrovaraStyle::headline(), band));
    QLabel *sub = text(subtitle, TrovaraStyle::caption(), band, true, false);
    sub->setObjectName(QStringLiteral("sheetSubtitle"));
    // One line, cut when too long.
    sub->setMinimumWidth(1);
    // Ignored drops the text's width from the layout's reckoning, so a long subtitle cannot force
    // the sheet wider.
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(sub);
    layout->addLayout(titles, 1);
    return band;
}

QWidget *emptyState(const QString &message, const QString &icon, QWidget *parent)
{
    ensureSymbols();
    auto *box = new RunnerAdminMaterialCard(14, 18, parent);
    box->setObjectName(QStringLiteral("emptyState"));
    box->setMinimumHeight(190);
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    layout->setSpacing(10);
    // This stretch and the one at the end keep the icon and message in the middle of the box when
    // it is taller than they need.
    layout->addStretch(1);
    layout->addWidget(new TrovaraSymbolView(icon, 28, TrovaraColors::secondaryText, box), 0, Qt::AlignHCenter);
    QLabel *label = text(message, TrovaraStyle::subheadline(), box, true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch(1);
    return box;
}

TrovaraButton *button(const QString &text, const QString &symbol, TrovaraButton::Kind kind, QWidget *parent,
                      const QColor &tint)
{
    ensureSymbols();
    auto *b = new TrovaraButton(text, symbol, kind, parent);
    // An invalid colour means no tint was asked for, and the button keeps the look of its kind.
    if (tint.isValid())
        b->setTint(tint);
    return b;
}

} // namespace RunnerAdminParts

RunnerAdminMaterialCard::RunnerAdminMaterialCard(qreal radius, int padding, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
    // Cards built on this class, and emptyState(), cast layout() to QVBoxLayout and fill it, so
    // the type must stay as it is.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
}

void RunnerAdminMaterialCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline inside the widget: at a width of 200 the path
    // runs from 0.5 to 199.5, and the stroke covers 0 to 200 instead of being cut at the edge.
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius);
    p.fillPath(shape, TrovaraColors::regularMaterial(this));
    p.setPen(QPen(TrovaraColors::quaternary(this), 1));
    p.drawPath(shape);
}

RunnerAdminBadge::RunnerAdminBadge(const QString &text, const QFont &font, RunnerAdminParts::Tone tone, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_tone(std::move(tone))
{
    // Set on the widget so that sizeHint() measures with the same font paintEvent() draws with.
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted by hand rather than held by a label, so assistive tools would otherwise
    // find no name here.
    setAccessibleName(text);
}

QSize RunnerAdminBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Leaves 9 pixels at each side and 5 above and below: a text 40 wide and 14 high gives a badge
    // of 58 by 24.
    return {metrics.horizontalAdvance(m_text) + 18, metrics.height() + 10};
}

void RunnerAdminBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tone = color();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(TrovaraColors::withAlpha(tone, 0.12));
    // A radius of half the height turns both ends into half circles; at a badge height of 24 the
    // inset shape is 23 high and the radius 11.5.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(tone);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

RunnerAdminSegments::RunnerAdminSegments(const QList<QPair<QString, QString>> &labelsAndValues, QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With an exclusive group, a click on the chosen segment cannot uncheck it, so the user can
    // change the choice but not clear it.
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < labelsAndValues.size(); ++i) {
        auto *segment = new QPushButton(labelsAndValues.at(i).first, this);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button's id is its position, which is also the index of its value in m_values. The
        // lookups in both directions depend on the two staying in step.
        m_group->addButton(segment, int(i));
        m_values.append(labelsAndValues.at(i).second);
        layout->addWidget(segment);
    }
    (new SegmentLook(this, m_group))->apply();
    // idClicked comes from clicks, not from setChecked(), so setValue() emits no `chosen`. A click
    // on the segment already chosen does emit it again.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        m_value = m_values.value(id);
        Q_EMIT chosen(m_value);
    });
}

void RunnerAdminSegments::setValue(const QString &value)
{
    // Stored even when no segment carries it, so the picker then holds that value with nothing
    // marked.
    m_value = value;
    const qsizetype index = m_values.indexOf(value);
    if (index < 0) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // all segments are cleared and restored before returning.
        m_group->setExclusive(false);
        for (QAbstractButton *b : m_group->buttons())
            b->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    m_group->button(int(index))->setChecked(true);
}

QAbstractButton *RunnerAdminSegments::segment(const QString &value) const
{
    const qsizetype index = m_values.indexOf(value);
    // An unknown value gives null, so callers have to check the result. If two segments shared a
    // value, the first would be found.
    return index < 0 ? nullptr : m_group->button(int(index));
}

} // namespace trovara
