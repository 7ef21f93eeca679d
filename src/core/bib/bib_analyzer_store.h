#pragma once

#include <QObject>

namespace trovara {

// The bib analysis store and its on-disk index. One instance. Main thread.
class BIBAnalyzerStore : public QObject
{
    Q_OBJECT
public:
    static BIBAnalyzerStore &shared();

    // Cancels the pending delayed save and writes the index at once.
    void flushPendingWrites();

Q_SIGNALS:
    void changed();

private:
    BIBAnalyzerStore() = default;
};

} // namespace trovara
