#pragma once

class QObject;

namespace trovara {

// Turns SIGTERM and SIGINT into a quit of the event loop, delivered on the thread of `context`,
// so the orderly shutdown runs as after a normal quit. Installed once per process.
void installTerminationHandlers(QObject *context);

} // namespace trovara
