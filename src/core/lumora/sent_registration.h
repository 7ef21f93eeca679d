#pragma once

#include "core/lumora/media_options.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

// A registration that went out, with what tells its creation apart in the creation list. Kept
// while its outcome is unknown: the creation may exist although no reply said so.
struct SentRegistration
{
    QJMediaKind mediaKind = QJMediaKind::photo;
    // The creation's title: the prepared file's name.
    QString title;
    // The bytes registered (the JPEG, or the video's archive).
    qint64 size = 0;
    // The storage object's key as the upload link named it; empty for a video.
    QString uploadKey;
    QDateTime sentAt;

    QJsonObject toJson() const;
    static std::optional<SentRegistration> fromJson(const QJsonObject &object);
    bool operator==(const SentRegistration &) const = default;
};

// What an upload tells its caller about the registration of its file.
enum class RegistrationEvent {
    // The request is leaving: from now on the creation may exist.
    sent,
    // It went out and no reply says what became of it: the creation may exist.
    unsettled,
    // The creation list shows no creation of an earlier unsettled registration.
    notFound,
    // The request never left (no connection, no secure channel): nothing can have been made.
    notSent,
    // The creation list could not be read far enough to tell: the earlier registration stays
    // unsettled, and the file is not registered again on its own.
    undecided,
};

using RegistrationEventHandler = std::function<void(RegistrationEvent, const SentRegistration &)>;

// Asked as a registration is about to leave: it leaves once the task resolves true (the caller
// has stored it where a restart finds it), and not at all on false.
using RegistrationGate = std::function<QCoro::Task<bool>(SentRegistration)>;

} // namespace trovara
