#pragma once

#include "core/common/http_client.h"
#include "core/common/result.h"

#include <QString>

#include <optional>

namespace trovara {

struct KeychainError;

// The Drive side's own failures, each with the text the photographer reads.
class GoogleDriveError
{
public:
    enum class Kind { message, httpStatus, socketFailure, timeout };

    GoogleDriveError() = default;
    static GoogleDriveError message(QString text) { return {Kind::message, 0, std::move(text)}; }
    static GoogleDriveError httpStatus(int code, QString detail) { return {Kind::httpStatus, code, std::move(detail)}; }
    static GoogleDriveError socketFailure(QString text) { return {Kind::socketFailure, 0, std::move(text)}; }
    static GoogleDriveError timeout() { return {Kind::timeout, 0, {}}; }

    Kind kind() const { return m_kind; }
    // The HTTP status of `httpStatus`; 0 otherwise.
    int code() const { return m_code; }
    // The message, the HTTP detail or the listener's text.
    const QString &text() const { return m_text; }

    QString errorDescription() const;

    bool operator==(const GoogleDriveError &) const = default;

private:
    GoogleDriveError(Kind kind, int code, QString text)
        : m_kind(kind)
        , m_code(code)
        , m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::message;
    int m_code = 0;
    QString m_text;
};

// Anything a Drive operation can end with: a Drive error, or a failure of the transport, of
// reading a reply, of the keyring or of the file system. Callers tell them apart where the
// photographer is told different things (an unreachable broker, a refused refresh).
class DriveFailure
{
public:
    enum class Origin { drive, transport, decoding, keychain, file };

    DriveFailure() = default;
    DriveFailure(GoogleDriveError error)
        : m_origin(Origin::drive)
        , m_drive(std::move(error))
    {
    }

    static DriveFailure transport(HttpFailure failure);
    // A reply that is not the JSON the call expects; `what` says what was wrong with it.
    static DriveFailure decoding(const QString &what);
    static DriveFailure keychain(const KeychainError &error);
    static DriveFailure file(const QString &description);

    Origin origin() const { return m_origin; }
    bool isDrive() const { return m_origin == Origin::drive; }
    const GoogleDriveError &driveError() const { return m_drive; }
    HttpFailure transportFailure() const { return m_transport; }

    // The text shown to the photographer, as the platform's localised description would read.
    QString description() const;

private:
    Origin m_origin = Origin::drive;
    GoogleDriveError m_drive;
    HttpFailure m_transport = HttpFailure::None;
    QString m_text;
};

template<typename T>
using DriveResult = Result<T, DriveFailure>;

} // namespace trovara
