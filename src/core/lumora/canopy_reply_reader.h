#pragma once

#include "core/lumora/canopy.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace trovara {

// Turns a Canopy search reply into Canopy records. The reply has no fixed shape: the list sits
// under one of several envelopes and every field may come under one of several keys, in snake or
// camel case, at the top of an entry or in a nested object. Stateless.
class CanopyReplyReader
{
public:
    CanopyReplyReader() = delete;

    // The Canopies of a parsed reply, in reply order, without repeated id and name.
    static QList<Canopy> canopies(const QJsonValue &reply);
    // One entry, or none when it has no usable id or name. Dates are shown in `zone` (the
    // system's by default).
    static std::optional<Canopy> makeTree(const QJsonObject &entry);
    static std::optional<Canopy> makeTree(const QJsonObject &entry, const QTimeZone &zone);

    // The total count the reply states, searched down to 5 levels.
    static std::optional<qint64> total(const QJsonValue &reply, int depth = 0);

    // The first key whose value is a non-empty string (as it stands) or a number (its text).
    static std::optional<QString> firstString(const QJsonObject &object, const QStringList &keys);
    // A start date as shown: Unix seconds and ISO 8601 date-times become an id_ID medium date in
    // the local time zone; anything else is returned unchanged.
    static QString formatEventDate(const QString &text);
    static QString formatEventDate(const QString &text, const QTimeZone &zone);
};

} // namespace trovara
