#pragma once

#include "core/common/result.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_lut.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include "core/common/change_coalescer.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace trovara {

class UserDefaults;

// The LUT library: the photographer's looks as .cube files under "Trovara/LUTs", the active look and
// its switches for marketplace uploads and Google Drive copies. Lives on the GUI thread; `changed()`
// follows changes of the library, the active look or a switch, once per event-loop turn.
class LUTManager : public QObject
{
    Q_OBJECT
public:
    static LUTManager &shared();

    // The program uses shared(); a separate instance over its own defaults is for tools and tests.
    explicit LUTManager(UserDefaults &defaults, QObject *parent = nullptr);


    const QList<TrovaraLUT> &luts() const { return m_luts; }
    std::optional<QUuid> activeLUTID() const { return m_activeLUTID; }
    bool isEnabled() const { return m_isEnabled; }
    bool isEnabledForGoogleDrive() const { return m_isEnabledForGoogleDrive; }

    // Each adds a record, makes it active and saves; nothing changes when they fail.
    Result<void, LUTLibraryError> importCube(const QUrl &url);
    Result<void, LUTLibraryError> importXMP(const QUrl &url);
    Result<TrovaraLUT, LUTLibraryError> createCustomLUT(const QString &name, const TrovaraCustomLUTSettings &settings);

    // Removes the look's file (only ever inside the library folder) and its records.
    void deleteLUT(const TrovaraLUT &lut);
    void setActive(const std::optional<QUuid> &id);
    void setEnabled(bool on);
    void setEnabledForGoogleDrive(bool on);

    bool hasSelectedLUT() const;
    std::optional<QUrl> activeURL() const;
    std::optional<QByteArray> activeData() const;
    std::optional<QByteArray> activeGoogleDriveData() const;
    std::optional<TrovaraCustomLUTSettings> activeDevelopSettings() const;
    std::optional<TrovaraCustomLUTSettings> activeGoogleDriveDevelopSettings() const;
    std::optional<QByteArray> data(const QUuid &id) const;
    std::optional<QString> activeLUTName() const;

    // Previews: (ungraded thumbnail, graded thumbnail, error text), delivered exactly once on the
    // GUI thread. The work runs on the thread pool; earlier requests are neither kept nor cancelled.
    using PreviewCompletion =
        std::function<void(std::optional<QImage> thumbnail, std::optional<QImage> graded, std::optional<QString> error)>;
    void previewDevelop(const TrovaraCustomLUTSettings &settings, const QUrl &sourceURL, int maxDimension,
                        PreviewCompletion completion) const;
    void previewImages(const TrovaraLUT &lut, const QUrl &sourceURL, int maxDimension,
                       PreviewCompletion completion) const;
    void previewCustom(const TrovaraCustomLUTSettings &settings, const QUrl &sourceURL, int maxDimension,
                       int dimension, PreviewCompletion completion) const;

    // The library folder, created on use.
    static QString directory();
    // Where that folder is, without making it.
    static QString directoryPath();

Q_SIGNALS:
    void changed();

private:
    void load();
    void save();
    const TrovaraLUT *activeRecord() const;
    const TrovaraLUT *record(const QUuid &id) const;
    Result<TrovaraLUT, LUTLibraryError> addLook(const QString &name, const QString &fileName, const QByteArray &cube,
                                                  const QString &source,
                                                  const std::optional<TrovaraCustomLUTSettings> &settings);

    UserDefaults &m_defaults;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
    QList<TrovaraLUT> m_luts;
    std::optional<QUuid> m_activeLUTID;
    bool m_isEnabled = false;
    bool m_isEnabledForGoogleDrive = false;
};

} // namespace trovara
