#include "core/lumora/sent_registration.h"

#include "core/common/json_util.h"

namespace trovara {

QJsonObject SentRegistration::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("mediaKind"), rawValue(mediaKind))
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("size"), size)
        .set(QStringLiteral("uploadKey"), uploadKey)
        .set(QStringLiteral("sentAt"), sentAt)
        .object();
}

std::optional<SentRegistration> SentRegistration::fromJson(const QJsonObject &object)
{
    json::ObjectReader r(object);
    SentRegistration out;
    const auto kind = fromRawValue<QJMediaKind>(r.string(QStringLiteral("mediaKind")));
    out.title = r.string(QStringLiteral("title"));
    out.size = r.integer(QStringLiteral("size"));
    out.uploadKey = r.string(QStringLiteral("uploadKey"));
    out.sentAt = r.date(QStringLiteral("sentAt"));
    if (!r.ok() || !kind)
        return std::nullopt;
    out.mediaKind = *kind;
    return out;
}

} // namespace trovara
