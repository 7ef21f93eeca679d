#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace trovara::test {

// Saves a picture of the widget into $TROVARA_SCREENSHOT_DIR when that is set, for looking at.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("TROVARA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace trovara::test
