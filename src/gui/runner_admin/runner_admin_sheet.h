#pragma once

#include "core/common/result.h"
#include "core/runner/runner_admin_native_api_error.h"

#include <QDialog>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

// A modal sheet of the admin console on the page background. Escape closes it like its cancel
// button; an operation it was given runs on, and is not cancelled, when it closes.
class RunnerAdminSheet : public QDialog
{
    Q_OBJECT
public:
    // A change on the portal that the sheet runs; its failure comes back to the sheet.
    using Operation = std::function<QCoro::Task<Result<void, RunnerAdminNativeAPIError>>()>;

    RunnerAdminSheet(QSize minimum, QSize ideal, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    const std::optional<QString> &errorText() const { return m_errorText; }

protected:
    // Runs a change: busy while it runs, closed when it succeeds, its failure's words kept
    // otherwise. `keepLastError` leaves the previous failure in view until this one ends.
    QCoro::Task<> runChange(Operation operation, bool keepLastError = false);
    void setErrorText(std::optional<QString> text);
    // Shows the state after it changed.
    virtual void refresh() = 0;

    void paintEvent(QPaintEvent *event) override;

private:
    bool m_busy = false;
    std::optional<QString> m_errorText;
};

} // namespace trovara
