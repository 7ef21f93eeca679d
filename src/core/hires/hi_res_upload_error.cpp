/*
 * Turns a hi-res failure into the text of the request's message, either a fixed Indonesian
 * sentence for its kind or the text the failure carries.
 */
#include "core/hires/hi_res_upload_error.h"

namespace trovara {

QString HiResUploadError::errorDescription() const
{
    // The switch has no default, so a compiler can warn when a new kind lacks a text; the return
    // after it is reached only by a value outside the enumeration.
    switch (kind) {
    case Kind::http:
        // Status 404 with message "x" gives "Lumora HTTP 404: x"; the upload case differs only in
        // its prefix, which tells the two requests apart.
        return QStringLiteral("Lumora HTTP ") + QString::number(status) + QStringLiteral(": ") + message;
    case Kind::uploadFailed:
        return QStringLiteral("Upload Hi-Res HTTP ") + QString::number(status) + QStringLiteral(": ") + message;
    case Kind::notLoggedIn:
        return QStringLiteral("Login Lumora diperlukan sebelum mengirim Hi-Res.");
    case Kind::invalidContentID:
        return QStringLiteral("Content ID Lumora tidak valid.");
    case Kind::originalNotFound:
        return QStringLiteral("File original untuk permintaan Hi-Res belum ditemukan.");
    case Kind::unsupportedFile:
        return QStringLiteral("File Hi-Res harus berupa JPG/JPEG/PNG asli.");
    case Kind::unreadableImage:
        return QStringLiteral("Foto original tidak dapat dibaca.");
    case Kind::missingDimensions:
        return QStringLiteral("Ukuran pixel foto original tidak dapat dibaca.");
    case Kind::invalidResendResponse:
        return QStringLiteral("Lumora tidak mengembalikan resend_link yang valid.");
    case Kind::expiredUploadLink:
        return QStringLiteral("Link upload Hi-Res sudah kedaluwarsa. Minta resend_link baru lalu ulangi.");
    case Kind::lutProcessingFailed:
        return QStringLiteral("LUT Hi-Res tidak dapat diterapkan ke foto original.");
    case Kind::transport:
    case Kind::other:
        return message;
    }
    return message;
}

} // namespace trovara
