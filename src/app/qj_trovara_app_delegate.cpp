/*
 * Owns the coordinator through a pointer that stays null until launch, so a repeated launch call
 * or a termination without a launch does nothing.
 */
#include "app/qj_trovara_app_delegate.h"

#include "app/qj_trovara_app_coordinator.h"

namespace trovara {

QJTrovaraAppDelegate::QJTrovaraAppDelegate(QObject *parent)
    : QObject(parent)
{
}

// Defined here because unique_ptr needs the coordinator's complete type to delete it.
QJTrovaraAppDelegate::~QJTrovaraAppDelegate() = default;

void QJTrovaraAppDelegate::applicationDidFinishLaunching()
{
    if (m_coordinator)
        return;
    m_coordinator = std::make_unique<QJTrovaraAppCoordinator>();
    m_coordinator->start();
}

void QJTrovaraAppDelegate::applicationWillTerminate()
{
    if (m_coordinator)
        m_coordinator->shutdownForApplicationTermination();
}

} // namespace trovara
