#pragma once

#include "core/lumora/media_options.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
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

// Lumora's clock as one of its replies stated it (the reply's Date), with when that reply came by
// our own monotonic clock: how long after it something left is ours to measure, what time it was
// then only Lumora's clock can say.
struct LumoraClockReading
{
    QDateTime date;
    std::chrono::milliseconds receivedAt{0};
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
    // Lumora's clock as its last reply before the registration stated it (the upload link's for a
    // photo, the list read just before for a video), and how many milliseconds after that reply
    // came the registration left, by our clock: its creation cannot be older than that time, and
    // anything Lumora made well after it was made after the registration left. None where the reply
    // named no date, and in a record stored before this was kept.
    std::optional<QDateTime> lumoraTime;
    qint64 sinceLumoraTimeMs = 0;

    QJsonObject toJson() const;
    static std::optional<SentRegistration> fromJson(const QJsonObject &object);
    bool operator==(const SentRegistration &) const = default;
};

// This program's other registrations of a title (whatever its case) whose creations its records
// do not hold yet: out, just answered, or of unknown outcome. A creation of that title may be
// theirs.
using OtherRegistrations = std::function<QList<SentRegistration>(const QString &title)>;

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
