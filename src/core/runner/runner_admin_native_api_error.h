#pragma once

#include <QString>

#include <optional>

namespace trovara {

// The admin client's failure: the message a screen shows and, for a portal refusal, its status.
struct RunnerAdminNativeAPIError
{
    QString message;
    // Present only for a reply with a status outside 200 to 299.
    std::optional<int> httpStatusCode;

    QString localizedDescription() const { return message; }

    static inline const QString invalidAddressMessage = QStringLiteral("Alamat API Trovara Runner tidak valid.");
    static inline const QString unreachablePrefix = QStringLiteral(
        "Tidak dapat terhubung ke Trovara Runner. Periksa koneksi internet lalu coba lagi. Detail: ");
    static inline const QString unrecognisedReplyMessage = QStringLiteral("Respons Worker tidak dikenali.");
    static inline const QString unreadableReplyMessage =
        QStringLiteral("Data dari Worker tidak sesuai format yang diharapkan.");
};

} // namespace trovara
