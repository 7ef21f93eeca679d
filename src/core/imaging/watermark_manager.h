#pragma once

#include "core/common/result.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/trovara_watermark_settings.h"

#include "core/common/change_coalescer.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace trovara {

class UserDefaults;

// The saved watermark settings and the chosen watermark image, kept as a private copy under
// "Trovara/Watermarks". Lives on the GUI thread; every change is written at once and announced
// with `changed()`, once per event-loop turn.
class WatermarkManager : public QObject
{
    Q_OBJECT
public:
    static WatermarkManager &shared();

    // The program uses shared(); a separate instance over its own defaults is for tools and tests.
    explicit WatermarkManager(UserDefaults &defaults, QObject *parent = nullptr);


    const TrovaraWatermarkSettings &settings() const { return m_settings; }
    // Publishes and writes the record as given; nothing is validated or clamped.
    void setSettings(const TrovaraWatermarkSettings &settings);

    void setKind(TrovaraWatermarkKind kind);
    void setEnabled(bool on);
    void setGoogleDriveEnabled(bool on);
    void persistNow();

    // Copies a readable image into the watermark folder and switches the record to it.
    Result<void, WatermarkChooseError> choosePNG(const QUrl &url);
    // The name of the file the current PNG was chosen as (the copy's own name for a PNG chosen
    // before names were kept); empty without a PNG.
    QString pngDisplayName() const;
    // Removes the stored image and restores the defaults (both switches off).
    void reset();

    // The watermark folder, created on use.
    static QString directory();
    // Where that folder is, without making it.
    static QString directoryPath();

Q_SIGNALS:
    void changed();

private:
    void load();
    void assign(const TrovaraWatermarkSettings &settings);
    // Removes a file only when it lies inside the watermark folder, whatever the record says.
    static void removeStoredImage(const QString &path);

    UserDefaults &m_defaults;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
    TrovaraWatermarkSettings m_settings;
    // The copy and the name it was chosen under.
    QString m_pngSourcePath;
    QString m_pngSourceName;
};

} // namespace trovara
