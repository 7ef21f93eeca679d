#pragma once

#include "core/runner/runner_admin_records.h"
#include "gui/runner_admin/runner_admin_sheet.h"

#include <optional>

class QLabel;

namespace trovara {

class TrovaraButton;
class TrovaraSymbolView;

// Confirms marking one order paid, or recording its refund; runs the change and closes when it
// succeeds, else shows the failure and stays open for another try.
class RunnerAdminOrderActionSheet : public RunnerAdminSheet
{
    Q_OBJECT
public:
    RunnerAdminOrderActionSheet(RunnerAdminNativeOrder order, bool refund, Operation onConfirm, QWidget *parent = nullptr);

    bool isSaving() const { return isBusy(); }
    QCoro::Task<> confirm();

    QLabel *titleLabel() const { return m_title; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *errorLabel() const { return m_error; }
    TrovaraSymbolView *symbolView() const { return m_symbol; }
    TrovaraButton *confirmButton() const { return m_confirm; }
    TrovaraButton *cancelButton() const { return m_cancel; }

    // The order's slug, photo count and total ("jakarta-10k • 3 foto • Rp45.000").
    static QString summary(const RunnerAdminNativeOrder &order);

private:
    void refresh() override;

    RunnerAdminNativeOrder m_order;
    bool m_refund;
    Operation m_onConfirm;

    TrovaraSymbolView *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_error = nullptr;
    TrovaraButton *m_confirm = nullptr;
    TrovaraButton *m_cancel = nullptr;
};

} // namespace trovara
