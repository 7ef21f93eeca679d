#include "core/common/user_defaults.h"

#include <QStandardPaths>

namespace trovara {

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 + QStringLiteral("/Trovara/Trovara.conf"));
    return defaults;
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    return m_settings->value(key);
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerValue(const QString &key) const
{
    bool ok = false;
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::QString && (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("false")))
        return v.toString() == QLatin1String("true") ? 1 : 0;
    const qint64 i = v.toLongLong(&ok);
    if (ok)
        return i;
    const double d = v.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

double UserDefaults::doubleValue(const QString &key) const
{
    bool ok = false;
    const double d = m_settings->value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QStringList
        || v.typeId() == QMetaType::QVariantList)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

QStringList UserDefaults::stringList(const QString &key) const
{
    return m_settings->value(key).toStringList();
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

} // namespace trovara
