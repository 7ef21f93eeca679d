#pragma once

// What the source files of LumoraUploadService share. Only those files include it.

#include "core/lumora/lumora_upload_service.h"

#include <QString>
#include <QStringList>

namespace trovara::upload_service_detail {

// Where Lumora puts the text of a rejection, in order.
inline const QStringList &messageKeys()
{
    static const QStringList keys{QStringLiteral("message"), QStringLiteral("error"), QStringLiteral("detail")};
    return keys;
}

inline void report(const UploadProgressHandler &onProgress, double value, const QString &text)
{
    if (onProgress)
        onProgress(value, text);
}

inline void notify(const RegistrationEventHandler &onRegistration, RegistrationEvent event, const SentRegistration &sent)
{
    if (onRegistration)
        onRegistration(event, sent);
}

// Resolves true once the registration may leave: at once without a gate.
inline QCoro::Task<bool> mayLeave(RegistrationGate gate, SentRegistration sent)
{
    if (!gate)
        co_return true;
    QCoro::Task<bool> asked = gate(std::move(sent));
    co_return co_await std::move(asked);
}

// What the photographer reads while a file's registration is unsettled.
inline QString mayAlreadyBeOnCanopy(QJMediaKind kind)
{
    return (kind == QJMediaKind::video ? QStringLiteral("Video") : QStringLiteral("Foto"))
           + QStringLiteral(" ini mungkin sudah masuk ke Canopy. Sebelum mendaftarkannya lagi, Trovara memeriksa "
                            "daftar creation di Lumora.");
}

// The registration never reached Lumora, or Lumora refused it unread: no creation can exist.
inline bool nothingMade(const LumoraUploadError &error)
{
    using Kind = LumoraUploadError::Kind;
    return (error.kind == Kind::network && error.nothingSent) || error.kind == Kind::sessionRejected
           || error.kind == Kind::cancelled;
}

// The parts as sentences: each ends in a full stop unless it ends in one already.
inline QString sentences(const QStringList &parts)
{
    QStringList out;
    for (const QString &part : parts) {
        const bool ended = part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char('!')) ||
            part.endsWith(QLatin1Char('?'));
        out.append(ended ? part : part + QLatin1Char('.'));
    }
    return out.join(QLatin1Char(' '));
}

// Why Lumora refused a call: the message of its reply, else what its status means.
inline QString refusalReason(int status, const QByteArray &body)
{
    return LumoraUploadService::safeMessage(body).value_or(LumoraUploadService::statusReason(status));
}

// A registration went out and `cause` left its outcome unknown: the caller is told, so that the
// file is looked for in the creation list before it is registered again.
inline LumoraUploadError leftUnsettled(const RegistrationEventHandler &onRegistration, const SentRegistration &sent,
                                       const LumoraUploadError &cause)
{
    notify(onRegistration, RegistrationEvent::unsettled, sent);
    return LumoraUploadError::unsettledRegistration(
        sentences({cause.errorDescription(), mayAlreadyBeOnCanopy(sent.mediaKind)}));
}

} // namespace trovara::upload_service_detail
