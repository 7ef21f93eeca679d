/*
 * Describes one sheet as a plain value: a kind plus just the data that this kind needs. The
 * factory functions fill in the matching fields, and the identity text is derived from them, which
 * in turn decides equality.
 */
#pragma once

#include "core/runner/runner_admin_records.h"

#include <QString>

#include <optional>

namespace trovara {

// Which sub-sheet the admin console shows over itself. Routes are told apart by their identity
// text: a new route with another identity replaces the sheet on screen.
struct RunnerAdminNativeRoute
{
    enum class Kind {
        settings,
        qr,
        token,
        deleteEvent,
        orderAction,
        faceIndexer,
    };

    Kind kind = Kind::faceIndexer;
    // Set by the settings, qr and deletion factories. The identity text reads it without a check
    // for these kinds, so a route built by hand must fill it too; the same holds for the order of
    // an orderAction.
    std::optional<RunnerAdminNativeEvent> event;
    std::optional<RunnerAdminNativeOrder> order;
    QString title;
    QString token;
    bool purgeHistory = false;
    bool refund = false;

    static RunnerAdminNativeRoute settings(const RunnerAdminNativeEvent &event) { return {Kind::settings, event, {}, {}, {}, false, false}; }
    static RunnerAdminNativeRoute qr(const RunnerAdminNativeEvent &event) { return {Kind::qr, event, {}, {}, {}, false, false}; }
    static RunnerAdminNativeRoute publishToken(const QString &title, const QString &token)
    {
        return {Kind::token, {}, {}, title, token, false, false};
    }
    static RunnerAdminNativeRoute deletion(const RunnerAdminNativeEvent &event, bool purgeHistory)
    {
        return {Kind::deleteEvent, event, {}, {}, {}, purgeHistory, false};
    }
    static RunnerAdminNativeRoute orderAction(const RunnerAdminNativeOrder &order, bool refund)
    {
        return {Kind::orderAction, {}, order, {}, {}, false, refund};
    }
    static RunnerAdminNativeRoute faceIndexer() { return {}; }

    QString id() const
    {
        // The two flags share one suffix: deleting lari with its history gives delete-lari-true,
        // without it delete-lari-false.
        const bool flagged = kind == Kind::deleteEvent ? purgeHistory : refund;
        const QString flag = flagged ? QStringLiteral("true") : QStringLiteral("false");
        switch (kind) {
        case Kind::settings: return QStringLiteral("settings-") + event->slug;
        case Kind::qr: return QStringLiteral("qr-") + event->slug;
        case Kind::token: return QStringLiteral("token-") + title + QLatin1Char('-') + token;
        case Kind::deleteEvent: return QStringLiteral("delete-") + event->slug + QLatin1Char('-') + flag;
        case Kind::orderAction: return QStringLiteral("order-") + order->orderID + QLatin1Char('-') + flag;
        case Kind::faceIndexer: return QStringLiteral("face-indexer");
        }
        return {};
    }

    // Two routes to the same event are equal even if its name or price differs, since only the
    // identity text is compared.
    bool operator==(const RunnerAdminNativeRoute &other) const { return id() == other.id(); }
};

} // namespace trovara
