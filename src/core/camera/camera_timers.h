#pragma once

#include "core/common/cancellation_token.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace trovara::CameraTimers {

// Timers of the camera components run on the process clock, so tests move time by hand. Each
// returns the token that stops it; nothing runs once `context` is gone or the token is cancelled.

// Runs `action` once, `delay` from now.
CancellationToken after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action);
// Runs `action` every `interval`, the first time one interval from now.
CancellationToken every(std::chrono::milliseconds interval, QObject *context, std::function<void()> action);

} // namespace trovara::CameraTimers
