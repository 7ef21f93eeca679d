// The upload settings card: the Canopy, price and currency, description, capture date, location,
// photo and video profiles and the watched-folder switch.
#include "gui/upload/upload_view.h"

#include "core/session/session_store.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_store.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/upload/canopy_picker_view.h"
#include "gui/design/divider.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/symbol_label.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// Title and detail get roles of their own so the delegate can measure and draw each in its own
// font. They lie above Qt::UserRole, clear of the roles Qt uses itself.
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kDetailRole = Qt::UserRole + 2;

// A profile entry in the picker's menu: its title over its detail.
class ProfileItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of 40 is the sum of what paint uses: 3 above, 18 for the title, 16 for the detail
    // and 3 below. Change them together.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {std::max(option.rect.width(), entryWidth(index)), 40};
    }

    // Room for the entry's title and detail, each on one line.
    static int entryWidth(const QModelIndex &index)
    {
        const int title = QFontMetrics(TrovaraStyle::body()).horizontalAdvance(index.data(kTitleRole).toString());
        const int detail = QFontMetrics(TrovaraStyle::footnote()).horizontalAdvance(index.data(kDetailRole).toString());
        // The 20 is the 10 pixel margin that paint leaves on each side. A title 80 wide over a
        // detail 150 wide needs 170.
        return std::max(title, detail) + 20;
    }

    // Draws the whole entry without calling the base class, so hover and selection must be painted
    // here as well. The painter belongs to the view, hence the save and restore around the
    // changes.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *w = option.widget;
        p->save();
        if (option.state & QStyle::State_MouseOver || option.state & QStyle::State_Selected)
            p->fillRect(option.rect, withAlpha(systemBlue(w), 0.15));
        // Leaves 34 pixels in height from an entry of 40, which the two text lines below fill
        // exactly.
        const QRect box = option.rect.adjusted(10, 3, -10, -3);
        p->setFont(TrovaraStyle::body());
        p->setPen(primaryText(w));
        p->drawText(QRect(box.left(), box.top(), box.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(kTitleRole).toString());
        p->setFont(TrovaraStyle::footnote());
        p->setPen(secondaryText(w));
        // Starts right under the title's 18 pixels. The text is not elided, so it relies on the
        // popup being at least as wide as entryWidth asks.
        p->drawText(QRect(box.left(), box.top() + 18, box.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(kDetailRole).toString());
        p->restore();
    }
};

// Works for any profile enum that has allCases, title and detail. Entries follow the order of
// allCases, and the callers rely on that: they turn a chosen index back into a profile through the
// same list.
template<typename Profile>
QComboBox *profilePicker(QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    for (const Profile profile : allCases<Profile>()) {
        // The plain item text is what the closed box shows; the two extra roles serve the popup's
        // delegate.
        picker->addItem(title(profile));
        picker->setItemData(picker->count() - 1, title(profile), kTitleRole);
        picker->setItemData(picker->count() - 1, detail(profile), kDetailRole);
    }
    // The picker is the delegate's parent, so the delegate is destroyed along with it.
    picker->setItemDelegate(new ProfileItemDelegate(picker));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The popup is as wide as its longest entry, so no detail is cut.
    int widest = 0;
    for (int i = 0; i < picker->count(); ++i)
        widest = std::max(widest, ProfileItemDelegate::entryWidth(picker->model()->index(i, 0)));
    // The scroll bar's width is added in case one appears and takes room from the entries. With a
    // widest entry of 170 and a bar of 16, the minimum becomes 186.
    picker->view()->setMinimumWidth(widest + picker->view()->verticalScrollBar()->sizeHint().width());
    return picker;
}

// Takes the title first and the icon second, while SymbolLabel wants them the other way round.
// Both are strings, so the compiler would not notice a mix-up.
SymbolLabel *sectionTitle(const QString &title, const QString &icon, QWidget *parent)
{
    return new SymbolLabel(icon, title, TrovaraStyle::systemFont(14, QFont::Bold), {}, parent);
}

QLabel *requiredMark(QWidget *parent)
{
    QLabel *label = makeTrovaraLabel(QStringLiteral("Wajib"), TrovaraStyle::systemFont(12, QFont::Bold), parent, false);
    // The label's palette is copied, changed in one role and set back, so its other colours stay.
    // QLabel draws its text in WindowText.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(255, 59, 48));
    label->setPalette(p);
    return label;
}

QLabel *note(const QString &text, QWidget *parent)
{
    QLabel *label = makeTrovaraLabel(text, TrovaraStyle::footnote(), parent, true);
    label->setWordWrap(true);
    return label;
}

// No validator is set, so any text can be typed. The handlers read it with readInteger when
// editing ends, and the setters limit the range.
QLineEdit *numberField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(120);
    return field;
}

// A label and, at the far end, its field.
QHBoxLayout *fieldRow(const QString &label, QWidget *field, QWidget *parent)
{
    auto *row = makeRow(10);
    row->addWidget(makeTrovaraLabel(label, TrovaraStyle::body(), parent, false));
    row->addStretch(1);
    row->addWidget(field);
    return row;
}

// Reads back what refreshSettings writes with the locale's group separators. Under an Indonesian
// locale 1440 appears as "1.440", which the locale reads as 1440 but the plain conversion rejects.
// Empty text, letters and numbers too large for an int give no value.
std::optional<int> readInteger(const QString &text)
{
    bool ok = false;
    const int value = QLocale().toInt(text.trimmed(), &ok);
    if (ok)
        return value;
    const int plain = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(plain) : std::nullopt;
}

} // namespace

// Builds the header with its show/hide button over the panel. The card has no parent yet, and the
// header text stays empty until refreshSettings fills it.
QWidget *UploadView::buildSettingsCard()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *header = makeRow(8);
    m_settingsHeader = new SymbolLabel(QStringLiteral("slider.horizontal.3"), QString(), TrovaraStyle::headline(), {}, card);
    header->addWidget(m_settingsHeader);
    header->addStretch(1);
    auto *toggle = new TrovaraButton(QStringLiteral("Tampilkan"), QString(), TrovaraButton::Kind::Bordered, card);
    // Goes through setShowSettings rather than flipping the member, so the panel and the button's
    // text are redrawn together.
    connect(toggle, &QAbstractButton::clicked, this, [this] { setShowSettings(!m_showSettings); });
    m_settingsToggle = toggle;
    header->addWidget(toggle);
    column->addLayout(header);
    m_settingsPanel = buildSettingsPanel();
    m_settingsPanel->setParent(card);
    column->addWidget(m_settingsPanel);
    return card;
}

// Builds the widgets once, mostly without values; refreshSettings later fills them from the
// members. Signals are connected here, so handlers that refreshSettings could set off by writing
// to a widget test m_refreshing first.
QWidget *UploadView::buildSettingsPanel()
{
    auto *panel = new RoundedPanel(12, [](const QWidget *w) { return withAlpha(quaternary(w), 0.35); });
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);

    // Event and price.
    column->addWidget(sectionTitle(QStringLiteral("Event & Harga"), QStringLiteral("tag"), panel));
    auto *canopyRow = makeRow(5);
    canopyRow->addWidget(makeTrovaraLabel(QStringLiteral("Canopy"), TrovaraStyle::systemFont(14, QFont::Bold), panel, false));
    canopyRow->addWidget(requiredMark(panel));
    canopyRow->addStretch(1);
    column->addLayout(canopyRow);
    // A widget rather than a bare layout, because a layout cannot be hidden as a unit.
    // refreshSettings shows it while a search runs.
    auto *busyRow = new QWidget(panel);
    m_settings.searchBusyRow = busyRow;
    auto *busyLayout = new QHBoxLayout(busyRow);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(7);
    auto *busySpinner = new TrovaraActivityIndicator(busyRow);
    // Started once and left running; showing or hiding the row around it is enough.
    busySpinner->startAnimation();
    busyLayout->addWidget(busySpinner);
    busyLayout->addWidget(note(QStringLiteral("Mencari Canopy di Lumora…"), busyRow));
    busyLayout->addStretch(1);
    column->addWidget(busyRow);
    m_settings.searchHint = note(QStringLiteral("Ketik nama Canopy atau tempel tautan Canopy. Minimal 2 karakter."), panel);
    column->addWidget(m_settings.searchHint);
    // The three callbacks are matched by position: search, cancel, clear. They all have the same
    // shape, so a wrong order would still compile.
    m_picker = new CanopyPickerView(m_canopy,
                                    {[this] { searchCanopy(); }, [this] { cancelCanopySearch(); }, [this] { clearCanopy(); }},
                                    panel);
    column->addWidget(m_picker);
    // Both signals lead to a full refresh, since the busy row, the search hint and the location
    // box all depend on the search state.
    connect(m_canopy, &CanopySearchState::changed, this, &UploadView::refreshSettings);
    connect(m_canopy, &CanopySearchState::searchTextChanged, this, &UploadView::refreshSettings);
    column->addWidget(new Divider(0, panel));

    auto *priceTitle = makeRow(5);
    priceTitle->addWidget(sectionTitle(QStringLiteral("Harga"), QStringLiteral("tag"), panel));
    priceTitle->addWidget(requiredMark(panel));
    priceTitle->addStretch(1);
    column->addLayout(priceTitle);
    auto *priceRow = makeRow(10);
    m_priceField = new QLineEdit(panel);
    m_priceField->setPlaceholderText(QStringLiteral("Harga per foto (0 = gratis)"));
    m_priceField->setFixedWidth(180);
    // textChanged also fires when the program sets the text, and onPriceEdited has to tell those
    // cases apart through m_refreshing.
    connect(m_priceField, &QLineEdit::textChanged, this, &UploadView::onPriceEdited);
    priceRow->addWidget(m_priceField);
    m_currencyValue = new QWidget(panel);
    m_currencyValue->setMinimumWidth(210);
    auto *currencyColumn = new QVBoxLayout(m_currencyValue);
    currencyColumn->setContentsMargins(0, 0, 0, 0);
    currencyColumn->setSpacing(3);
    currencyColumn->addWidget(makeTrovaraLabel(QStringLiteral("Mata Uang (IDR)"), TrovaraStyle::systemFont(12, QFont::Bold), m_currencyValue, true));
    auto *valueRow = makeRow(6);
    m_settings.currencySpinner = new TrovaraActivityIndicator(m_currencyValue);
    m_settings.currencySpinner->hide();
    valueRow->addWidget(m_settings.currencySpinner);
    m_settings.currencyValue = makeTrovaraLabel(QString(), TrovaraStyle::body(), m_currencyValue, false);
    valueRow->addWidget(m_settings.currencyValue);
    m_settings.currencyName = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_currencyValue, true);
    valueRow->addWidget(m_settings.currencyName);
    valueRow->addStretch(1);
    currencyColumn->addLayout(valueRow);
    priceRow->addWidget(m_currencyValue);
    priceRow->addWidget(makeTrovaraLabel(QStringLiteral("per foto"), TrovaraStyle::body(), panel, true));
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    column->addWidget(note(QStringLiteral("Masukkan 0 jika foto ingin diunggah tanpa harga."), panel));
    m_settings.currencyStatus =
        new SymbolLabel(QStringLiteral("info.circle"), QString(), TrovaraStyle::footnote(), &secondaryText, panel);
    // Wrapped because this line can carry an error text of any length.
    m_settings.currencyStatus->label()->setWordWrap(true);
    column->addWidget(m_settings.currencyStatus);
    column->addWidget(new Divider(0, panel));

    // Description.
    column->addWidget(sectionTitle(QStringLiteral("Deskripsi"), QStringLiteral("text.alignleft"), panel));
    m_descriptionEditor = new QPlainTextEdit(panel);
    m_descriptionEditor->setFont(TrovaraStyle::body());
    m_descriptionEditor->setMinimumHeight(90);
    m_descriptionEditor->setMaximumHeight(120);
    // Needs no m_refreshing check, because refreshSettings does not write to this editor. The text
    // flows one way, from the editor into m_descriptionText.
    connect(m_descriptionEditor, &QPlainTextEdit::textChanged, this, [this] {
        m_descriptionText = m_descriptionEditor->toPlainText();
        refreshInfo();
    });
    column->addWidget(m_descriptionEditor);
    column->addWidget(note(QStringLiteral("Deskripsi akan digunakan sebagai deskripsi creation Lumora."), panel));
    column->addWidget(new Divider(0, panel));

    // Capture date.
    m_settings.dateSectionTitle = sectionTitle(QString(), QStringLiteral("calendar.badge.clock"), panel);
    column->addWidget(m_settings.dateSectionTitle);
    m_settings.useMediaDate = new QCheckBox(panel);
    connect(m_settings.useMediaDate, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked in refreshSettings emits toggled when the state changes. Without this check
        // the handler would call refreshSettings from within itself.
        if (m_refreshing)
            return;
        m_useMediaDate = on;
        refreshSettings();
        refreshInfo();
    });
    column->addWidget(m_settings.useMediaDate);
    m_settings.mediaDateNote = note(QString(), panel);
    column->addWidget(m_settings.mediaDateNote);
    m_datePicker = new QDateTimeEdit(panel);
    // The locale is fixed, so month names appear in Indonesian whatever the system language is.
    m_datePicker->setLocale(QLocale(QLocale::Indonesian, QLocale::Indonesia));
    m_datePicker->setDisplayFormat(QStringLiteral("dd MMM yyyy HH:mm"));
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setAccessibleName(QStringLiteral("Tanggal & waktu"));
    connect(m_datePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &date) {
        // Stops a date written by refreshSettings from being taken for a user's edit and stored
        // again.
        if (m_refreshing)
            return;
        m_originalDate = date;
        refreshInfo();
    });
    // Label and picker share one widget so that both vanish together when the date comes from the
    // media's metadata.
    auto *dateRow = new QWidget(panel);
    m_settings.datePickerRow = dateRow;
    auto *dateLayout = new QHBoxLayout(dateRow);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    dateLayout->addWidget(makeTrovaraLabel(QStringLiteral("Tanggal & waktu"), TrovaraStyle::body(), dateRow, false));
    dateLayout->addWidget(m_datePicker);
    dateLayout->addStretch(1);
    column->addWidget(dateRow);
    column->addWidget(new Divider(0, panel));

    // Location.
    column->addWidget(sectionTitle(QStringLiteral("Lokasi"), QStringLiteral("mappin.and.ellipse"), panel));
    m_settings.locationHint = note(QStringLiteral("Lokasi mengikuti Canopy yang dipilih dari pencarian Lumora."), panel);
    column->addWidget(m_settings.locationHint);
    // Shown only once a Canopy is selected; until then the hint above stands in its place.
    m_locationBox = new RoundedPanel(8, &windowBackground, {}, panel);
    auto *locationLayout = new QVBoxLayout(m_locationBox);
    locationLayout->setContentsMargins(9, 9, 9, 9);
    m_settings.locationText = makeTrovaraLabel(QString(), TrovaraStyle::body(), m_locationBox, false);
    m_settings.locationText->setWordWrap(true);
    locationLayout->addWidget(m_settings.locationText);
    column->addWidget(m_locationBox);
    column->addWidget(new Divider(0, panel));

    // Profiles and the watched folder.
    m_photoSection = buildPhotoSection();
    m_photoSection->setParent(panel);
    column->addWidget(m_photoSection);
    m_videoSection = buildVideoSection();
    m_videoSection->setParent(panel);
    column->addWidget(m_videoSection);
    m_autoDetectSwitch = new ToggleSwitch(QStringLiteral("Auto Detect Folder"), QStringLiteral("eye"), panel);
    connect(m_autoDetectSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        // The manager holds the on/off state, and the switch only mirrors it. The m_refreshing
        // check keeps that mirroring from being sent back as a command.
        if (!m_refreshing && m_folderAutoDetect)
            m_folderAutoDetect->setEnabled(on);
    });
    column->addWidget(m_autoDetectSwitch);
    return panel;
}

// Returns the section without a parent; buildSettingsPanel adopts it. The number fields sit in a
// widget of their own, which is visible only for the custom profile.
QWidget *UploadView::buildPhotoSection()
{
    auto *section = new QWidget;
    auto *outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(18);
    outer->addWidget(sectionTitle(QStringLiteral("Resize & Quality"), QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                  section));
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    auto *heading = makeRow(10);
    auto *tile = new RoundedPanel(10, [](const QWidget *w) { return withAlpha(systemBlue(w), 0.10); }, {}, section);
    tile->setFixedSize(34, 34);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new TrovaraSymbolView(QStringLiteral("sparkles"), 17, &systemBlue, tile));
    heading->addWidget(tile);
    auto *headingTexts = new QVBoxLayout;
    headingTexts->setSpacing(2);
    headingTexts->addWidget(makeTrovaraLabel(QStringLiteral("Profil Resize"), TrovaraStyle::headline(), section, false));
    headingTexts->addWidget(note(QStringLiteral("Pilih profil ukuran dan kualitas foto sebelum upload."), section));
    heading->addLayout(headingTexts, 1);
    column->addLayout(heading);
    m_resizeProfilePicker = profilePicker<QJResizeProfile>(section);
    // activated fires for a user's choice but not for setCurrentIndex, so refreshSettings can move
    // the selection without running this handler. The index is looked up in the same list that
    // filled the picker.
    connect(m_resizeProfilePicker, &QComboBox::activated, this,
            [this](int index) { setSelectedResizeProfile(allCases<QJResizeProfile>()[size_t(index)]); });
    auto *pickerRow = makeRow(10);
    pickerRow->addWidget(makeTrovaraLabel(QStringLiteral("Profil"), TrovaraStyle::body(), section, false));
    pickerRow->addWidget(m_resizeProfilePicker);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);
    m_settings.resizeProfileDetail = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(14, QFont::Medium), section, true);
    m_settings.resizeProfileDetail->setWordWrap(true);
    column->addWidget(m_settings.resizeProfileDetail);
    // Grouping the divider, both fields and the note in one widget lets refreshSettings show or
    // hide them with a single call.
    m_customPhotoRows = new QWidget(section);
    auto *custom = new QVBoxLayout(m_customPhotoRows);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(10);
    custom->addWidget(new Divider(0, m_customPhotoRows));
    // The number here is only placeholder text. The value in use is m_selectedMaxDimension, which
    // refreshSettings writes into the field.
    m_maxDimensionField = numberField(QStringLiteral("1440"), m_customPhotoRows);
    custom->addLayout(fieldRow(QStringLiteral("Ukuran maksimal (px)"), m_maxDimensionField, m_customPhotoRows));
    m_jpegQualityField = numberField(QStringLiteral("82"), m_customPhotoRows);
    custom->addLayout(fieldRow(QStringLiteral("Kualitas JPG (%)"), m_jpegQualityField, m_customPhotoRows));
    custom->addWidget(note(QStringLiteral("Masukkan sendiri ukuran pixel dan kualitas JPG 1–100%."), m_customPhotoRows));
    // Acts when editing ends, by Return or by leaving the field, so a half-typed number is not
    // limited: "14" on the way to "1440" stays untouched. Unreadable text changes nothing, and the
    // refresh that follows also covers that case.
    connect(m_maxDimensionField, &QLineEdit::editingFinished, this, [this] {
        if (const auto value = readInteger(m_maxDimensionField->text()))
            setSelectedMaxDimension(*value);
        refreshSettings();
    });
    // Same course as the size field, with the limits of setSelectedJPEGQuality: 150 ends up as
    // 100.
    connect(m_jpegQualityField, &QLineEdit::editingFinished, this, [this] {
        if (const auto value = readInteger(m_jpegQualityField->text()))
            setSelectedJPEGQuality(*value);
        refreshSettings();
    });
    column->addWidget(m_customPhotoRows);
    column->addWidget(note(QStringLiteral("Foto asli tidak diubah. Orientasi/bentuk visual asli dipertahankan saat resize."),
                           section));
    outer->addLayout(column);
    return section;
}

// Laid out like the photo section: a profile picker, the chosen profile's detail and rows for the
// custom profile. It adds the orientation switch, and it too is returned without a parent.
QWidget *UploadView::buildVideoSection()
{
    auto *section = new QWidget;
    auto *outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(18);
    outer->addWidget(sectionTitle(QStringLiteral("Pengaturan Video"), QStringLiteral("video"), section));
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    auto *heading = makeRow(8);
    heading->addWidget(makeTrovaraLabel(QStringLiteral("Resize Video"), TrovaraStyle::systemFont(14, QFont::DemiBold), section, false));
    heading->addStretch(1);
    heading->addWidget(makeTrovaraLabel(QStringLiteral("Profil upload Trovara"), TrovaraStyle::systemFont(12, QFont::Medium), section, true));
    column->addLayout(heading);
    m_videoProfilePicker = profilePicker<QJVideoResizeProfile>(section);
    // As with the photo picker, only a user's choice arrives here, and the index follows the order
    // of allCases.
    connect(m_videoProfilePicker, &QComboBox::activated, this,
            [this](int index) { setSelectedVideoResizeProfile(allCases<QJVideoResizeProfile>()[size_t(index)]); });
    auto *pickerRow = makeRow(10);
    pickerRow->addWidget(makeTrovaraLabel(QStringLiteral("Profil Video"), TrovaraStyle::body(), section, false));
    pickerRow->addWidget(m_videoProfilePicker);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);
    m_settings.videoProfileDetail = note(QString(), section);
    column->addWidget(m_settings.videoProfileDetail);
    m_customVideoRows = new QWidget(section);
    auto *custom = new QVBoxLayout(m_customVideoRows);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(10);
    custom->addWidget(new Divider(0, m_customVideoRows));
    m_videoMaxDimensionField = numberField(QStringLiteral("1920"), m_customVideoRows);
    custom->addLayout(fieldRow(QStringLiteral("Sisi terpanjang (px)"), m_videoMaxDimensionField, m_customVideoRows));
    custom->addWidget(note(QStringLiteral("Resize video diterapkan pada saat persiapan upload. Rasio aspek dipertahankan "
                                          "dan video tidak di-upscale."),
                           m_customVideoRows));
    // Reads the number once editing ends and passes it to setSelectedVideoMaxDimension, which
    // limits it to 480 to 3840. The field is brought back in line with the stored value by a
    // refresh.
    connect(m_videoMaxDimensionField, &QLineEdit::editingFinished, this, [this] {
        if (const auto value = readInteger(m_videoMaxDimensionField->text()))
            setSelectedVideoMaxDimension(*value);
        refreshSettings();
    });
    column->addWidget(m_customVideoRows);
    m_autoRotateSwitch = new ToggleSwitch(QStringLiteral("Gunakan orientasi metadata"), QStringLiteral("rotate.right"), section);
    // Only stores the choice, with no refresh, as no other widget on this card depends on it. The
    // check skips changes that refreshSettings makes itself.
    connect(m_autoRotateSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_autoRotateVideo = on;
    });
    column->addWidget(m_autoRotateSwitch);
    column->addWidget(note(QStringLiteral("Aktif: gunakan orientasi/rotasi yang tercatat pada metadata video. Nonaktif: "
                                          "pertahankan orientasi pixel asli. Resize tetap mempertahankan rasio aspek dan "
                                          "tidak melakukan upscaling."),
                           section));
    column->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle"),
                                      QStringLiteral("Output: MP4 / H.264 • rasio aspek dipertahankan"),
                                      TrovaraStyle::systemFont(12, QFont::Medium), &secondaryText, section));
    outer->addLayout(column);
    return section;
}

// ---- state changes

void UploadView::setShowSettings(bool show)
{
    if (m_showSettings == show)
        return;
    // More than a display flag: the profile and size setters read it to decide whether to apply
    // presets and limits.
    m_showSettings = show;
    refreshSettings();
}

// Choosing a profile copies its size and quality into the selected numbers. A profile that has no
// value of its own for one of them leaves that number as it was, so it can serve as a starting
// point for custom entry.
void UploadView::setSelectedResizeProfile(QJResizeProfile profile)
{
    m_selectedResizeProfile = profile;
    // The profile's handler belongs to the photo section and acts only while it is shown.
    if (m_showSettings && m_mediaKind == QJMediaKind::photo) {
        if (const auto side = maxDimension(profile))
            m_selectedMaxDimension = *side;
        if (const auto quality = jpegQuality(profile))
            m_selectedJPEGQuality = *quality;
    }
    refreshSettings();
}

// The limits of 1 to 20000 apply only while the custom photo rows are on show: 0 becomes 1 and
// 25000 becomes 20000. In other states the value is stored as given, so callers there must pass a
// usable one.
void UploadView::setSelectedMaxDimension(int value)
{
    const bool customShown =
        m_showSettings && m_mediaKind == QJMediaKind::photo && m_selectedResizeProfile == QJResizeProfile::custom;
    m_selectedMaxDimension = customShown ? std::clamp(value, 1, 20000) : value;
    refreshSettings();
}

// Limits the percentage to 1 to 100 under the same condition as the size: 0 becomes 1. With the
// panel hidden or another profile selected, the value is stored unchanged.
void UploadView::setSelectedJPEGQuality(int value)
{
    const bool customShown =
        m_showSettings && m_mediaKind == QJMediaKind::photo && m_selectedResizeProfile == QJResizeProfile::custom;
    m_selectedJPEGQuality = customShown ? std::clamp(value, 1, 100) : value;
    refreshSettings();
}

// The video counterpart of setSelectedResizeProfile, with a longest side but no quality to copy.
// The preset is applied only while the video section is shown.
void UploadView::setSelectedVideoResizeProfile(QJVideoResizeProfile profile)
{
    m_selectedVideoResizeProfile = profile;
    if (m_showSettings && m_mediaKind == QJMediaKind::video) {
        if (const auto side = maxDimension(profile))
            m_selectedVideoMaxDimension = *side;
    }
    refreshSettings();
}

// Limited to 480 to 3840 while the custom video rows are on show: 320 becomes 480 and 5000 becomes
// 3840. Otherwise the value is taken as it is.
void UploadView::setSelectedVideoMaxDimension(int value)
{
    const bool customShown =
        m_showSettings && m_mediaKind == QJMediaKind::video && m_selectedVideoResizeProfile == QJVideoResizeProfile::custom;
    m_selectedVideoMaxDimension = customShown ? std::clamp(value, 480, 3840) : value;
    refreshSettings();
}

// Keeps only number characters, then stores the price and updates what depends on it. Typing
// "12.500" gives "12500": the first run rewrites the field, and the run this sets off finds
// nothing to clean and does the storing.
void UploadView::onPriceEdited(const QString &text)
{
    // refreshSettings writes m_priceText into the field itself; that text is already stored and
    // must not be saved a second time.
    if (m_refreshing)
        return;
    QString cleaned;
    for (const QChar c : text) {
        if (c.isNumber())
            cleaned.append(c);
    }
    if (cleaned != text) {
        // Writing the cleaned text back runs this handler once more.
        m_priceField->setText(cleaned);
        // The nested run has already stored and saved the price, so going on would repeat the
        // work.
        return;
    }
    m_priceText = cleaned;
    // Runs for each accepted edit, not just at the end, and saves the price along with the Canopy
    // selected at that moment.
    if (m_sessionStore)
        m_sessionStore->saveLastUploadSelection(m_canopy->selectedTree(), parsePrice(cleaned));
    refreshQueueSummary();
    refreshInfo();
}

// ---- drawing the card from the state

void UploadView::refreshSettings()
{
    // The panel stands for all widgets used below: until it has been built their pointers must not
    // be touched, so an early call returns here.
    if (!m_settingsPanel)
        return;
    // Raised for as long as widgets are written, so that handlers set off by those writes return
    // early. It is a plain flag cleared near the end; a return added in between would leave the
    // handlers switched off.
    m_refreshing = true;
    const bool video = m_mediaKind == QJMediaKind::video;
    m_settingsHeader->setText(video ? QStringLiteral("Pengaturan Video") : QStringLiteral("Pengaturan Foto"));
    m_settingsHeader->setSymbol(video ? QStringLiteral("video.badge.checkmark") : QStringLiteral("slider.horizontal.3"));
    m_settingsToggle->setText(m_showSettings ? QStringLiteral("Sembunyikan") : QStringLiteral("Tampilkan"));
    // The two button texts differ in length, so the layout is told to ask for the size again.
    m_settingsToggle->updateGeometry();
    m_settingsPanel->setVisible(m_showSettings);

    const bool busy = m_canopy->isSearching();
    m_settings.searchBusyRow->setVisible(busy);
    // Text made only of spaces counts as empty, so the hint stays until something real is typed or
    // a search starts.
    m_settings.searchHint->setVisible(!busy && m_canopy->searchText().trimmed().isEmpty());

    // Written only when different, because setText moves the cursor to the end and would disturb
    // someone editing in the middle of the price.
    if (m_priceField->text() != m_priceText)
        m_priceField->setText(m_priceText);

    TrovaraActivityIndicator *spinner = m_settings.currencySpinner;
    QLabel *value = m_settings.currencyValue;
    QLabel *name = m_settings.currencyName;
    // Loading takes precedence over a currency that is already known. Each branch sets text, font
    // and colour role anew, since the same label may carry the look of another state from the last
    // refresh.
    if (m_currencyLoading) {
        spinner->startAnimation();
        value->setText(QStringLiteral("Membaca akun Lumora…"));
        value->setFont(TrovaraStyle::body());
        value->setForegroundRole(QPalette::WindowText);
        name->hide();
    } else {
        spinner->stopAnimation();
        if (!m_currencyInfo) {
            value->setText(QStringLiteral("Otomatis dari Lumora"));
            value->setFont(TrovaraStyle::body());
            value->setForegroundRole(QPalette::PlaceholderText);
            name->hide();
        } else {
            // An empty code falls back to "IDR", here and in the status line below, so that both
            // show the same currency.
            const QString code = m_currencyInfo->code.isEmpty() ? QStringLiteral("IDR") : m_currencyInfo->code;
            value->setText(code);
            value->setFont(TrovaraStyle::systemFont(14, QFont::Bold));
            value->setForegroundRole(QPalette::WindowText);
            name->setText(m_currencyInfo->name);
            // The name is hidden when it adds nothing: with "USD" as both code and name, only the
            // code is shown.
            name->setVisible(!m_currencyInfo->name.isEmpty() && m_currencyInfo->name != m_currencyInfo->code);
        }
    }
    SymbolLabel *status = m_settings.currencyStatus;
    // Looks only at the known currency, not at the loading flag, so an already known currency
    // stays listed here while the account is read again.
    if (m_currencyInfo) {
        const QString code = m_currencyInfo->code.isEmpty() ? QStringLiteral("IDR") : m_currencyInfo->code;
        status->setSymbol(QStringLiteral("checkmark.circle.fill"));
        status->setText(QStringLiteral("Mata uang akun: ") + code + QStringLiteral(" • Currency ID: ") + m_currencyInfo->id);
    } else {
        status->setSymbol(QStringLiteral("info.circle"));
        // An error takes the place of the standard hint, but only while no currency is known.
        status->setText(m_currencyError.value_or(
            QStringLiteral("Currency ID akan diambil dari respons Lumora saat menghitung harga.")));
    }

    m_settings.dateSectionTitle->setText(video ? QStringLiteral("Tanggal & Waktu Video") : QStringLiteral("Tanggal & Waktu Foto"));
    QCheckBox *useMediaDate = m_settings.useMediaDate;
    // "&&": a lone ampersand would mark a shortcut letter.
    useMediaDate->setText(video ? QStringLiteral("Gunakan tanggal && waktu dari metadata video")
                                : QStringLiteral("Gunakan tanggal && waktu dari metadata foto"));
    useMediaDate->setChecked(m_useMediaDate);
    QLabel *mediaDateNote = m_settings.mediaDateNote;
    mediaDateNote->setText(video ? QStringLiteral("Lumora akan memakai waktu asli video jika metadata file tersedia.")
                                 : QStringLiteral("Lumora akan memakai waktu asli foto jika metadata tersedia."));
    // The note and the date picker row exclude each other: with metadata dates on, the note shows;
    // otherwise the picker does.
    mediaDateNote->setVisible(m_useMediaDate);
    m_settings.datePickerRow->setVisible(!m_useMediaDate);
    if (m_datePicker->dateTime() != m_originalDate)
        m_datePicker->setDateTime(m_originalDate);

    const std::optional<Canopy> tree = m_canopy->selectedTree();
    m_settings.locationHint->setVisible(!tree);
    m_locationBox->setVisible(tree.has_value());
    if (tree) {
        QLabel *location = m_settings.locationText;
        // The most telling source comes first: the location name, then the Canopy's lines joined
        // by a dot, then a notice that no location is available. Lines "A" and "B" appear as "A •
        // B".
        if (tree->locationName && !tree->locationName->isEmpty()) {
            location->setText(*tree->locationName);
            location->setFont(TrovaraStyle::body());
            // An empty palette drops the orange that the notice below may have set during an
            // earlier refresh; without it a real location could stay orange.
            location->setPalette(QPalette());
        } else if (!tree->lines.isEmpty()) {
            location->setText(tree->lines.join(QStringLiteral(" • ")));
            location->setFont(TrovaraStyle::body());
            location->setPalette(QPalette());
        } else {
            location->setText(QStringLiteral("Lokasi Canopy tidak tersedia"));
            location->setFont(TrovaraStyle::footnote());
            // Through the palette: a style sheet would cut the label off from night mode.
            setLabelColor(location, systemOrange(location));
        }
    }

    m_photoSection->setVisible(!video);
    m_videoSection->setVisible(video);
    // Uses the enum's number as the row, so its values must count up from 0 in the order of
    // allCases. An enumerator moved in only one of the two would select the wrong entry.
    m_resizeProfilePicker->setCurrentIndex(int(m_selectedResizeProfile));
    m_settings.resizeProfileDetail->setText(detail(m_selectedResizeProfile));
    m_customPhotoRows->setVisible(m_selectedResizeProfile == QJResizeProfile::custom);
    const QLocale locale;
    // A field with the focus is left alone, or a refresh caused by something else would overwrite
    // a number being typed. The stored value appears at the next refresh after the focus has gone.
    // The two other number fields follow the same rule.
    if (!m_maxDimensionField->hasFocus())
        m_maxDimensionField->setText(locale.toString(m_selectedMaxDimension));
    if (!m_jpegQualityField->hasFocus())
        m_jpegQualityField->setText(locale.toString(m_selectedJPEGQuality));
    // Relies on the same match between enum value and row as the photo picker. setCurrentIndex
    // does not emit activated, so the stored video size is not replaced by the preset.
    m_videoProfilePicker->setCurrentIndex(int(m_selectedVideoResizeProfile));
    m_settings.videoProfileDetail->setText(detail(m_selectedVideoResizeProfile));
    m_customVideoRows->setVisible(m_selectedVideoResizeProfile == QJVideoResizeProfile::custom);
    if (!m_videoMaxDimensionField->hasFocus())
        m_videoMaxDimensionField->setText(locale.toString(m_selectedVideoMaxDimension));
    m_autoRotateSwitch->setChecked(m_autoRotateVideo);
    // Reads the state from the manager each time; without a manager the switch shows off.
    m_autoDetectSwitch->setChecked(m_folderAutoDetect && m_folderAutoDetect->isEnabled());
    // Cleared only after the last widget write. The calls below work from the members, which this
    // function has left unchanged.
    m_refreshing = false;
    // Skipped while there is no start button, so the settings can be refreshed before that part of
    // the screen exists.
    if (m_startButton)
        refreshQueueSummary();
    refreshInfo();
}

} // namespace trovara
