/*
 * Turns a portal sync failure into the text shown to the user: four kinds carry the message given
 * where they arose, the other five have fixed wording and ignore `message`.
 */
#include "core/runner/runner_sync_error.h"

namespace trovara {

QString RunnerSyncError::description() const
{
    // There is no default label, so a compiler that warns about unhandled enumerators points at a
    // kind added without a text.
    switch (kind) {
    case Kind::providerURLUnavailable:
    case Kind::server:
    case Kind::transport:
    case Kind::decoding:
        return message;
    case Kind::invalidEndpoint:
        return QStringLiteral("URL Runner tidak valid.");
    case Kind::invalidResponse:
        return QStringLiteral("Respons server Runner tidak valid.");
    case Kind::faceSearchDisabled:
        return QStringLiteral(
            "Pencarian wajah belum diaktifkan pada event. Aktifkan di Dashboard Fotografer terlebih dahulu.");
    case Kind::faceIndexKeyNotConfigured:
        return QStringLiteral("Indeks wajah otomatis belum berjalan: secret FACE_INDEX_ENCRYPTION_KEY belum tersedia di "
                              "Worker. BIB tetap dapat disinkronkan.");
    case Kind::faceModelMismatch:
        return QStringLiteral("Versi model indeks wajah Worker tidak cocok dengan model Trovara Linux. Perbarui Worker "
                              "sebelum mengindeks wajah.");
    }
    // Reached only when `kind` holds a value outside the enumeration.
    return message;
}

} // namespace trovara
