// The marketplace's analytics pages behind the dashboard's figures.
#include "fuzz_target.h"

#include "core/lumora/lumora_found_by.h"

#include <QTimeZone>

using namespace trovara;

TROVARA_FUZZ_TARGET(dashboard_statistics)
{
    const QDateTime day(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
    LumoraAnalytics::parseLumoraAnalytics(input, day, day.addDays(1));
    LumoraAnalytics::parseLumoraAnalytics(input, QDateTime(), QDateTime());
}
