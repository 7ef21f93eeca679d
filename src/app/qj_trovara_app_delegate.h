#pragma once

#include <QObject>

#include <memory>

namespace trovara {

class QJTrovaraAppCoordinator;

// Creates the coordinator once the event loop runs and shuts it down when the program ends.
class QJTrovaraAppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit QJTrovaraAppDelegate(QObject *parent = nullptr);
    ~QJTrovaraAppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    QJTrovaraAppCoordinator *coordinator() const { return m_coordinator.get(); }

private:
    std::unique_ptr<QJTrovaraAppCoordinator> m_coordinator;
};

} // namespace trovara
