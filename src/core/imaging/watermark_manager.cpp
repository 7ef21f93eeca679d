/*
 * Keeps the current watermark record in memory, stores it in the user defaults, and manages the
 * private copy of the chosen image. The constructor loads the record; after that the setters,
 * choosePNG() and reset() all hand a complete new record to assign(), which replaces the old one,
 * marks the change and saves. The original file name is stored under a separate key together with
 * the path of the copy, so that a name is shown only for the copy it belongs to.
 */
#include "core/imaging/watermark_manager.h"

#include "core/common/app_paths.h"
#include "core/common/durable_file.h"
#include "core/common/json_util.h"
#include "core/imaging/imaging_settings.h"
#include "core/imaging/json_encoding.h"
#include "core/imaging/trovara_image_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace trovara {

WatermarkManager &WatermarkManager::shared()
{
    // Created at first use and never deleted, so no destructor runs at exit, when other statics
    // may already be gone.
    static WatermarkManager *manager = new WatermarkManager(UserDefaults::standard());
    return *manager;
}

WatermarkManager::WatermarkManager(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    load();
}

QString WatermarkManager::directoryPath()
{
    return AppPaths::trovaraDirectory() + QStringLiteral("/Watermarks");
}

QString WatermarkManager::directory()
{
    const QString dir = directoryPath();
    QDir().mkpath(dir);
    return dir;
}

void WatermarkManager::load()
{
    // Missing or malformed data parses to an empty object, which leaves both strings empty;
    // pngDisplayName() then falls back to the file name of the copy.
    const QJsonObject source = QJsonDocument::fromJson(ImagingSettings::watermarkPNGSource.value(m_defaults)).object();
    m_pngSourcePath = source.value(QStringLiteral("path")).toString();
    m_pngSourceName = source.value(QStringLiteral("name")).toString();
    if (const auto settings = TrovaraWatermarkSettings::fromJsonData(ImagingSettings::watermark.value(m_defaults))) {
        m_settings = *settings;
        return;
    }
    // Consulted only when the current key gives no valid record. The converted result stays in
    // memory: nothing is written under the current key until the next persistNow().
    if (auto settings = TrovaraWatermarkSettings::fromJsonData(ImagingSettings::legacyWatermark.value(m_defaults))) {
        // Records of the previous version move from the top right to the bottom centre.
        if (settings->position == TrovaraWatermarkPosition::topRight)
            settings->position = TrovaraWatermarkPosition::bottomCenter;
        m_settings = *settings;
        return;
    }
    m_settings = TrovaraWatermarkSettings{};
}

void WatermarkManager::persistNow()
{
    const QJsonObject object = m_settings.toJson();
    // A record that cannot be encoded leaves the stored one untouched, while the new settings stay
    // in force in memory and the change is still announced.
    if (!isEncodableJson(object))
        return;
    ImagingSettings::watermark.set(json::compact(object), m_defaults);
    m_defaults.sync();
}

// The single route for changes after loading. The member is replaced first, because persistNow()
// writes m_settings and takes no argument.
void WatermarkManager::assign(const TrovaraWatermarkSettings &settings)
{
    m_settings = settings;
    m_changes.mark();
    persistNow();
}

void WatermarkManager::setSettings(const TrovaraWatermarkSettings &settings)
{
    assign(settings);
}

void WatermarkManager::setKind(TrovaraWatermarkKind kind)
{
    TrovaraWatermarkSettings next = m_settings;
    next.kind = kind;
    assign(next);
}

void WatermarkManager::setEnabled(bool on)
{
    TrovaraWatermarkSettings next = m_settings;
    next.enabled = on;
    assign(next);
}

void WatermarkManager::setGoogleDriveEnabled(bool on)
{
    TrovaraWatermarkSettings next = m_settings;
    next.enabledForGoogleDrive = on;
    assign(next);
}

void WatermarkManager::removeStoredImage(const QString &path)
{
    if (AppPaths::isInside(path, directory()))
        QFile::remove(path);
}

// Works in an order that keeps the old watermark usable until the new one is complete: check,
// read, write the copy, switch the record, and only then delete the previous copy. Each early
// return leaves the settings as they were.
Result<void, WatermarkChooseError> WatermarkManager::choosePNG(const QUrl &url)
{
    // A URL that is not a local file becomes an empty path and is answered with invalidPNG.
    const QString source = url.isLocalFile() ? url.toLocalFile() : QString();
    if (source.isEmpty() || !TrovaraImageIO::canDecode(source))
        return Err{WatermarkError::invalidPNG};

    QString extension = QFileInfo(source).suffix().toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    // A new UUID for each choice means the copy in use is never overwritten, even when the same
    // file is chosen again.
    const QString target = directory() + QStringLiteral("/watermark-") + json::uuidText(QUuid::createUuid())
                           + QLatin1Char('.') + extension;
    QFile chosen(source);
    if (!chosen.open(QIODevice::ReadOnly))
        return Err{FileError::cannotRead(source)};
    const QByteArray bytes = chosen.readAll();
    // readAll() reports no failure itself and may return just the part read before an error, so
    // the file's error state is checked before the bytes are used.
    if (chosen.error() != QFileDevice::NoError)
        return Err{FileError::cannotRead(source)};
    // Whole or not at all: a copy cut by a full disk would be drawn as a broken watermark.
    if (const auto written = DurableFile::write(target, bytes); !written)
        return Err{FileError{written.error().description()}};

    const std::optional<QString> previous = m_settings.pngPath;
    TrovaraWatermarkSettings next = m_settings;
    next.pngPath = target;
    next.kind = TrovaraWatermarkKind::png;
    next.enabled = true;
    // The copy's name means nothing to the photographer; the chosen file's does.
    m_pngSourcePath = target;
    m_pngSourceName = QFileInfo(source).fileName();
    // Stored ahead of assign(), so the sync() in persistNow() comes after both writes.
    ImagingSettings::watermarkPNGSource.set(
        json::compact(QJsonObject{{QStringLiteral("path"), m_pngSourcePath}, {QStringLiteral("name"), m_pngSourceName}}), m_defaults);
    assign(next);
    if (previous && *previous != target)
        removeStoredImage(*previous);
    return {};
}

void WatermarkManager::reset()
{
    if (m_settings.pngPath)
        removeStoredImage(*m_settings.pngPath);
    m_pngSourcePath.clear();
    m_pngSourceName.clear();
    ImagingSettings::watermarkPNGSource.remove(m_defaults);
    assign(TrovaraWatermarkSettings{});
}

QString WatermarkManager::pngDisplayName() const
{
    if (!m_settings.pngPath)
        return {};
    // The paths are compared because setSettings() can bring in another pngPath without touching
    // the stored name, which would then belong to a different image.
    if (*m_settings.pngPath == m_pngSourcePath && !m_pngSourceName.isEmpty())
        return m_pngSourceName;
    return QFileInfo(*m_settings.pngPath).fileName();
}

} // namespace trovara
