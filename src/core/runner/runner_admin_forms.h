#pragma once

#include "core/runner/runner_admin_records.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace trovara {

// The admin console's forms as plain values: what they check, and the bodies they send.
namespace RunnerAdminForms {

// A slug from an event name: accents folded away, lower case, every run of other characters one
// "-", none at either end, at most 50 characters.
QString derivedSlug(const QString &name);
// 3 to 50 lower-case letters, digits and "-", beginning and ending with a letter or digit.
bool isCreatableSlug(const QString &slug);

// The whole text as one number with "." as the decimal point and an optional exponent.
std::optional<double> parseDecimal(const QString &text);
// An optional sign and ASCII digits only, within 64 bits.
std::optional<qint64> parseInteger(const QString &text);

// The three figures of an event, checked as both event forms check them.
struct Pricing
{
    double pricePerPhoto = 0;
    qint64 bundleThreshold = 0;
    qint64 bundleDiscountPercent = 0;
};
enum class PricingProblem {
    unreadable,
    outOfRange,
};
std::variant<Pricing, PricingProblem> readPricing(const QString &price, const QString &threshold, const QString &discount);

// "Buat Event Baru".
struct CreateEventForm
{
    QString name;
    QString slug;
    QString date;
    QString description;
    QString price = QStringLiteral("15000");
    QString threshold = QStringLiteral("5");
    QString discount = QStringLiteral("10");
    QString paymentInstructions;
    bool rightsConfirmed = false;
    bool faceSearchEnabled = false;

    // The button's own test; the figures are checked only when it is pressed.
    bool canSubmit() const;
    // The request body, or the error line to show.
    std::variant<QJsonObject, QString> payload() const;
};

// "Ubah Event", filled from the event as last listed.
struct EventSettingsForm
{
    QString name;
    QString descriptionText;
    QString eventDate;
    QString price;
    QString threshold;
    QString discount;
    QString paymentInstructions;
    QString status;
    bool faceSearchEnabled = false;

    static EventSettingsForm from(const RunnerAdminNativeEvent &event);
    bool canSave() const;
    std::variant<QJsonObject, QString> payload() const;
};

// The registration's user name: trimmed and lower-cased.
QString registrationUsername(const QString &typed);
// The first local check that fails, in order (user name, length, repetition, consent).
std::optional<QString> registrationProblem(const QString &username, const QString &password,
                                           const QString &confirmation, bool consent);
// The registration button's own test (nothing trimmed).
bool canSubmitRegistration(const QString &username, const QString &password, const QString &confirmation,
                           bool consent, bool isRegistering);

inline const QString purgeConfirmationPhrase = QStringLiteral("HAPUS SEMUA PESANAN");
// Whether the delete sheet's button may run: the slug typed exactly, and the phrase in purge mode.
bool canConfirmDeletion(const RunnerAdminNativeEvent &event, bool purgeHistory, const QString &typedSlug,
                        const QString &typedPhrase);

} // namespace RunnerAdminForms
} // namespace trovara
