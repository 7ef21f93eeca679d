/*
 * Turns Drive failures into the Indonesian text the photographer reads. The factories tag a
 * DriveFailure with its origin and fix its text on the spot, while a GoogleDriveError keeps its
 * parts and words them when asked. description() joins the two ways, so one call serves every
 * origin.
 */
#include "core/drive/google_drive_error.h"

#include "core/session/keychain_service.h"

namespace trovara {

QString GoogleDriveError::errorDescription() const
{
    switch (m_kind) {
    case Kind::message:
        return m_text;
    case Kind::httpStatus:
        // The status goes in first: being digits, it cannot bring in a new marker, so a "%1"
        // inside the detail text is left as it stands.
        return QStringLiteral("Google API HTTP %1: %2").arg(m_code).arg(m_text);
    case Kind::socketFailure:
        return QStringLiteral("Tidak dapat membuka callback login lokal: ") + m_text;
    case Kind::timeout:
        return QStringLiteral("Waktu login Google habis. Silakan coba kembali.");
    }
    return m_text;
}

DriveFailure DriveFailure::transport(HttpFailure failure)
{
    DriveFailure out;
    out.m_origin = Origin::transport;
    out.m_transport = failure;
    // The photographer reads these inside the Drive texts, so they are worded as an Indonesian
    // system would word its own network errors.
    switch (failure) {
    case HttpFailure::TimedOut:
        out.m_text = QStringLiteral("Waktu permintaan habis.");
        break;
    case HttpFailure::Cancelled:
        out.m_text = QStringLiteral("Dibatalkan.");
        break;
    case HttpFailure::CannotConnect:
        out.m_text = QStringLiteral("Tidak dapat terhubung ke server.");
        break;
    case HttpFailure::ConnectionLost:
        out.m_text = QStringLiteral("Koneksi jaringan terputus.");
        break;
    case HttpFailure::HostNotFound:
        out.m_text = QStringLiteral("Server dengan nama host tersebut tidak ditemukan.");
        break;
    case HttpFailure::SecureConnectionFailed:
        out.m_text = QStringLiteral("Terjadi galat SSL dan koneksi aman ke server tidak dapat dibuat.");
        break;
    case HttpFailure::BodyTooLarge:
        out.m_text = QStringLiteral("Ukuran respons server melebihi batas.");
        break;
    // Even None gets the fallback text, so a failure built from it is not shown blank.
    case HttpFailure::None:
    case HttpFailure::Other:
        out.m_text = QStringLiteral("Terjadi galat jaringan yang tidak dikenal.");
        break;
    }
    return out;
}

DriveFailure DriveFailure::decoding(const QString &what)
{
    DriveFailure out;
    out.m_origin = Origin::decoding;
    out.m_text = QStringLiteral("Respons Google tidak dapat dibaca (%1).").arg(what);
    return out;
}

DriveFailure DriveFailure::keychain(const KeychainError &error)
{
    DriveFailure out;
    out.m_origin = Origin::keychain;
    // Only the text is kept, not the error, so the header can do with a forward declaration of
    // KeychainError.
    out.m_text = error.description();
    return out;
}

DriveFailure DriveFailure::file(const QString &description)
{
    DriveFailure out;
    out.m_origin = Origin::file;
    out.m_text = description;
    return out;
}

QString DriveFailure::description() const
{
    // A Drive error leaves m_text empty, as its words live in m_drive; reading m_text for it would
    // give a blank message.
    return m_origin == Origin::drive ? m_drive.errorDescription() : m_text;
}

} // namespace trovara
