#pragma once

namespace trovara {

// The process entry: application object, delegate, event loop, orderly shutdown.
class QJTrovaraApp
{
public:
    static int main(int argc, char **argv);
};

} // namespace trovara
