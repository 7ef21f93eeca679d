#pragma once

#include "core/lumora/media_options.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

// The creation list as Lumora showed it just before a video's registration left: what it listed
// then, or made before then, is not what the registration made. Cameras repeat file names, so a
// video's title alone cannot say which creation is its own.
struct ListedBefore
{
    // Lumora's own clock then: its reply's date, or the newest creation time it listed if later.
    std::optional<QDateTime> at;
    // The listed creations of the registration's title, each by the first of its identifiers.
    QStringList sameTitle;
    // The list held nothing beyond what was read: a creation not in it came later.
    bool whole = false;

    QJsonObject toJson() const;
    static std::optional<ListedBefore> fromJson(const QJsonObject &object);
    bool operator==(const ListedBefore &) const = default;
};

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
    // Read for a video before its registration leaves; none for a photo (its size and storage key
    // tell it apart), for a list that could not be read, and in a record stored before this was kept.
    std::optional<ListedBefore> listedBefore;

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
