#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace trovara {

// The program's small preferences, stored with QSettings under the keys the rest of the program
// names ("Trovara.uploadMethod.v1", "TrovaraNightMode", ...). Main thread.
class UserDefaults
{
public:
    static UserDefaults &standard();

    // A store over an explicit file, for tools and tests that want their own.
    explicit UserDefaults(const QString &filePath);

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Typed reads in the manner of the platform's defaults: a missing or unreadable value
    // gives false, 0 or none.
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    QStringList stringList(const QString &key) const;

    void sync();
    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace trovara
