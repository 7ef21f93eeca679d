#include "core/common/trovara_logger.h"

#include "core/common/app_paths.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace trovara {

TrovaraLogger &TrovaraLogger::shared()
{
    static TrovaraLogger logger;
    return logger;
}

QString TrovaraLogger::folder()
{
    return AppPaths::trovaraDirectory() + QStringLiteral("/Logs");
}

TrovaraLogger::TrovaraLogger()
    : m_fileURL(folder() + QStringLiteral("/trovara.log"))
{
}

QString TrovaraLogger::redact(const QString &text)
{
    // White space is any Unicode white space: a token after a no-break space is still a token.
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // Token characters may appear JSON-escaped ("\/") when a reply body is logged.
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)(?:[A-Za-z0-9._~+/-]|\\/)+=*)"), options);
    // Signed-storage secrets; a value ends at "&", white space, a quote, or an escaped "\u0026".
    static const QRegularExpression signedValue(
        QStringLiteral(R"((X-(?:Amz|Goog)-(?:Signature|Credential|Security-Token)=)(?:\\/|[^&\s"'\\])+)"), options);
    QString out = text;
    out.replace(bearer, QStringLiteral("\\1[REDACTED]"));
    out.replace(signedValue, QStringLiteral("\\1[REDACTED]"));
    return out;
}

void TrovaraLogger::write(const QString &line, const QString &terminator)
{
    const QByteArray bytes = (redact(line) + terminator).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void TrovaraLogger::clear()
{
    std::lock_guard guard(m_lock);
    QFile::remove(m_fileURL);
}

QString TrovaraLogger::readText()
{
    std::lock_guard guard(m_lock);
    QFile file(m_fileURL);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Belum ada log.");
    return QString::fromUtf8(file.readAll());
}

void TrovaraLogger::copyToPasteboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(readText());
}

void TrovaraLogger::openLog()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_fileURL));
}

bool TrovaraLogger::sendLog()
{
    // No compose-with-attachment service here: show the file's folder instead.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_fileURL).absolutePath()));
    return false;
}

} // namespace trovara
