/*
 * Describes a failure as a kind plus an optional detail text, built through one factory per kind.
 * The factories that take a text belong to the kinds whose description() uses it; the others leave
 * the message empty. Equality compares both fields, so two server errors with different texts
 * differ.
 */
#pragma once

#include <QString>

namespace trovara {

// Failures of the sign-in, token and profile client, with the text the photographer sees.
struct LumoraAuthError
{
    enum class Kind { unauthorized, server, decoding, network, invalidResponse, mfaRequired, invalidMFA, invalidCredentials };

    // A default-constructed error is an invalid response, not a neutral "no error" state.
    Kind kind = Kind::invalidResponse;
    QString message;

    static LumoraAuthError unauthorized(QString m) { return {Kind::unauthorized, std::move(m)}; }
    static LumoraAuthError server(QString m) { return {Kind::server, std::move(m)}; }
    static LumoraAuthError decoding(QString m) { return {Kind::decoding, std::move(m)}; }
    static LumoraAuthError network(QString m) { return {Kind::network, std::move(m)}; }
    static LumoraAuthError invalidResponse() { return {Kind::invalidResponse, {}}; }
    static LumoraAuthError mfaRequired() { return {Kind::mfaRequired, {}}; }
    static LumoraAuthError invalidMFA() { return {Kind::invalidMFA, {}}; }
    static LumoraAuthError invalidCredentials() { return {Kind::invalidCredentials, {}}; }

    QString description() const;
    bool operator==(const LumoraAuthError &) const = default;
};

} // namespace trovara
