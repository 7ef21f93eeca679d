#pragma once

namespace trovara {

// Starts the program: application object, start-up, event loop, orderly shutdown.
int runTrovara(int argc, char **argv);

} // namespace trovara
