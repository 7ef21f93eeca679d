#pragma once

#include <QString>

#include <memory>

namespace trovara {

// Keeps the machine from going idle (screen blank, suspend) while it is held, through logind's
// idle inhibitor on the system bus. Where logind cannot be reached it holds nothing. Main thread.
class ProcessActivity
{
public:
    // Asks for the inhibitor without blocking; the lock is held from the reply until destruction.
    static std::unique_ptr<ProcessActivity> begin(const QString &reason);
    ~ProcessActivity();

    ProcessActivity(const ProcessActivity &) = delete;
    ProcessActivity &operator=(const ProcessActivity &) = delete;

    // Whether the inhibitor lock was granted (and not yet released).
    bool isHeld() const;

    struct State;

private:
    ProcessActivity() = default;
    std::shared_ptr<State> m_state;
};

} // namespace trovara
