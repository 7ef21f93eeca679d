#pragma once

#include "core/common/raw_enum.h"

#include <QString>

namespace trovara {

// The transport the tether service is asked to prefer; stored and published only.
enum class CameraConnectionMode { automatic, ptp, mtp };

template<>
struct RawEnum<CameraConnectionMode>
{
    static constexpr std::array<std::pair<CameraConnectionMode, const char *>, 3> cases{{
        {CameraConnectionMode::automatic, "automatic"},
        {CameraConnectionMode::ptp, "ptp"},
        {CameraConnectionMode::mtp, "mtp"},
    }};
};

inline QString title(CameraConnectionMode mode)
{
    switch (mode) {
    case CameraConnectionMode::automatic: return QStringLiteral("Otomatis");
    case CameraConnectionMode::ptp: return QStringLiteral("PTP");
    case CameraConnectionMode::mtp: return QStringLiteral("MTP");
    }
    return {};
}

} // namespace trovara
