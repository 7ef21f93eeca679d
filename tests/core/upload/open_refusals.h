#pragma once

#include <QString>

namespace trovara::test {

// While it lives, opening one path fails with EACCES, as a file of mode 000 does for a user without
// root's override (the tests run as root, which reads such a file anyway). Other paths open as
// usual. The file is told by the path it is opened with.
class OpenRefusals
{
public:
    explicit OpenRefusals(const QString &path);
    ~OpenRefusals();
    OpenRefusals(const OpenRefusals &) = delete;
    OpenRefusals &operator=(const OpenRefusals &) = delete;

    // The opens refused so far.
    static int refusals();
};

} // namespace trovara::test
