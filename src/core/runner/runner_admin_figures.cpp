/*
 * Turns portal records into console text and yes/no answers, as stateless functions that depend
 * only on their arguments. Money and tokens are formatted for reading, while order filters are
 * mapped between enum, stored text and label. The role checks combine the account's role, the
 * event role carried by the record and, for order actions, the payment status. All text
 * comparisons are exact and case-sensitive.
 */
#include "core/runner/runner_admin_figures.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace trovara {

// Adding 0.0 turns a negative zero into plain zero: -0.4 rounds to -0.0, which could otherwise be
// printed with a minus sign.
QString formatRunnerIDR(double amount)
{
    if (!std::isfinite(amount))
        return QStringLiteral("Rp —");
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const double whole = std::nearbyint(amount) + 0.0;
    static const QLocale indonesian(QLocale::Indonesian, QLocale::Indonesia);
    return indonesian.toCurrencyString(whole, QStringLiteral("Rp"), 0);
}

QString groupedPublishToken(const QString &token)
{
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, token);
    qsizetype start = 0;
    int index = 0;
    // The dash goes in before the fifth, ninth and later clusters, so "abcdefgh" becomes
    // "abcd-efgh" and no dash trails.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (index > 0 && index % 4 == 0)
            out.append(QLatin1Char('-'));
        out.append(token.mid(start, end - start));
        start = end;
        ++index;
    }
    return out;
}

namespace RunnerAdminOrderFilters {

QList<RunnerAdminOrderFilter> all()
{
    return {RunnerAdminOrderFilter::waiting, RunnerAdminOrderFilter::paid, RunnerAdminOrderFilter::refunded,
            RunnerAdminOrderFilter::all};
}

QString rawValue(RunnerAdminOrderFilter filter)
{
    switch (filter) {
    case RunnerAdminOrderFilter::waiting: return QStringLiteral("pending_payment");
    case RunnerAdminOrderFilter::paid: return QStringLiteral("paid");
    case RunnerAdminOrderFilter::refunded: return QStringLiteral("refunded");
    case RunnerAdminOrderFilter::all: return QStringLiteral("all");
    }
    return {};
}

QString label(RunnerAdminOrderFilter filter)
{
    switch (filter) {
    case RunnerAdminOrderFilter::waiting: return QStringLiteral("Menunggu");
    case RunnerAdminOrderFilter::paid: return QStringLiteral("Lunas");
    case RunnerAdminOrderFilter::refunded: return QStringLiteral("Refund");
    case RunnerAdminOrderFilter::all: return QStringLiteral("Semua");
    }
    return {};
}

std::optional<RunnerAdminOrderFilter> fromRawValue(const QString &raw)
{
    // Searching through rawValue keeps both directions in step, but a new filter is found only
    // once all() lists it.
    for (const RunnerAdminOrderFilter filter : all()) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

} // namespace RunnerAdminOrderFilters

namespace RunnerAdminRoles {

bool isCreator(const QString &adminRole)
{
    return adminRole == QLatin1String("Super Admin") || adminRole == QLatin1String("Event Admin")
        || adminRole == QLatin1String("Photographer");
}

bool managesEvent(const RunnerAdminNativeEvent &event)
{
    return event.eventRole == QStringLiteral("Event Admin");
}

bool canMarkPaid(const RunnerAdminNativeOrder &order, const QString &adminRole)
{
    // A missing event role becomes empty text and matches neither allowed role. Both roles must
    // pass: a Photographer whose event role is Finance may mark a pending order paid.
    const QString eventRole = order.eventRole.value_or(QString());
    return order.status == QLatin1String("pending_payment")
        && (adminRole == QLatin1String("Photographer") || adminRole == QLatin1String("Event Admin")
            || adminRole == QLatin1String("Finance"))
        && (eventRole == QLatin1String("Event Admin") || eventRole == QLatin1String("Finance"));
}

bool canRefund(const RunnerAdminNativeOrder &order, const QString &adminRole)
{
    // An absent event role compares unequal to the text, so it refuses the refund.
    return order.status == QLatin1String("paid") && adminRole == QLatin1String("Finance")
        && order.eventRole == QStringLiteral("Finance");
}

} // namespace RunnerAdminRoles

QString orderStatusBadgeText(const QString &status)
{
    QString text = status;
    return text.replace(QLatin1Char('_'), QLatin1Char(' ')).toUpper();
}

} // namespace trovara
