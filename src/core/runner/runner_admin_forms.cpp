/*
 * Checks what is typed into the admin forms and builds the JSON bodies to send. Typed figures pass
 * through the strict number parsers and then readPricing, which both event forms use before
 * building a payload. A payload call yields either the body or an Indonesian error line, and it
 * does not repeat the button tests in canSubmit or canSave. Registration and deletion have only
 * checks here, with no body. Nothing is kept between calls apart from the fields of the form
 * objects.
 */
#include "core/runner/runner_admin_forms.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace trovara::RunnerAdminForms {

namespace {

// Characters as a reader counts them (grapheme clusters), not UTF-16 units.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and returns -1 past the end, so empty text counts as zero.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool matchesWhole(const QString &pattern, const QString &text)
{
    // Anchoring wraps the entire pattern, so alternatives inside it cannot match just part of the
    // text.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(text).hasMatch();
}

QString trimmedOfDashes(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Both loops stop where start meets end, so text made only of dashes comes back empty.
    while (start < end && text.at(start) == QLatin1Char('-'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('-'))
        --end;
    return text.mid(start, end - start);
}

// Qt's number readers refuse a leading "+", which the forms accept.
QString withoutPlus(const QString &text)
{
    return text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
}

// Blank input is sent as JSON null. Other text goes out trimmed, with no check that it is a date.
QJsonValue dateValue(const QString &typed)
{
    const QString date = typed.trimmed();
    return date.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(date);
}

QString wholeNumberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The fraction is cut, not rounded: 15000.9 gives "15000". Adding 0.0 removes the sign of a
    // negative zero left by values such as -0.5.
    const double whole = std::trunc(value) + 0.0;
    // The bound lies just under the qint64 maximum of about 9.22e18, because casting a larger
    // double would be undefined. Larger values are printed straight from the double.
    if (std::fabs(whole) < 9.2e18)
        return QString::number(qint64(whole));
    return QString::number(whole, 'f', 0);
}

} // namespace

QString derivedSlug(const QString &name)
{
    QString folded;
    // Decomposition splits "é" into "e" and a combining accent, and the loop drops the accent.
    // "Café Run 2025!" ends up as "cafe-run-2025".
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    folded = folded.toCaseFolded().toLower();
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    folded.replace(others, QStringLiteral("-"));
    // The first trim keeps a leading dash from using up one of the 50 places; the second removes a
    // dash that the cut may leave at the end. A name with no usable characters gives an empty
    // slug, and very short ones can still fail isCreatableSlug.
    return trimmedOfDashes(trimmedOfDashes(folded).left(50));
}

bool isCreatableSlug(const QString &slug)
{
    // One character at each end plus 1 to 48 in the middle gives the 3 to 50 range.
    return matchesWhole(QStringLiteral("[a-z0-9](?:[a-z0-9-]{1,48}[a-z0-9])"), slug);
}

std::optional<double> parseDecimal(const QString &text)
{
    // The pattern accepts "5." and ".5" but refuses "1,5", surrounding spaces and words such as
    // "inf".
    if (!matchesWhole(QStringLiteral("[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?"), text))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(withoutPlus(text), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString &text)
{
    if (!matchesWhole(QStringLiteral("[+-]?[0-9]+"), text))
        return std::nullopt;
    bool ok = false;
    // The pattern sets no length limit, so digits beyond the 64-bit range are caught here through
    // ok.
    const qint64 value = withoutPlus(text).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::variant<Pricing, PricingProblem> readPricing(const QString &price, const QString &threshold, const QString &discount)
{
    // Unreadable text takes precedence over range: price "abc" with discount "99" reports
    // unreadable. Both ends of each range are allowed, and the price may have a fraction while the
    // other two must be whole numbers.
    const auto p = parseDecimal(price);
    const auto t = parseInteger(threshold);
    const auto d = parseInteger(discount);
    if (!p || !t || !d)
        return PricingProblem::unreadable;
    if (*p < 0 || *p > 100'000'000 || *t < 0 || *t > 50 || *d < 0 || *d > 50)
        return PricingProblem::outOfRange;
    return Pricing{*p, *t, *d};
}

// ---- create

bool CreateEventForm::canSubmit() const
{
    // The slug is tested as typed, so an outer space or a capital letter keeps the button off even
    // though payload would normalise it.
    return rightsConfirmed && characterCount(name.trimmed()) >= 3 && isCreatableSlug(slug);
}

std::variant<QJsonObject, QString> CreateEventForm::payload() const
{
    const auto pricing = readPricing(price, threshold, discount);
    if (const auto *problem = std::get_if<PricingProblem>(&pricing)) {
        if (*problem == PricingProblem::unreadable)
            return QStringLiteral("Harga, jumlah foto diskon, dan persentase diskon harus berupa angka yang valid.");
        return QStringLiteral("Harga maksimal Rp100.000.000, jumlah foto diskon 0–50, dan diskon 0–50%.");
    }
    // Both problem cases have returned above, so the variant must hold Pricing here.
    const Pricing &figures = std::get<Pricing>(pricing);
    return QJsonObject{
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("slug"), slug.trimmed().toLower()},
        {QStringLiteral("eventDate"), dateValue(date)},
        {QStringLiteral("description"), description.trimmed()},
        {QStringLiteral("pricePerPhoto"), figures.pricePerPhoto},
        {QStringLiteral("bundleThreshold"), figures.bundleThreshold},
        {QStringLiteral("bundleDiscountPercent"), figures.bundleDiscountPercent},
        {QStringLiteral("currency"), QStringLiteral("IDR")},
        {QStringLiteral("paymentInstructions"), paymentInstructions.trimmed()},
        {QStringLiteral("rightsConfirmed"), rightsConfirmed},
        {QStringLiteral("faceSearchEnabled"), faceSearchEnabled},
        {QStringLiteral("faceSearchConsentConfirmed"), faceSearchEnabled},
        {QStringLiteral("published"), true},
    };
}

// ---- settings

EventSettingsForm EventSettingsForm::from(const RunnerAdminNativeEvent &event)
{
    // Absent optional fields become empty text, "0" or "draft", so the figures start out readable
    // by readPricing. Face search is on only when the record's value is exactly 1.
    EventSettingsForm form;
    form.name = event.name;
    form.descriptionText = event.description.value_or(QString());
    form.eventDate = event.eventDate.value_or(QString());
    form.price = event.pricePerPhoto ? wholeNumberText(*event.pricePerPhoto) : QStringLiteral("0");
    form.threshold = QString::number(event.bundleThreshold.value_or(0));
    form.discount = QString::number(event.bundleDiscountPercent.value_or(0));
    form.paymentInstructions = event.paymentInstructions.value_or(QString());
    form.status = event.status.value_or(QStringLiteral("draft"));
    form.faceSearchEnabled = event.faceSearchEnabled == 1;
    return form;
}

bool EventSettingsForm::canSave() const
{
    return characterCount(name.trimmed()) >= 3;
}

std::variant<QJsonObject, QString> EventSettingsForm::payload() const
{
    // Both kinds of pricing problem share one message here. Unlike the create form, the
    // description and payment instructions are sent untrimmed.
    const auto pricing = readPricing(price, threshold, discount);
    if (std::holds_alternative<PricingProblem>(pricing))
        return QStringLiteral("Harga, jumlah foto diskon, atau persentase diskon tidak valid.");
    const Pricing &figures = std::get<Pricing>(pricing);
    return QJsonObject{
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("description"), descriptionText},
        {QStringLiteral("eventDate"), dateValue(eventDate)},
        {QStringLiteral("pricePerPhoto"), figures.pricePerPhoto},
        {QStringLiteral("bundleThreshold"), figures.bundleThreshold},
        {QStringLiteral("bundleDiscountPercent"), figures.bundleDiscountPercent},
        {QStringLiteral("paymentInstructions"), paymentInstructions},
        {QStringLiteral("status"), status},
        {QStringLiteral("faceSearchEnabled"), faceSearchEnabled},
        {QStringLiteral("faceSearchConsentConfirmed"), faceSearchEnabled},
    };
}

// ---- registration and deletion

QString registrationUsername(const QString &typed)
{
    return typed.trimmed().toLower();
}

std::optional<QString> registrationProblem(const QString &username, const QString &password,
                                           const QString &confirmation, bool consent)
{
    // One leading character plus 2 to 31 more gives 3 to 32. Capitals fail, so the name should
    // pass through registrationUsername first.
    if (!matchesWhole(QStringLiteral("[a-z0-9][a-z0-9._-]{2,31}"), username))
        return QStringLiteral("Username harus 3–32 karakter dan diawali huruf atau angka.");
    if (characterCount(password) < 12)
        return QStringLiteral("Kata sandi minimal 12 karakter.");
    // Normalising both sides lets "é" typed as one code point match "e" followed by a combining
    // accent.
    if (password.normalized(QString::NormalizationForm_C) != confirmation.normalized(QString::NormalizationForm_C))
        return QStringLiteral("Kata sandi dan ulangannya tidak sama.");
    if (!consent)
        return QStringLiteral("Setujui syarat dan kebijakan privasi terlebih dahulu.");
    return std::nullopt;
}

bool canSubmitRegistration(const QString &username, const QString &password, const QString &confirmation,
                           bool consent, bool isRegistering)
{
    // Only presence is tested here; length, matching and name format are left to
    // registrationProblem.
    return !isRegistering && consent && !username.isEmpty() && !password.isEmpty() && !confirmation.isEmpty();
}

bool canConfirmDeletion(const RunnerAdminNativeEvent &event, bool purgeHistory, const QString &typedSlug,
                        const QString &typedPhrase)
{
    // Outside purge mode the typed phrase is ignored, whatever it contains.
    return typedSlug == event.slug && (!purgeHistory || typedPhrase == purgeConfirmationPhrase);
}

} // namespace trovara::RunnerAdminForms
