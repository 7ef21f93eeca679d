#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>
#include <type_traits>

namespace trovara {

// The process-wide diagnostic logger: one line per call on standard output, with bearer tokens and
// signed-storage secrets masked. It names a log file that it never writes; only the settings
// screen's clean-up deletes it.
class TrovaraLogger
{
public:
    static TrovaraLogger &shared();

    template<typename... Items>
    void log(const Items &...items)
    {
        logWith(QStringLiteral(" "), QStringLiteral("\n"), items...);
    }

    template<typename... Items>
    void logWith(const QString &separator, const QString &terminator, const Items &...items)
    {
        QString line;
        bool first = true;
        ((appendItem(line, describe(items), separator, first)), ...);
        write(line, terminator);
    }

    // The masking `log` applies, exposed for callers that build lines themselves.
    static QString redact(const QString &text);

    void clear();
    QString readText();
    void copyToPasteboard();
    void openLog();
    bool sendLog();
    QString url() const { return m_fileURL; }
    // The folder the log file is written in.
    static QString folder();

    static QString describe(const QString &v) { return v; }
    static QString describe(const char *v) { return QString::fromUtf8(v); }
    static QString describe(const QByteArray &v) { return QString::fromUtf8(v); }
    static QString describe(const QUrl &v) { return v.toString(); }
    static QString describe(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    template<typename N, std::enable_if_t<std::is_arithmetic_v<N> && !std::is_same_v<N, bool>, int> = 0>
    static QString describe(N v)
    {
        if constexpr (std::is_floating_point_v<N>)
            return QString::number(double(v), 'g', 17);
        else
            return QString::number(v);
    }
    template<typename T>
    static QString describe(const std::optional<T> &v)
    {
        return v ? describe(*v) : QStringLiteral("nil");
    }

private:
    TrovaraLogger();
    static void appendItem(QString &line, const QString &text, const QString &separator, bool &first)
    {
        if (!first)
            line += separator;
        line += text;
        first = false;
    }
    void write(const QString &line, const QString &terminator);

    std::mutex m_lock;
    QString m_fileURL;
};

} // namespace trovara
