/*
 * Holds the LUT screen's state and declares the actions that change it. Two optional ids carry the
 * main choices: m_previewLUTID for the LUT being previewed and m_editingLUTID for the saved one
 * whose settings are in the editor. Slider edits go into m_customSettings and schedule a custom
 * preview, while the refresh methods copy state back into the widgets. The actions are public, so
 * they can run without the buttons and file choosers, and the accessors expose state and widgets
 * for inspection.
 */
#pragma once

#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_lut.h"
#include "gui/imaging/hi_res_switches.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMessageBox;
class QVBoxLayout;

namespace trovara {

class AdaptiveRow;
class LUTCurveGraph;
class LUTPreviewCanvas;
class SegmentedPicker;
class SymbolLabel;
class ToggleSwitch;
class TrovaraButton;
class UserDefaults;
class LUTManager;
class ValueSliderRow;

// The LUT editor: the library with its import, the active look and its switches for uploads,
// Google Drive and hi-res sends, Before/After previews on photos drawn from a sample folder, and
// the custom develop editor whose settings are saved as new looks.
class LUTView : public QWidget
{
    Q_OBJECT
public:
    // lutManager may be null and is not owned. A null defaults selects UserDefaults::standard(); a
    // store passed in is kept by reference and must outlive the view.
    LUTView(LUTManager *lutManager, HiResSwitches hiRes, UserDefaults *defaults = nullptr, QWidget *parent = nullptr);
    ~LUTView() override;

    inline static const QString samplePhotoKey = QStringLiteral("Trovara.LUT.SamplePhoto.v69");
    inline static const QString sampleFolderKey = QStringLiteral("Trovara.LUT.SampleFolder.v89");
    inline static const QString sampleFolderBookmarkKey = QStringLiteral("Trovara.LUT.SampleFolderBookmark.v89");
    // The three card keys store one boolean each, and a key that is not stored yet counts as
    // expanded.
    inline static const QString toneExpandedKey = QStringLiteral("Trovara.LUT.Card.ToneExpanded");
    inline static const QString curveExpandedKey = QStringLiteral("Trovara.LUT.Card.CurveExpanded");
    inline static const QString hslExpandedKey = QStringLiteral("Trovara.LUT.Card.HSLExpanded");
    static const QStringList &hslChannels();

    // Compatible photos under `folder` (subfolders included, hidden files skipped), by path with
    // digit runs compared as numbers.
    static QList<QUrl> samplePhotos(const QString &folder);
    // Width over height of the preview canvas.
    static double canvasAspect(bool hasPhoto, const std::optional<QSize> &original);
    // Where the curve's points are drawn in a graph of `size`; empty when points and values differ.
    static QList<QPointF> curveDisplayPoints(const TrovaraCurve &curve, QSizeF size);

    // Actions, as the screen's buttons run them (the file choosers are left out).
    void importPresetOrLUT(const QString &path);
    void useLUT(const QUuid &id);
    void editLUT(const QUuid &id);
    void deleteLUT(const QUuid &id);
    void chooseSampleFolder(const QString &path);
    void clearSampleFolder();
    void chooseRandomSamplePhoto();
    void rebuildCurrentPreview();
    void scheduleCustomPreview();
    void saveCustomLUT();
    void resetCustomSettings();
    // Clears both ids and previews the editor's settings, saved or not. The settings and the name
    // stay as they are.
    void useCustomAsPreview();
    void setCustomName(const QString &name);
    void setShowingBefore(bool before);
    void setCustomSettings(const TrovaraCustomLUTSettings &settings);

    // State tests read.
    std::optional<TrovaraLUT> selectedLUT() const;
    const TrovaraCustomLUTSettings &customSettings() const { return m_customSettings; }
    const QString &customName() const { return m_customName; }
    const std::optional<QUuid> &previewLUTID() const { return m_previewLUTID; }
    const std::optional<QUuid> &editingLUTID() const { return m_editingLUTID; }
    const std::optional<QUrl> &samplePhotoURL() const { return m_samplePhotoURL; }
    const QList<QUrl> &samplePhotoURLs() const { return m_samplePhotoURLs; }
    const std::optional<QImage> &originalPreview() const { return m_originalPreview; }
    const std::optional<QImage> &lutPreview() const { return m_lutPreview; }
    const std::optional<QString> &previewError() const { return m_previewError; }
    bool isBuildingPreview() const { return m_isBuildingPreview; }
    bool showingBefore() const { return m_showingBefore; }
    const QUuid &previewRequestID() const { return m_previewRequestID; }
    // Answers applied to the screen so far (stale ones are not counted), and renders started.
    int appliedPreviews() const { return m_appliedPreviews; }
    int startedRenders() const { return m_startedRenders; }
    // Longest side of the rendered previews, 360 px unless a measurement asks for larger ones.
    void setPreviewSize(int pixels) { m_previewSize = pixels; }
    const QString &errorMessage() const { return m_errorMessage; }
    // True only while the box is on screen; errorMessage() still returns the last text after it
    // closes.
    bool showsError() const;
    const QString &selectedHSLChannel() const { return m_selectedHSLChannel; }

    // Parts tests reach for.
    ToggleSwitch *uploadSwitch() const { return m_uploadSwitch; }
    ToggleSwitch *googleDriveSwitch() const { return m_driveSwitch; }
    ToggleSwitch *hiResSwitch() const { return m_hiResSwitch; }
    QLabel *selectionLine() const { return m_selectionLine; }
    QLabel *driveStatus() const { return m_driveStatus; }
    QWidget *libraryList() const { return m_libraryList; }
    AdaptiveRow *switchRow() const { return m_switchRow; }
    ValueSliderRow *toneSlider(const QString &title) const;
    // An index outside the five curve rows gives null.
    ValueSliderRow *curveSlider(int index) const;
    ValueSliderRow *hslSlider(int component) const;
    SegmentedPicker *hslPicker() const { return m_hslPicker; }
    QAbstractButton *saveButton() const;
    QAbstractButton *shuffleButton() const;
    QLabel *folderTitle() const { return m_folderTitle; }
    QLabel *folderDetail() const { return m_folderDetail; }
    LUTPreviewCanvas *canvas() const { return m_canvas; }
    QWidget *advancedCard() const { return m_advancedBody; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Apply { Replace, Keep };
    QWidget *buildHeader();
    QWidget *buildApplicationCard();
    QWidget *buildPreviewAndLibrary();
    QWidget *buildFolderCard();
    QWidget *buildPreviewCard();
    QWidget *buildLibraryCard();
    QWidget *buildAdvancedCard();
    QWidget *buildWorkflowCard();
    // Adds content to a card whose header folds it away, and stores the open state under key.
    QWidget *collapsibleCard(const QString &title, const QString &symbol, const QString &key, QWidget *content);
    // The refresh methods write state into widgets and expect the build methods to have run.
    void refreshLibrary();
    void refreshSwitches();
    void refreshFolder();
    void refreshEditor();
    void refreshPreview();
    void showError(const QString &message);
    void restoreLUTPreviewFolder();
    void restoreSavedOrRandomPhoto();
    void refreshSamplePhotos(const QString &folder);
    void loadFastOriginalPreview(const QUrl &url);
    void loadLUTIntoCustomEditor(const std::optional<TrovaraLUT> &lut);
    void renderCustom(const QUuid &request, const TrovaraCustomLUTSettings &settings, const QUrl &photo, Apply rule);
    void customRenderFinished();
    void applyPreview(const QUuid &request, Apply rule, std::optional<QImage> original, std::optional<QImage> graded,
                      std::optional<QString> error);
    void editSetting(double TrovaraCustomLUTSettings::*field, double value);
    // sliderValue runs from 0 to 100 and is stored as 0 to 1.
    void editCurve(int index, double sliderValue);
    // An unset argument leaves that component of the selected channel unchanged.
    void updateHSL(std::optional<double> hue, std::optional<double> saturation, std::optional<double> luminance);
    const TrovaraLUT *record(const QUuid &id) const;

    // Not owned. The QPointer turns null if the manager is destroyed first, so it has to be tested
    // before use.
    QPointer<LUTManager> m_lutManager;
    // Its callbacks lut, setLUT and onChange may be empty and need a test before each call.
    HiResSwitches m_hiRes;
    UserDefaults &m_defaults;

    QString m_errorMessage;
    // Turns null by itself when the box is deleted on close.
    QPointer<QMessageBox> m_alert;
    std::optional<QUrl> m_samplePhotoURL;
    std::optional<QString> m_sampleFolder;
    QList<QUrl> m_samplePhotoURLs;
    std::optional<QImage> m_originalPreview;
    std::optional<QImage> m_lutPreview;
    // Unset means no explicit choice: selectedLUT() then falls back to the active LUT and after
    // that to the first one.
    std::optional<QUuid> m_previewLUTID;
    bool m_isBuildingPreview = false;
    std::optional<QString> m_previewError;
    QString m_customName = QStringLiteral("Custom LUT");
    // What the sliders show and what saveCustomLUT stores. It can differ from the LUT it was
    // loaded from until it is saved.
    TrovaraCustomLUTSettings m_customSettings;
    // One of hslChannels(), and the key under which updateHSL stores the edited channel.
    QString m_selectedHSLChannel = QStringLiteral("Red");
    bool m_showingBefore = false;
    QUuid m_previewRequestID = QUuid::createUuid();
    // Single shot with a 16 ms interval. Starting it again while it runs pushes the timeout back,
    // so a burst of changes ends in one timeout.
    QTimer m_debounce;
    // Set by loading a LUT that has custom settings or by saving one. showEvent uses it to choose
    // between the two preview paths.
    std::optional<QUuid> m_editingLUTID;
    int m_appliedPreviews = 0;
    int m_startedRenders = 0;
    // A dragged slider keeps one custom render in flight; the latest change waits for it.
    struct PendingRender
    {
        // The members are held by value, so a waiting request keeps the settings and photo it was
        // made with while the sliders move on.
        QUuid request;
        TrovaraCustomLUTSettings settings;
        QUrl photo;
    };
    // hideEvent drops the waiting render but leaves this flag alone, because it does not cancel a
    // render that has started.
    bool m_customRenderInFlight = false;
    std::optional<PendingRender> m_pendingRender;
    int m_previewSize = 360;

    // The widgets below are created by the build methods and belong to the Qt parent chain, so the
    // view does not delete them itself.
    ToggleSwitch *m_uploadSwitch = nullptr;
    ToggleSwitch *m_driveSwitch = nullptr;
    ToggleSwitch *m_hiResSwitch = nullptr;
    AdaptiveRow *m_switchRow = nullptr;
    QLabel *m_selectionLine = nullptr;
    SymbolLabel *m_selectionCheck = nullptr;
    QLabel *m_driveStatus = nullptr;
    QWidget *m_libraryList = nullptr;
    // The layout of m_libraryList, which refreshLibrary empties and refills.
    QVBoxLayout *m_libraryRows = nullptr;
    TrovaraButton *m_folderButton = nullptr;
    TrovaraButton *m_clearFolderButton = nullptr;
    QLabel *m_folderTitle = nullptr;
    QLabel *m_folderDetail = nullptr;
    LUTPreviewCanvas *m_canvas = nullptr;
    QLabel *m_previewCaption = nullptr;
    SegmentedPicker *m_beforeAfter = nullptr;
    TrovaraButton *m_shuffle = nullptr;
    QWidget *m_photoInfo = nullptr;
    QLabel *m_photoName = nullptr;
    QLabel *m_photoCount = nullptr;
    // Hidden until the disclosure button opens it, but built and refreshed all the same.
    QWidget *m_advancedBody = nullptr;
    QLineEdit *m_nameField = nullptr;
    // Each row is paired with the settings member it edits, so refreshEditor can fill them in one
    // loop.
    QList<std::pair<double TrovaraCustomLUTSettings::*, ValueSliderRow *>> m_toneSliders;
    // Row i edits curve.values[i].
    QList<ValueSliderRow *> m_curveSliders;
    // Hue, saturation and luminance in that order; refreshEditor reads positions 0 to 2 without a
    // bounds check.
    QList<ValueSliderRow *> m_hslSliders;
    SegmentedPicker *m_hslPicker = nullptr;
    LUTCurveGraph *m_curveGraph = nullptr;
    TrovaraButton *m_saveButton = nullptr;
};

} // namespace trovara
