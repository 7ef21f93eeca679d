#pragma once

#include <QPointer>
#include <QWidget>

namespace trovara {

class BIBAnalyzerStore;
class RunnerAdminConsoleOverlay;

// The bib search screen.
class BIBAnalyzerView : public QWidget
{
    Q_OBJECT
public:
    explicit BIBAnalyzerView(BIBAnalyzerStore *bibAnalyzerStore, QWidget *parent = nullptr);

    // "Kelola Event & Pesanan": the runner admin console over the screen.
    void showRunnerAdmin();
    RunnerAdminConsoleOverlay *runnerAdmin() const;

private:
    QPointer<RunnerAdminConsoleOverlay> m_runnerAdmin;
};

} // namespace trovara
