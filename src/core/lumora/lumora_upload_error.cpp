/*
 * Gives an upload failure its Indonesian text. The kind alone picks the text, and the other fields
 * are read just for the kinds whose factories fill them. Kinds whose message was worded elsewhere
 * hand it back unchanged.
 */
#include "core/lumora/lumora_upload_error.h"

namespace trovara {

QString LumoraUploadError::errorDescription() const
{
    // There is no default label, so a compiler that warns of unhandled enumerators can point at a
    // new kind that has no text yet.
    switch (kind) {
    case Kind::http:
        // Status 422 with message "x" gives "Lumora HTTP 422: x".
        return QStringLiteral("Lumora HTTP ") + QString::number(status) + QStringLiteral(": ") + message;
    case Kind::invalidResponse:
        return QStringLiteral("Respons Lumora tidak valid: ") + message;
    case Kind::videoIdentityMismatch:
        return QStringLiteral("Identitas member Lumora tidak cocok. Session=") + expected + QStringLiteral(", video=")
               + actual
               + QStringLiteral(". Upload video dihentikan agar tidak membuat video pada akun yang salah.");
    case Kind::network:
        return QStringLiteral("Koneksi Lumora gagal: ") + message;
    case Kind::invalidFile:
        return QStringLiteral("File foto tidak valid.");
    case Kind::imageReadFailed:
        return QStringLiteral("Foto tidak dapat dibaca atau dikonversi ke JPEG.");
    case Kind::missingLocation:
        return QStringLiteral("Canopy yang dipilih tidak memiliki lokasi yang valid.");
    case Kind::missingCurrency:
        return QStringLiteral("Currency ID Lumora tidak ditemukan dari session, fee response, maupun self-account. "
                              "Upload dihentikan agar tidak memakai currency ID tebakan.");
    case Kind::missingUploadURL:
        return QStringLiteral("Lumora tidak memberikan upload URL.");
    case Kind::missingUploadKey:
        return QStringLiteral("Lumora tidak memberikan upload key.");
    case Kind::transport:
    case Kind::other:
    case Kind::unsettledRegistration:
        return message;
    case Kind::cancelled:
        return QStringLiteral("Upload dibatalkan.");
    case Kind::sessionRejected:
        return QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.");
    }
    // Reached just by a value outside the enumerators, since each of them returns above.
    return {};
}

} // namespace trovara
