#pragma once

#include "core/runner/runner_admin_records.h"

#include "gui/runner_admin/runner_admin_parts.h"

#include <functional>

class QLabel;

namespace trovara {

class TrovaraButton;

// One portal order: its id and payment status, event and buyer, figures, times exactly as the
// portal sent them, and the mark-paid or refund button the account may use.
class RunnerAdminNativeOrderCard : public RunnerAdminMaterialCard
{
    Q_OBJECT
public:
    RunnerAdminNativeOrderCard(RunnerAdminNativeOrder order, bool canMarkPaid, bool canRefund, std::function<void()> onMarkPaid,
                               std::function<void()> onRefund, QWidget *parent = nullptr);

    const RunnerAdminNativeOrder &order() const { return m_order; }
    RunnerAdminBadge *statusBadge() const { return m_badge; }
    QLabel *eventLine() const { return m_eventLine; }
    QString figuresText() const;
    QString timesText() const;
    // Null when the account may not use it.
    TrovaraButton *markPaidButton() const { return m_markPaid; }
    TrovaraButton *refundButton() const { return m_refund; }

    // "Event /slug • buyer • contact", with stand-ins only for absent values.
    static QString eventLineText(const RunnerAdminNativeOrder &order);

private:
    RunnerAdminNativeOrder m_order;
    RunnerAdminBadge *m_badge = nullptr;
    QLabel *m_eventLine = nullptr;
    QList<QLabel *> m_figures;
    QList<QLabel *> m_times;
    TrovaraButton *m_markPaid = nullptr;
    TrovaraButton *m_refund = nullptr;
};

} // namespace trovara
