#pragma once

#include "core/runner/runner_admin_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace trovara {

// What the admin console's cards and sheets show of the portal's records, as plain functions so
// the screens only lay them out.

// Rupiah text of an amount in whole rupiah, halves rounded to the even neighbour ("Rp15.000").
QString formatRunnerIDR(double amount);

// A publish token in groups of four characters joined by "-" (user-perceived characters).
QString groupedPublishToken(const QString &token);

// The order list's payment-status filter; the model keeps its raw value.
enum class RunnerAdminOrderFilter {
    waiting,
    paid,
    refunded,
    all,
};

namespace RunnerAdminOrderFilters {
QList<RunnerAdminOrderFilter> all();
QString rawValue(RunnerAdminOrderFilter filter);
// "Menunggu", "Lunas", "Refund", "Semua".
QString label(RunnerAdminOrderFilter filter);
// Exactly one of the four raw values; none for any other text.
std::optional<RunnerAdminOrderFilter> fromRawValue(const QString &raw);
} // namespace RunnerAdminOrderFilters

namespace RunnerAdminRoles {
// Who may create events: the create form is shown only for these.
bool isCreator(const QString &adminRole);
// The event's management row (settings, token rotation, deletion) needs this event role.
bool managesEvent(const RunnerAdminNativeEvent &event);
// The order card's two actions; never both.
bool canMarkPaid(const RunnerAdminNativeOrder &order, const QString &adminRole);
bool canRefund(const RunnerAdminNativeOrder &order, const QString &adminRole);
} // namespace RunnerAdminRoles

// "pending_payment" -> "PENDING PAYMENT".
QString orderStatusBadgeText(const QString &status);

} // namespace trovara
