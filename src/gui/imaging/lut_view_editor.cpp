/*
 * Builds the custom LUT editor and keeps its sliders, name field and curve graph in step with
 * m_customSettings and m_customName. A slider edit changes one value in the settings and schedules
 * a custom preview. Changes from code, such as a reset or loading a LUT, go the other way and call
 * refreshEditor to write the settings into the widgets. Saving hands the name and settings to the
 * LUT manager and makes the new entry the previewed and edited one. buildAdvancedCard must run
 * before refreshEditor, which uses the widgets it creates.
 */
#include "gui/imaging/lut_view.h"

#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/imaging/lut_canvas.h"
#include "gui/imaging/value_slider_row.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {

QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

QString whole(double value)
{
    return QString::asprintf("%.0f", value);
}

// Ties a slider's title and range to the settings member it edits. The pointer to member lets one
// loop and one handler serve all the tone rows.
struct ToneField
{
    const char *title;
    double TrovaraCustomLUTSettings::*field;
    double minimum;
    double maximum;
};

// The order decides the place in the two-column grid. The title is also what toneSlider() searches
// for, so renaming a row changes that lookup too.
const ToneField kToneFields[] = {
    {"Exposure", &TrovaraCustomLUTSettings::exposure, -2, 2},
    {"Contrast", &TrovaraCustomLUTSettings::contrast, -100, 100},
    {"Highlights", &TrovaraCustomLUTSettings::highlights, -100, 100},
    {"Shadows", &TrovaraCustomLUTSettings::shadows, -100, 100},
    {"Whites", &TrovaraCustomLUTSettings::whites, -100, 100},
    {"Blacks", &TrovaraCustomLUTSettings::blacks, -100, 100},
    {"Saturation", &TrovaraCustomLUTSettings::saturation, -100, 100},
    {"Vibrance", &TrovaraCustomLUTSettings::vibrance, -100, 100},
    {"Temperature", &TrovaraCustomLUTSettings::temperature, -100, 100},
    {"Tint", &TrovaraCustomLUTSettings::tint, -100, 100},
    {"Detail / Sharpening", &TrovaraCustomLUTSettings::sharpening, 0, 100},
};

// One title for each curve value; the loop that builds the curve rows runs over exactly these
// five.
const char *const kCurveTitles[] = {"Black", "Shadow", "Mid", "Highlight", "White"};

} // namespace

QList<QPointF> LUTView::curveDisplayPoints(const TrovaraCurve &curve, QSizeF size)
{
    // At least one pixel each way, so a graph without a size yet still gets usable coordinates.
    const double w = std::max(size.width(), 1.0);
    const double h = std::max(size.height(), 1.0);
    QList<QPointF> points;
    // A curve with fewer than two points is treated like a mismatch, since there is no line to
    // draw.
    if (curve.points.size() != curve.values.size() || curve.points.size() < 2)
        return points;
    // Widget coordinates grow downwards, so the value is flipped. In a 300 x 145 graph, point 0.25
    // with value 0.5 lands at x = 75, y = 72.5, and value 1 lies on the top edge. Clamping keeps
    // points outside 0 to 1 on the frame.
    for (qsizetype i = 0; i < curve.points.size(); ++i)
        points.append({std::clamp(curve.points.at(i), 0.0, 1.0) * w, (1 - std::clamp(curve.values.at(i), 0.0, 1.0)) * h});
    return points;
}

QWidget *LUTView::collapsibleCard(const QString &title, const QString &symbol, const QString &key, QWidget *content)
{
    auto *panel = new RoundedPanel(12, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::secondaryText(w), 0.06);
    });
    auto *column = makeColumn(0, panel);
    column->setContentsMargins(12, 12, 12, 12);
    auto *header = new QToolButton(panel);
    header->setAutoRaise(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setFont(TrovaraStyle::headline());
    // Button text treats a single ampersand as a shortcut marker, so "Tone & Warna" is passed as
    // "Tone && Warna" to show one ampersand. The accessible name below keeps the plain title.
    header->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    header->setIcon(QIcon(TrovaraStyle::symbol(symbol, TrovaraColors::primaryText(this), 16)));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setCheckable(true);
    header->setAccessibleName(title);
    column->addWidget(header);
    // The space under the header is a widget of its own so that it can be hidden with the content;
    // a closed card then shows no leftover gap.
    auto *gap = new QWidget(panel);
    gap->setFixedHeight(10);
    column->addWidget(gap);
    column->addWidget(content);
    const bool expanded = m_defaults.contains(key) ? m_defaults.boolValue(key) : true;
    // Captures the widget pointers by value because the toggled handler keeps a copy after this
    // method returns. Calling setChecked from that handler does not loop, as the button already
    // has that state and emits nothing.
    auto apply = [header, gap, content](bool open) {
        header->setChecked(open);
        header->setArrowType(open ? Qt::UpArrow : Qt::DownArrow);
        gap->setVisible(open);
        content->setVisible(open);
    };
    // Applied before the handler is connected, so restoring the stored state does not write it
    // back to the defaults.
    apply(expanded);
    connect(header, &QToolButton::toggled, this, [this, key, apply](bool open) {
        m_defaults.set(key, open);
        apply(open);
    });
    header->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    return panel;
}

// The rows are built without values; refreshEditor fills them in later from the current settings.
QWidget *LUTView::buildAdvancedCard()
{
    auto *outer = new RoundedPanel(18, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::windowBackground(w), 0.72);
    });
    auto *outerColumn = makeColumn(4, outer);
    outerColumn->setContentsMargins(18, 18, 18, 18);
    auto *disclosure = new QToolButton(outer);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setFont(TrovaraStyle::headline());
    disclosure->setText(QStringLiteral("Pengaturan LUT Lanjutan"));
    auto *label = makeRow(8);
    label->addWidget(disclosure);
    label->addStretch(1);
    label->addWidget(makeTrovaraLabel(QStringLiteral("Custom • Curve • HSL"), TrovaraStyle::footnote(), outer, true));
    outerColumn->addLayout(label);

    // The custom editor card.
    m_advancedBody = new RoundedPanel(18, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::windowBackground(w), 0.72);
    });
    auto *column = makeColumn(15, m_advancedBody);
    column->setContentsMargins(20, 20, 20, 20);
    auto *header = makeRow(8);
    auto *titles = makeColumn(3);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Custom LUT"), TrovaraStyle::systemFont(20, QFont::Bold), m_advancedBody));
    auto *hint = makeTrovaraLabel(QStringLiteral("Edit langsung di halaman ini. Setiap perubahan memperbarui preview After."),
                                  TrovaraStyle::body(), m_advancedBody, true);
    hint->setWordWrap(true);
    titles->addWidget(hint);
    header->addLayout(titles, 1);
    auto *reset = new TrovaraButton(QStringLiteral("Reset"), QString(), TrovaraButton::Kind::Bordered, m_advancedBody);
    header->addWidget(reset, 0, Qt::AlignTop);
    column->addLayout(header);
    m_nameField = new QLineEdit(m_advancedBody);
    m_nameField->setPlaceholderText(QStringLiteral("Nama LUT"));
    m_nameField->setText(m_customName);
    column->addWidget(m_nameField);

    auto *tone = new QWidget;
    auto *grid = new QGridLayout(tone);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    int index = 0;
    for (const ToneField &field : kToneFields) {
        auto *row = new ValueSliderRow(QString::fromLatin1(field.title), field.minimum, field.maximum, oneDecimal);
        m_toneSliders.append({field.field, row});
        // The handler keeps its own copy of the member pointer, so it does not depend on the loop
        // variable.
        const auto member = field.field;
        connect(row, &ValueSliderRow::valueEdited, this, [this, member](double value) { editSetting(member, value); });
        // Fills the grid from left to right: index 0 goes to row 0, column 0, index 3 to row 1,
        // column 1, and the eleventh field, index 10, stands alone in row 5.
        grid->addWidget(row, index / 2, index % 2);
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addWidget(collapsibleCard(QStringLiteral("Tone & Warna"), QStringLiteral("slider.horizontal.3"),
                                      toneExpandedKey, tone));

    auto *curve = new QWidget;
    auto *curveColumn = makeColumn(9, curve);
    // The graph is given a function instead of a list, so it takes its points from the current
    // settings. After a curve change it needs only update().
    m_curveGraph = new LUTCurveGraph([this](QSizeF size) { return curveDisplayPoints(m_customSettings.curve, size); }, curve);
    curveColumn->addWidget(m_curveGraph);
    auto *curveRow = makeRow(8);
    for (int i = 0; i < 5; ++i) {
        auto *row = new ValueSliderRow(QString::fromLatin1(kCurveTitles[i]), 0, 100, whole);
        m_curveSliders.append(row);
        connect(row, &ValueSliderRow::valueEdited, this, [this, i](double value) { editCurve(i, value); });
        curveRow->addWidget(row, 1);
    }
    curveColumn->addLayout(curveRow);
    column->addWidget(collapsibleCard(QStringLiteral("Kurva (Master)"), QStringLiteral("chart.xyaxis.line"),
                                      curveExpandedKey, curve));

    auto *hsl = new QWidget;
    auto *hslColumn = makeColumn(8, hsl);
    QList<SegmentedPicker::Segment> segments;
    // Segments follow the order of hslChannels(), which lets the picker handler and refreshEditor
    // convert between index and name.
    for (const QString &name : hslChannels())
        segments.append({name, QString()});
    m_hslPicker = new SegmentedPicker(segments, hsl);
    m_hslPicker->setAccessibleName(QStringLiteral("Warna"));
    hslColumn->addWidget(m_hslPicker);
    const struct
    {
        const char *title;
        double minimum;
        double maximum;
    } components[] = {{"Hue", -180, 180}, {"Saturation", -100, 100}, {"Luminance", -100, 100}};
    // The order of the components matters twice: c decides which argument of updateHSL is set, and
    // refreshEditor addresses the rows by position. For c = 1 the call passes only a saturation.
    for (int c = 0; c < 3; ++c) {
        auto *row = new ValueSliderRow(QString::fromLatin1(components[c].title), components[c].minimum,
                                       components[c].maximum, oneDecimal);
        m_hslSliders.append(row);
        connect(row, &ValueSliderRow::valueEdited, this, [this, c](double value) {
            updateHSL(c == 0 ? std::optional(value) : std::nullopt, c == 1 ? std::optional(value) : std::nullopt,
                      c == 2 ? std::optional(value) : std::nullopt);
        });
        hslColumn->addWidget(row);
    }
    column->addWidget(collapsibleCard(QStringLiteral("HSL / Color Mixer"), QStringLiteral("paintpalette"),
                                      hslExpandedKey, hsl));

    auto *buttons = makeRow(10);
    auto *usePreview = new TrovaraButton(QStringLiteral("Gunakan Custom sebagai Preview"), QString(),
                                         TrovaraButton::Kind::Bordered, m_advancedBody);
    m_saveButton = new TrovaraButton(QStringLiteral("Simpan Custom LUT"), QStringLiteral("checkmark.circle.fill"),
                                     TrovaraButton::Kind::Prominent, m_advancedBody);
    buttons->addWidget(usePreview);
    buttons->addWidget(m_saveButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    outerColumn->addWidget(m_advancedBody);
    // Starts closed, which matches the unchecked disclosure button and its right arrow.
    m_advancedBody->hide();

    connect(disclosure, &QToolButton::toggled, this, [this, disclosure](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_advancedBody->setVisible(open);
    });
    connect(reset, &QAbstractButton::clicked, this, &LUTView::resetCustomSettings);
    // textEdited fires for typing only, so the setText in refreshEditor does not come back through
    // this handler.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { m_customName = text; });
    // Choosing another channel changes which values the HSL sliders show, not the settings, so the
    // sliders are refreshed and no preview is scheduled.
    connect(m_hslPicker, &SegmentedPicker::activated, this, [this](int i) {
        m_selectedHSLChannel = hslChannels().value(i, QStringLiteral("Red"));
        refreshEditor();
    });
    connect(usePreview, &QAbstractButton::clicked, this, &LUTView::useCustomAsPreview);
    connect(m_saveButton, &QAbstractButton::clicked, this, &LUTView::saveCustomLUT);
    return outer;
}

// Finds a row through the accessible name of its slider, so it depends on the row naming the
// slider after its title. An unknown title gives null.
ValueSliderRow *LUTView::toneSlider(const QString &title) const
{
    for (const auto &[field, row] : m_toneSliders) {
        Q_UNUSED(field);
        if (row->slider()->accessibleName() == title)
            return row;
    }
    return nullptr;
}

// QList::value returns a null pointer for an index out of range, a negative one included.
ValueSliderRow *LUTView::curveSlider(int index) const
{
    return m_curveSliders.value(index);
}

ValueSliderRow *LUTView::hslSlider(int component) const
{
    return m_hslSliders.value(component);
}

QAbstractButton *LUTView::saveButton() const
{
    return m_saveButton;
}

// Writes the editor's state into its widgets. It relies on setValue not raising valueEdited;
// otherwise loading a LUT would run back through the edit handlers and schedule previews.
void LUTView::refreshEditor()
{
    for (const auto &[field, row] : m_toneSliders)
        row->setValue(m_customSettings.*field);
    const QList<double> &values = m_customSettings.curve.values;
    // Curve values from 0 to 1 become slider positions from 0 to 100, so 0.25 shows as 25. A
    // slider without a matching value rests at 50.
    for (int i = 0; i < m_curveSliders.size(); ++i)
        m_curveSliders.at(i)->setValue(i < values.size() ? values.at(i) * 100 : 50);
    const TrovaraHSLChannel channel = m_customSettings.channel(m_selectedHSLChannel);
    m_hslSliders.at(0)->setValue(channel.hue);
    m_hslSliders.at(1)->setValue(channel.saturation);
    m_hslSliders.at(2)->setValue(channel.luminance);
    // indexOf gives -1 for a name that is not in the list; the lower bound then selects the first
    // segment.
    m_hslPicker->setCurrentIndex(std::max<qsizetype>(0, hslChannels().indexOf(m_selectedHSLChannel)));
    // setText moves the cursor to the end, so the field is left alone when it already holds the
    // name.
    if (m_nameField->text() != m_customName)
        m_nameField->setText(m_customName);
    // Saving is offered only while a sample photo is chosen, so this has to be refreshed when the
    // photo changes.
    m_saveButton->setEnabled(m_samplePhotoURL.has_value());
    m_curveGraph->update();
}

// Stores one tone value through the member pointer its slider was built with. The slider already
// shows the value, so the editor is not refreshed.
void LUTView::editSetting(double TrovaraCustomLUTSettings::*field, double value)
{
    TrovaraCustomLUTSettings settings = m_customSettings;
    settings.*field = value;
    m_customSettings = settings;
    scheduleCustomPreview();
}

void LUTView::editCurve(int index, double sliderValue)
{
    // A curve with fewer values than sliders has nothing to change here; the refresh puts the
    // moved slider back to 50.
    if (index < 0 || index >= m_customSettings.curve.values.size()) {
        refreshEditor();
        return;
    }
    TrovaraCustomLUTSettings settings = m_customSettings;
    // A slider at 75 is stored as 0.75. Only the value is replaced, so points and values stay
    // equal in number, which curveDisplayPoints needs.
    settings.curve.values[index] = std::clamp(sliderValue / 100, 0.0, 1.0);
    m_customSettings = settings;
    m_curveGraph->update();
    scheduleCustomPreview();
}

void LUTView::updateHSL(std::optional<double> hue, std::optional<double> saturation, std::optional<double> luminance)
{
    TrovaraCustomLUTSettings settings = m_customSettings;
    // A channel that has not been edited yet is missing from the map and starts from the default
    // one. The insert below adds it or replaces the old entry, and components without an argument
    // keep their value.
    TrovaraHSLChannel channel = settings.hsl.value(m_selectedHSLChannel);
    if (hue)
        channel.hue = *hue;
    if (saturation)
        channel.saturation = *saturation;
    if (luminance)
        channel.luminance = *luminance;
    settings.hsl.insert(m_selectedHSLChannel, channel);
    m_customSettings = settings;
    scheduleCustomPreview();
}

// Unlike the slider handlers, this has to refresh the editor, because the widgets do not know the
// new values yet.
void LUTView::setCustomSettings(const TrovaraCustomLUTSettings &settings)
{
    m_customSettings = settings;
    refreshEditor();
    scheduleCustomPreview();
}

void LUTView::setCustomName(const QString &name)
{
    m_customName = name;
    refreshEditor();
}

// Returns the settings and the chosen HSL channel to their defaults. The name and the preview and
// editing ids are kept.
void LUTView::resetCustomSettings()
{
    m_customSettings = TrovaraCustomLUTSettings();
    m_selectedHSLChannel = QStringLiteral("Red");
    refreshEditor();
    scheduleCustomPreview();
}

void LUTView::useCustomAsPreview()
{
    // With both ids cleared, selectedLUT() falls back to the active LUT, so the switches are
    // refreshed before the preview is handled. Without a photo there is nothing to render and only
    // the preview area is redrawn.
    m_previewLUTID.reset();
    m_editingLUTID.reset();
    m_showingBefore = false;
    refreshSwitches();
    if (m_samplePhotoURL)
        scheduleCustomPreview();
    else
        refreshPreview();
}

// Has three outcomes. No LUT only ends editing. A LUT with custom settings replaces the settings
// and name and becomes the edited one. A LUT without them gives just its name, and the slider
// values stay; useLUT resets those afterwards.
void LUTView::loadLUTIntoCustomEditor(const std::optional<TrovaraLUT> &lut)
{
    if (!lut) {
        m_editingLUTID.reset();
    } else if (lut->customSettings) {
        m_customSettings = *lut->customSettings;
        m_customName = lut->name;
        m_editingLUTID = lut->id;
    } else {
        m_customName = lut->name;
        m_editingLUTID.reset();
    }
    refreshEditor();
}

void LUTView::saveCustomLUT()
{
    if (!m_lutManager)
        return;
    // Passes only the name and settings, not the editing id. If it fails, the error is shown and
    // the editor keeps its values for another try.
    const auto created = m_lutManager->createCustomLUT(m_customName, m_customSettings);
    if (!created) {
        showError(errorDescription(created.error()));
        return;
    }
    // The new entry becomes both previewed and edited, but is not made active here. A change
    // signal during the create call still saw the old preview id, so the switches are refreshed
    // again at the end.
    m_previewLUTID = created->id;
    m_editingLUTID = created->id;
    m_showingBefore = false;
    scheduleCustomPreview();
    refreshSwitches();
}

} // namespace trovara
