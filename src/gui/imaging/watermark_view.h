/*
 * Declares the screen's surface and the state it keeps between events. The settings being edited
 * are reached through the manager, while the preview photo, PNG thumbnail, loading flag and error
 * text live in the view itself. Private builders return the cards of the screen, and the control
 * pointers kept as members let later refreshes reach widgets after construction. The read-only
 * getters expose that same state and those same controls, with no second copy to keep in step.
 */
#pragma once

#include "gui/imaging/hi_res_switches.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QStackedWidget;

namespace trovara {

// Forward declarations are enough here because these types appear only behind pointers, references
// and template arguments. A source file that calls into them has to include their full headers.
class AdaptiveRow;
class SegmentedPicker;
class ToggleSwitch;
class UserDefaults;
class ValueSliderRow;
class WatermarkManager;
class WatermarkPreviewCanvas;
struct TrovaraWatermarkSettings;

// The watermark screen: the watermark's kind, text or PNG, size, opacity, margin and position,
// edited straight into the shared watermark settings (saved at once), a live preview on a photo
// of the photographer's choice, and the switches that apply it per upload path.
class WatermarkView : public QWidget
{
    Q_OBJECT
public:
    // The defaults argument may be null although the member it feeds is a reference, so the
    // constructor must pick an existing object in its initializer list, before the body runs.
    WatermarkView(WatermarkManager *watermarkManager, HiResSwitches hiRes, UserDefaults *defaults = nullptr,
                  QWidget *parent = nullptr);
    ~WatermarkView() override;

    // Values saved under this exact text are found again only through the same text, so changing
    // it leaves earlier entries unread.
    inline static const QString previewBookmarkKey = QStringLiteral("Trovara.watermark.previewBookmark.v1");

    // Value texts of the controls: whole parts, truncated.
    static QString textSizeText(double points);
    // Static like its neighbours, so the wording can be checked without building a view or a
    // manager.
    static QString pngWidthText(double percent);
    static QString opacityText(double opacity);
    static QString marginText(double percent);
    static QString percentText(double percent);

    // Actions, as the screen's buttons run them (the file choosers are left out).
    void choosePNG(const QString &path);
    void choosePreviewPhoto(const QString &path);

    // State tests read.
    const std::optional<QImage> &previewImage() const { return m_previewImage; }
    // Returns a reference to the member, so a later change shows through it; copy the image to
    // keep a fixed one. An empty optional means no thumbnail is held, which differs from holding a
    // null image.
    const std::optional<QImage> &pngThumbnail() const { return m_pngThumbnail; }
    bool isLoadingPreview() const { return m_isLoadingPreview; }
    const QString &errorMessage() const { return m_errorMessage; }
    bool showsError() const;

    // Parts tests reach for.
    ToggleSwitch *uploadSwitch() const { return m_uploadSwitch; }
    ToggleSwitch *googleDriveSwitch() const { return m_driveSwitch; }
    ToggleSwitch *hiResSwitch() const { return m_hiResSwitch; }
    QLabel *activeKindLine() const { return m_activeKind; }
    SegmentedPicker *kindPicker() const { return m_kindPicker; }
    QLineEdit *textField() const { return m_textField; }
    QLabel *pngName() const { return m_pngName; }
    // Shown while the PNG kind has no PNG file.
    QLabel *pngMissingNote() const { return m_pngMissing; }
    QComboBox *positionPicker() const { return m_positionPicker; }
    QLabel *positionHint() const { return m_positionHint; }
    ValueSliderRow *textSizeRow() const { return m_textSize; }
    ValueSliderRow *pngWidthRow() const { return m_pngWidth; }
    ValueSliderRow *opacityRow() const { return m_opacity; }
    ValueSliderRow *marginRow() const { return m_margin; }
    ValueSliderRow *customXRow() const { return m_customX; }
    ValueSliderRow *customYRow() const { return m_customY; }
    QLabel *badge() const { return m_badge; }
    WatermarkPreviewCanvas *canvas() const { return m_canvas; }
    QWidget *sourceSection() const;

protected:
    // Qt can deliver show and hide events many times in one lifetime, also when the window is
    // minimised and restored, so work done in this pair must bear repetition.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildApplicationCard();
    QWidget *buildSettingsCard();
    QWidget *buildPreviewCard();
    QWidget *buildInfoBox();
    void refresh();
    void refreshSwitches();
    void showError(const QString &message);
    void restorePreviewImageIfNeeded();
    void loadWatermarkPNGThumbnail();
    void loadPreview(const QString &path, bool fromChooser);
    // The change receives the settings by mutable reference and edits them in place. One path can
    // thus serve every control, each passing only the assignment it needs.
    void editField(const std::function<void(TrovaraWatermarkSettings &)> &change);

    // Becomes null by itself when the manager is destroyed, so test it before use.
    QPointer<WatermarkManager> m_manager;
    HiResSwitches m_hiRes;
    // A reference cannot be rebound or null, so the object behind it must outlive this view.
    UserDefaults &m_defaults;

    std::optional<QImage> m_previewImage;
    std::optional<QImage> m_pngThumbnail;
    // Optional keeps "no path recorded" apart from an empty path.
    std::optional<QString> m_thumbnailPath;
    // Starts as a generated id, so it never equals a default-constructed, null QUuid.
    QUuid m_previewLoadID = QUuid::createUuid();
    bool m_isLoadingPreview = false;
    QString m_errorMessage;
    // Clears itself once the box is deleted, so a closed alert leaves no dangling pointer.
    QPointer<QMessageBox> m_alert;

    ToggleSwitch *m_uploadSwitch = nullptr;
    ToggleSwitch *m_driveSwitch = nullptr;
    ToggleSwitch *m_hiResSwitch = nullptr;
    QLabel *m_activeKind = nullptr;
    SegmentedPicker *m_kindPicker = nullptr;
    QStackedWidget *m_source = nullptr;
    QLineEdit *m_textField = nullptr;
    ValueSliderRow *m_textSize = nullptr;
    QLabel *m_pngTile = nullptr;
    QLabel *m_pngName = nullptr;
    QLabel *m_pngMissing = nullptr;
    ValueSliderRow *m_pngWidth = nullptr;
    QComboBox *m_positionPicker = nullptr;
    QLabel *m_positionHint = nullptr;
    ValueSliderRow *m_customX = nullptr;
    ValueSliderRow *m_customY = nullptr;
    ValueSliderRow *m_opacity = nullptr;
    ValueSliderRow *m_margin = nullptr;
    QLabel *m_badge = nullptr;
    WatermarkPreviewCanvas *m_canvas = nullptr;
};

} // namespace trovara
