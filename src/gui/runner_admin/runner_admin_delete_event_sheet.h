#pragma once

#include "core/runner/runner_admin_records.h"
#include "gui/runner_admin/runner_admin_sheet.h"

#include <optional>

class QLabel;
class QLineEdit;

namespace trovara {

class TrovaraButton;

// Confirms the deletion of an event by its slug typed exactly, and in purge mode (order history
// too) the fixed phrase as well; then runs the deletion and closes on success.
class RunnerAdminDeleteEventSheet : public RunnerAdminSheet
{
    Q_OBJECT
public:
    using DeleteOperation = std::function<QCoro::Task<Result<void, RunnerAdminNativeAPIError>>(QString slug, bool purge)>;

    RunnerAdminDeleteEventSheet(RunnerAdminNativeEvent event, bool purgeHistory, DeleteOperation onDelete,
                                QWidget *parent = nullptr);

    bool isDeleting() const { return isBusy(); }
    QCoro::Task<> deleteEvent();

    QLineEdit *slugField() const { return m_slug; }
    // Null in plain mode.
    QLineEdit *phraseField() const { return m_phrase; }
    TrovaraButton *deleteButton() const { return m_delete; }
    TrovaraButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }

private:
    void refresh() override;

    RunnerAdminNativeEvent m_event;
    bool m_purgeHistory;
    DeleteOperation m_onDelete;

    QLineEdit *m_slug = nullptr;
    QLineEdit *m_phrase = nullptr;
    QLabel *m_error = nullptr;
    TrovaraButton *m_delete = nullptr;
    TrovaraButton *m_cancel = nullptr;
};

} // namespace trovara
