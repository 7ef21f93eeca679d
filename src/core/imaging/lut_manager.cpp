/*
 * Keeps the library of looks: records and switches in memory and in the user defaults, the cubes
 * themselves as files in the library folder. Imports and custom looks are checked by the cube
 * parser and then go through addLook(), which writes the file before it touches any state. Changes
 * to the library, choice or switches are followed by save() and then a mark on the change
 * coalescer, which leads to changed(). The getters look up the active record at the time of the
 * call and read cube bytes from disk. Previews work on the thread pool with copied inputs and
 * report through finish() on the application's thread.
 */
#include "core/imaging/lut_manager.h"

#include "core/common/app_paths.h"
#include "core/common/durable_file.h"
#include "core/common/json_util.h"
#include "core/imaging/cube_lut.h"
#include "core/imaging/imaging_settings.h"
#include "core/imaging/json_encoding.h"
#include "core/imaging/lightroom_xmp_converter.h"
#include "core/imaging/lut_preview_renderer.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <utility>

namespace trovara {

namespace {

// Points per axis for cubes baked into the library, 32,768 lattice points in all. Custom previews
// use a smaller size.
constexpr int kLookDimension = 32;

std::optional<QByteArray> readFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() cannot report a failure itself, so the error state is checked to avoid passing on
    // half a file. An empty file is no error and gives an empty array.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString localPath(const QUrl &url)
{
    // Any other URL becomes an empty path, which readFile() and the preview functions refuse.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString sanitize(const QString &name)
{
    static const QRegularExpression disallowed(QStringLiteral("[^A-Za-z0-9 _-]"));
    QString out = name;
    out.replace(disallowed, QStringLiteral("_"));
    return out.isEmpty() ? QStringLiteral("Imported LUT") : out;
}

// Added to file names so that two looks of the same name are unlikely to share a file.
QString shortUuid()
{
    return json::uuidText(QUuid::createUuid()).left(8);
}

// ---- Previews

using Completion = LUTManager::PreviewCompletion;

// Hands a result to the application object's thread. The queued connection means the completion
// runs later from the event loop, never inside this call, so an application object must exist and
// its loop must run.
void finish(const Completion &completion, std::optional<QImage> thumbnail, std::optional<QImage> graded,
            std::optional<QString> error)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion, thumbnail = std::move(thumbnail), graded = std::move(graded), error = std::move(error)] {
            // A std::function may be empty, and calling an empty one would throw.
            if (completion)
                completion(thumbnail, graded, error);
        },
        Qt::QueuedConnection);
}

// Used when the photo's properties cannot be read; the text below it is for a photo whose
// properties are readable but whose decoding fails.
const QString kUnreadablePhoto = QStringLiteral("Format foto tidak dapat dibaca oleh Linux.");
const QString kNoThumbnail = QStringLiteral("Thumbnail foto tidak dapat dibuat.");

// Preview work of what the LUT editor waits on runs ahead of background grading.
constexpr int kInteractivePriority = 2;
// The pool starts queued work with a higher priority first. Work already running is not
// interrupted.
constexpr int kInitiatedPriority = 1;

// The photo decoded at preview size, or why it cannot be. A dragged slider asks for the same photo
// many times a second, and decoding a camera JPEG costs many times the develop chain, so the last
// decode is kept, keyed by path, size and the file's length and modification time.
std::pair<std::optional<QImage>, QString> previewThumbnail(const QString &path, int size)
{
    // The single cached decode and its key. The starting length of -1 matches no real file, so the
    // first request always decodes.
    struct Decoded
    {
        QString path;
        int size = 0;
        qint64 length = -1;
        QDateTime modified;
        QImage image;
    };
    // Several pool threads may call this function at once, so every access to the cached entry
    // holds the mutex.
    static std::mutex mutex;
    static Decoded last;
    // Size and time are taken before decoding. If the file changes during the decode, the entry
    // carries the old stamp and the next request decodes again.
    const QFileInfo info(path);
    const qint64 length = info.size();
    const QDateTime modified = info.lastModified();
    {
        // The lock covers only the comparison and a cheap copy of an implicitly shared image.
        // Decoding runs without it, so two threads may decode the same photo, and the later one to
        // finish stays in the cache.
        std::lock_guard lock(mutex);
        if (!path.isEmpty() && last.path == path && last.size == size && last.length == length && last.modified == modified)
            return {last.image, QString()};
    }
    if (path.isEmpty() || !TrovaraImageIO::properties(path))
        return {std::nullopt, kUnreadablePhoto};
    auto thumbnail = TrovaraImageIO::thumbnail(path, size);
    if (!thumbnail)
        return {std::nullopt, kNoThumbnail};
    std::lock_guard lock(mutex);
    // There is one entry, so a request for another photo or another size replaces it.
    last = {path, size, length, modified, *thumbnail};
    return {thumbnail, QString()};
}

// Shared end of the two cube-based previews; every path through it calls finish() once and then
// returns.
void renderPreview(const QString &sourcePath, const QByteArray &cubeData, int maxDimension, const Completion &completion)
{
    if (sourcePath.isEmpty() || !QFileInfo::exists(sourcePath))
        return finish(completion, std::nullopt, std::nullopt, QStringLiteral("File contoh foto tidak ditemukan."));
    auto [thumbnail, failure] = previewThumbnail(sourcePath, std::clamp(maxDimension, 320, 1200));
    if (!thumbnail)
        return finish(completion, std::nullopt, std::nullopt, failure);
    // From here on failures still deliver the thumbnail, so the caller can show the ungraded photo
    // along with the error text.
    if (!CubeLUT::fromData(cubeData))
        return finish(completion, thumbnail, std::nullopt, QStringLiteral("LUT CUBE tidak valid."));
    auto graded = LUTPreviewRenderer::applyCube(cubeData, *thumbnail);
    if (!graded) {
        return finish(completion, thumbnail, std::nullopt,
                      QStringLiteral("LUT tidak kompatibel dengan pemroses gambar pada foto ini."));
    }
    // The default detail step runs on the graded image only; the plain thumbnail goes out as
    // decoded.
    finish(completion, thumbnail, LUTPreviewRenderer::applyDefaultDetail(*graded), std::nullopt);
}

} // namespace

// Created on the first call and never deleted, so it is not torn down with other static objects at
// exit.
LUTManager &LUTManager::shared()
{
    static LUTManager *manager = new LUTManager(UserDefaults::standard());
    return *manager;
}

LUTManager::LUTManager(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    load();
}

QString LUTManager::directoryPath()
{
    return AppPaths::trovaraDirectory() + QStringLiteral("/LUTs");
}

QString LUTManager::directory()
{
    // The result of mkpath() is not looked at here; if the folder cannot be made, the later write
    // in addLook() reports it.
    const QString dir = directoryPath();
    QDir().mkpath(dir);
    return dir;
}

// ---- State

void LUTManager::load()
{
    if (const QByteArray stored = ImagingSettings::lutMetadata.value(m_defaults); !stored.isEmpty()) {
        const auto parsed = json::parse(stored);
        QList<TrovaraLUT> loaded;
        // The list is taken whole or not at all: one element that does not parse discards what was
        // loaded before it.
        bool readable = parsed && parsed->isArray();
        if (readable) {
            const QJsonArray array = parsed->toArray();
            for (const QJsonValue &element : array) {
                auto lut = TrovaraLUT::fromJson(element);
                if (!lut) {
                    readable = false;
                    break;
                }
                loaded.append(std::move(*lut));
            }
        }
        if (readable) {
            for (TrovaraLUT &lut : loaded) {
                // Records whose file has disappeared are left out in memory. The stored list is
                // not rewritten until the next save().
                if (QFileInfo::exists(lut.path))
                    m_luts.append(std::move(lut));
            }
        }
    }
    // The id is not compared with the loaded records. If its look was left out, activeRecord()
    // returns null and the getters for the active look give nothing.
    if (ImagingSettings::activeLUT.isStored(m_defaults))
        m_activeLUTID = json::parseUuid(ImagingSettings::activeLUT.value(m_defaults));
    // A switch comes back on only together with a readable id, whatever was stored for the switch
    // itself.
    m_isEnabled = ImagingSettings::lutEnabled.value(m_defaults) && m_activeLUTID.has_value();
    m_isEnabledForGoogleDrive = ImagingSettings::lutEnabledForGoogleDrive.value(m_defaults) && m_activeLUTID.has_value();
}

void LUTManager::save()
{
    QJsonArray array;
    for (const TrovaraLUT &lut : std::as_const(m_luts))
        array.append(lut.toJson());
    // If the records cannot be encoded, the list stored earlier stays in place.
    if (isEncodableJson(array))
        ImagingSettings::lutMetadata.set(json::compact(array), m_defaults);
    // Having no choice is stored as a missing key, which load() detects with isStored().
    if (m_activeLUTID)
        ImagingSettings::activeLUT.set(json::uuidText(*m_activeLUTID), m_defaults);
    else
        ImagingSettings::activeLUT.remove(m_defaults);
    ImagingSettings::lutEnabled.set(m_isEnabled, m_defaults);
    ImagingSettings::lutEnabledForGoogleDrive.set(m_isEnabledForGoogleDrive, m_defaults);
    m_defaults.sync();
}

// Returns a pointer into m_luts, or null for an unknown id. Adding or removing looks can
// invalidate it, so use it at once and do not keep it.
const TrovaraLUT *LUTManager::record(const QUuid &id) const
{
    const auto it = std::find_if(m_luts.cbegin(), m_luts.cend(), [&](const TrovaraLUT &lut) { return lut.id == id; });
    return it == m_luts.cend() ? nullptr : &*it;
}

const TrovaraLUT *LUTManager::activeRecord() const
{
    return m_activeLUTID ? record(*m_activeLUTID) : nullptr;
}

// ---- Adding looks

Result<TrovaraLUT, LUTLibraryError> LUTManager::addLook(const QString &name, const QString &fileName,
                                                          const QByteArray &cube, const QString &source,
                                                          const std::optional<TrovaraCustomLUTSettings> &settings)
{
    // The file is written before anything else changes, so a failed write leaves the records, the
    // choice and the stored defaults as they were.
    const QString target = directory() + QLatin1Char('/') + fileName;
    if (!DurableFile::write(target, cube))
        return Err{FileError::cannotWrite(target)};

    TrovaraLUT lut;
    lut.id = QUuid::createUuid();
    lut.name = name;
    lut.fileName = fileName;
    lut.path = target;
    lut.source = source;
    lut.createdAt = QDateTime::currentDateTimeUtc();
    lut.customSettings = settings;
    m_luts.append(lut);
    // The new look becomes the active one, but the two switches keep their state: if grading was
    // off, it stays off.
    m_activeLUTID = lut.id;
    save();
    m_changes.mark();
    return lut;
}

Result<void, LUTLibraryError> LUTManager::importCube(const QUrl &url)
{
    const QString path = localPath(url);
    // For a URL that is not local, its path still serves the suffix check and the error message,
    // while the read below fails on the empty local path.
    const QFileInfo info(path.isEmpty() ? url.path() : path);
    if (info.suffix().toLower() != QLatin1String("cube"))
        return Err{LUTError::unsupportedFormat};
    const auto bytes = readFile(path);
    if (!bytes)
        return Err{FileError::cannotRead(info.filePath())};
    // Parsing is only a check here; the library stores the original bytes unchanged.
    if (auto parsed = CubeLUT::fromData(*bytes); !parsed)
        return Err{parsed.error()};
    // "warm.v2.cube" has the complete base name "warm.v2", which becomes "warm_v2". No settings go
    // with an imported cube, so activeDevelopSettings() gives nullopt for it.
    const QString name = sanitize(info.completeBaseName());
    auto added = addLook(name, name + QLatin1Char('-') + shortUuid() + QStringLiteral(".cube"), *bytes,
                         kLUTSourceCube, std::nullopt);
    if (!added)
        return Err{added.error()};
    return {};
}

Result<void, LUTLibraryError> LUTManager::importXMP(const QUrl &url)
{
    const QString path = localPath(url);
    const QFileInfo info(path.isEmpty() ? url.path() : path);
    const auto bytes = readFile(path);
    if (!bytes)
        return Err{FileError::cannotRead(info.filePath())};
    // There is no suffix check for presets; the converter decides from the content.
    auto converted = LightroomXMPConverter::convert(*bytes, kLookDimension);
    if (!converted)
        return Err{converted.error()};
    if (auto parsed = CubeLUT::fromData(converted->cube); !parsed)
        return Err{parsed.error()};
    const QString name = sanitize(info.completeBaseName());
    // The settings are kept beside the cube, so the look can also be rendered through the develop
    // engine and not only as a table.
    auto added = addLook(name, name + QLatin1Char('-') + shortUuid() + QStringLiteral(".cube"), converted->cube,
                         kLUTSourceXMP, converted->settings);
    if (!added)
        return Err{added.error()};
    return {};
}

Result<TrovaraLUT, LUTLibraryError> LUTManager::createCustomLUT(const QString &name,
                                                                  const TrovaraCustomLUTSettings &settings)
{
    // A blank name becomes "Custom LUT". The file name is built from a fixed prefix and an id, so
    // it does not depend on what the user typed.
    const QString recordName = sanitize(name.trimmed().isEmpty() ? QStringLiteral("Custom LUT") : name);
    auto cube = LightroomXMPConverter::makeCube(kLookDimension, settings);
    if (!cube)
        return Err{cube.error()};
    if (auto parsed = CubeLUT::fromData(*cube); !parsed)
        return Err{parsed.error()};
    return addLook(recordName, QStringLiteral("Custom-") + shortUuid() + QStringLiteral(".cube"), *cube,
                   kLUTSourceCustom, settings);
}

// ---- Changing the choice

void LUTManager::deleteLUT(const TrovaraLUT &lut)
{
    // A stored path may point anywhere; only files of the library itself are ever removed.
    if (AppPaths::isInside(lut.path, directory()))
        QFile::remove(lut.path);
    // The record goes even when its file lies outside the library and was therefore left on disk.
    m_luts.removeIf([&](const TrovaraLUT &other) { return other.id == lut.id; });
    if (m_activeLUTID == lut.id) {
        // The choice passes to the first remaining look. With none left the id is cleared and both
        // switches go off; deleting a look that is not active leaves the choice and switches
        // alone.
        m_activeLUTID = m_luts.isEmpty() ? std::nullopt : std::optional<QUuid>(m_luts.first().id);
        m_isEnabled = m_activeLUTID.has_value();
        m_isEnabledForGoogleDrive = m_isEnabledForGoogleDrive && m_activeLUTID.has_value();
    }
    save();
    m_changes.mark();
}

void LUTManager::setActive(const std::optional<QUuid> &id)
{
    // The id is taken without a lookup, and the switches are not changed. An unknown id or nullopt
    // simply makes activeRecord() return null.
    m_activeLUTID = id;
    save();
    m_changes.mark();
}

void LUTManager::setEnabled(bool on)
{
    // Turning on takes effect only when the active look's file exists. Otherwise the switch ends
    // up off without an error, so callers should read isEnabled() afterwards.
    m_isEnabled = on && hasSelectedLUT();
    save();
    m_changes.mark();
}

void LUTManager::setEnabledForGoogleDrive(bool on)
{
    m_isEnabledForGoogleDrive = on && hasSelectedLUT();
    save();
    m_changes.mark();
}

// ---- What callers take

bool LUTManager::hasSelectedLUT() const
{
    // Looks at the disk on each call, so it turns false when the file is removed while the program
    // runs.
    const TrovaraLUT *active = activeRecord();
    return active && QFileInfo::exists(active->path);
}

std::optional<QUrl> LUTManager::activeURL() const
{
    // Only the switch and the record count here; whether the file still exists is not checked.
    const TrovaraLUT *active = m_isEnabled ? activeRecord() : nullptr;
    return active ? std::optional<QUrl>(QUrl::fromLocalFile(active->path)) : std::nullopt;
}

std::optional<QByteArray> LUTManager::activeData() const
{
    // Nullopt covers three cases: the switch is off, no record matches, or the file cannot be
    // read.
    const TrovaraLUT *active = m_isEnabled ? activeRecord() : nullptr;
    return active ? readFile(active->path) : std::nullopt;
}

std::optional<QByteArray> LUTManager::activeGoogleDriveData() const
{
    // Depends on the Drive switch alone, so Drive copies can be graded while the main switch is
    // off, and the other way round.
    const TrovaraLUT *active = m_isEnabledForGoogleDrive ? activeRecord() : nullptr;
    return active ? readFile(active->path) : std::nullopt;
}

std::optional<TrovaraCustomLUTSettings> LUTManager::activeDevelopSettings() const
{
    const TrovaraLUT *active = m_isEnabled ? activeRecord() : nullptr;
    return active ? active->customSettings : std::nullopt;
}

std::optional<TrovaraCustomLUTSettings> LUTManager::activeGoogleDriveDevelopSettings() const
{
    const TrovaraLUT *active = m_isEnabledForGoogleDrive ? activeRecord() : nullptr;
    return active ? active->customSettings : std::nullopt;
}

std::optional<QByteArray> LUTManager::data(const QUuid &id) const
{
    // Works for any look in the library, active or not, and ignores both switches.
    const TrovaraLUT *lut = record(id);
    return lut ? readFile(lut->path) : std::nullopt;
}

std::optional<QString> LUTManager::activeLUTName() const
{
    const TrovaraLUT *active = m_isEnabled ? activeRecord() : nullptr;
    return active ? std::optional<QString>(active->name) : std::nullopt;
}

// ---- Previews

void LUTManager::previewDevelop(const TrovaraCustomLUTSettings &settings, const QUrl &sourceURL, int maxDimension,
                                PreviewCompletion completion) const
{
    // The task captures copies and not the manager, so it touches no state of the library and
    // later changes to it do not affect a running preview.
    QThreadPool::globalInstance()->start(
        [settings, path = localPath(sourceURL), maxDimension, completion = std::move(completion)] {
            auto [thumbnail, failure] = previewThumbnail(path, std::clamp(maxDimension, 320, 1400));
            if (!thumbnail)
                return finish(completion, std::nullopt, std::nullopt, failure);
            // The settings are rendered directly, without baking a cube first, so no lattice
            // limits the result.
            auto graded = TrovaraDevelopEngine::shared().render(*thumbnail, settings);
            if (!graded)
                return finish(completion, thumbnail, std::nullopt, QStringLiteral("Develop preview gagal dirender."));
            finish(completion, thumbnail, graded, std::nullopt);
        },
        kInteractivePriority);
}

void LUTManager::previewImages(const TrovaraLUT &lut, const QUrl &sourceURL, int maxDimension,
                               PreviewCompletion completion) const
{
    QThreadPool::globalInstance()->start(
        [cubePath = lut.path, path = localPath(sourceURL), maxDimension, completion = std::move(completion)] {
            // Reading inside the task keeps file access off the calling thread. If the look is
            // deleted before the task starts, the preview ends with this error.
            const auto cube = readFile(cubePath);
            if (!cube)
                return finish(completion, std::nullopt, std::nullopt, QStringLiteral("File LUT tidak dapat dibaca."));
            renderPreview(path, *cube, maxDimension, completion);
        },
        kInitiatedPriority);
}

void LUTManager::previewCustom(const TrovaraCustomLUTSettings &settings, const QUrl &sourceURL, int maxDimension,
                               int dimension, PreviewCompletion completion) const
{
    QThreadPool::globalInstance()->start(
        [settings, path = localPath(sourceURL), maxDimension, dimension, completion = std::move(completion)] {
            // At most 24 points per axis, 13,824 in all, keep baking quick while the saved look
            // uses 32. The clamped range lies within makeCube()'s limits, so a request for 2
            // points is baked with 8 and does not fail on its size.
            auto cube = LightroomXMPConverter::makeCube(std::clamp(dimension, 8, 24), settings);
            if (!cube)
                return finish(completion, std::nullopt, std::nullopt, errorDescription(cube.error()));
            renderPreview(path, *cube, maxDimension, completion);
        },
        kInitiatedPriority);
}

} // namespace trovara
