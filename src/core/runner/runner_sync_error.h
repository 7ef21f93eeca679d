#pragma once

#include <QString>

namespace trovara {

// The failure of every step of the runner portal sync; `description()` is what the status line shows.
struct RunnerSyncError
{
    enum class Kind {
        providerURLUnavailable,
        server,
        invalidEndpoint,
        invalidResponse,
        faceSearchDisabled,
        faceIndexKeyNotConfigured,
        faceModelMismatch,
        // The network layer's own failure (refused, timed out, ...); `message` is its description.
        transport,
        // A 2xx reply whose body is not the record expected.
        decoding,
    };

    Kind kind = Kind::server;
    QString message;

    QString description() const;

    static RunnerSyncError of(Kind kind, QString message = {}) { return RunnerSyncError{kind, std::move(message)}; }

    static inline const QString lumoraLinksMessage = QStringLiteral(
        "Lumora belum memberikan URL preview dan original yang stabil. Foto tetap tersimpan di Lumora; Runner belum "
        "menandai sinkronisasi sebagai berhasil agar link upload sementara tidak dipakai sebagai URL foto.");
    static inline const QString driveIdMessage =
        QStringLiteral("ID file Google Drive tidak valid; metadata BIB belum dipublikasikan.");
    static inline const QString unreadableReplyMessage =
        QStringLiteral("Data dari Worker tidak sesuai format yang diharapkan.");
};

} // namespace trovara
