/*
 * Builds the Indonesian text shown for a failure. For unauthorized and server the message is the
 * whole text, so their creators must pass a complete sentence; decoding and network put a fixed
 * lead-in before it, and the other kinds ignore it.
 */
#include "core/lumora/lumora_auth_error.h"

namespace trovara {

QString LumoraAuthError::description() const
{
    switch (kind) {
    case Kind::unauthorized:
    case Kind::server:
        return message;
    case Kind::decoding:
        return QStringLiteral("Format respons tidak dapat dibaca: ") + message;
    case Kind::network:
        return QStringLiteral("Koneksi Lumora gagal: ") + message;
    case Kind::invalidResponse:
        return QStringLiteral("Respons Lumora tidak valid.");
    case Kind::mfaRequired:
        return QStringLiteral("Akun Lumora menggunakan Authenticator. Masukkan kode 6 digit.");
    case Kind::invalidMFA:
        return QStringLiteral("Kode Authenticator tidak valid.");
    case Kind::invalidCredentials:
        return QStringLiteral("Email/identifier atau password Lumora salah.");
    }
    return {};
}

} // namespace trovara
