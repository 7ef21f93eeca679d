#pragma once

#include "core/runner/runner_admin_records.h"

#include "gui/runner_admin/runner_admin_parts.h"

#include <functional>

class QLabel;

namespace trovara {

class TrovaraButton;

// One event of the portal: name, slug, status, price, discount, photos online, face search and
// date, with its actions. The management row shows only for the event's "Event Admin".
class RunnerAdminNativeEventCard : public RunnerAdminMaterialCard
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onOpenPublic;
        std::function<void()> onQR;
        std::function<void()> onEdit;
        std::function<void()> onRotate;
        std::function<void()> onDelete;
        std::function<void()> onDeleteAll;
    };

    RunnerAdminNativeEventCard(RunnerAdminNativeEvent event, Actions actions, QWidget *parent = nullptr);

    const RunnerAdminNativeEvent &event() const { return m_event; }
    RunnerAdminBadge *statusBadge() const { return m_badge; }
    // The figures row and the face/date row as shown.
    QString figuresText() const;
    QString faceAndDateText() const;
    // Its buttons by label ("QR / Link", "Hapus Event", ...); null when not shown.
    TrovaraButton *actionButton(const QString &label) const;

    // "Diskon 10% mulai 5 foto", or nothing without a threshold of at least 1.
    static QString discountText(const RunnerAdminNativeEvent &event);

private:
    RunnerAdminNativeEvent m_event;
    RunnerAdminBadge *m_badge = nullptr;
    QList<QLabel *> m_figures;
    QList<QLabel *> m_faceAndDate;
    QList<TrovaraButton *> m_buttons;
};

} // namespace trovara
