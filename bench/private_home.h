#pragma once

#include <QStandardPaths>
#include <QTemporaryDir>

// Keeps a benchmark's stores and records out of the user's own data and settings folders.
class PrivateHome
{
public:
    PrivateHome()
    {
        // Test mode puts the data folders under HOME, whatever XDG_DATA_HOME says.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        QStandardPaths::setTestModeEnabled(true);
    }

private:
    QTemporaryDir m_home;
};
