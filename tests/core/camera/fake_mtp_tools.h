/*
 * Puts small bash scripts in a temporary directory and points PATH at them, so code that runs the
 * MTP command line tools gets answers chosen by the test. The scripts read their answers from
 * files in that directory each time they run, so a test can change the outcome between calls or
 * even during one. The scripts append to calls.log, which calls() and count() read back.
 */
#pragma once

#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace trovara::test {

// Scripted stand-ins for mtp-detect, mtp-files and mtp-getfile, put first on PATH for the lifetime
// of the object. What they print, and the objects mtp-getfile hands out, are files the test writes;
// every call is logged.
class FakeMtpTools
{
public:
    explicit FakeMtpTools(bool withTools = true)
        : m_oldPath(qgetenv("PATH"))
    {
        const QString d = dir.path();
        QDir().mkpath(d + QStringLiteral("/objects"));
        // The scripts themselves need cat, sleep and cp, so the system directories stay on PATH
        // behind ours. Without tools PATH holds one empty directory and a lookup finds nothing.
        if (withTools) {
            script(QStringLiteral("mtp-detect"), QStringLiteral("cat \"$D/detect.txt\"\nexit $(cat \"$D/detect.rc\" 2>/dev/null || echo 0)\n"));
            // The listing blocks for as long as files.hold exists, which lets a test keep a scan
            // in progress.
            script(QStringLiteral("mtp-files"),
                   QStringLiteral("while [ -e \"$D/files.hold\" ]; do sleep 0.02; done\ncat \"$D/files.txt\"\n"));
            // The first argument is the object id, the second the target path. With hang.<id>
            // present a partial file is left and exec turns the shell into sleep, so killing the
            // process leaves no child behind. An unknown id exits with 1.
            script(QStringLiteral("mtp-getfile"),
                   QStringLiteral("[ -e \"$D/hang.$1\" ] && { echo partial > \"$2\"; exec sleep 600; }\n"
                                  "[ -e \"$D/objects/$1\" ] || exit 1\ncp \"$D/objects/$1\" \"$2\"\n"));
            // Only our tools: the machine's own must not answer instead.
            qputenv("PATH", (d + QStringLiteral("/bin:/usr/bin:/bin")).toUtf8());
        } else {
            QDir().mkpath(d + QStringLiteral("/bin"));
            qputenv("PATH", (d + QStringLiteral("/bin")).toUtf8());
        }
        write(QStringLiteral("detect.txt"), "libmtp version: 1.1.20\n\nListing raw device(s)\n"
                                            "   Found 1 device(s):\nAttempting to connect device(s)\nDevice info:\n"
                                            "   Manufacturer: Kamera Uji Inc.\n   Model: Uji X1\n   Device version: 1.0\n");
        write(QStringLiteral("files.txt"), "");
    }
    ~FakeMtpTools() { qputenv("PATH", m_oldPath); }

    void write(const QString &name, const QByteArray &text)
    {
        QFile file(dir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void remove(const QString &name) { QFile::remove(dir.path() + QLatin1Char('/') + name); }
    void object(const QString &id, const QByteArray &bytes) { write(QStringLiteral("objects/") + id, bytes); }

    QStringList calls() const
    {
        QFile log(dir.path() + QStringLiteral("/calls.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The pattern is anchored and needs a space or line end after the name, so a longer tool name
    // with the same start is not counted.
    int count(const QString &tool) const { return int(calls().filter(QRegularExpression(QLatin1Char('^') + tool + QStringLiteral("( |$)"))).size()); }

    QTemporaryDir dir;

private:
    void script(const QString &name, const QString &body)
    {
        const QString path = dir.path() + QStringLiteral("/bin/") + name;
        QDir().mkpath(dir.path() + QStringLiteral("/bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The call is logged before the body runs, so count() sees a call that is still held or
        // hanging.
        file.write(QStringLiteral("#!/bin/bash\nD='%1'\necho \"%2 $*\" >> \"$D/calls.log\"\n%3")
                       .arg(dir.path(), name, body)
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QByteArray m_oldPath;
};

} // namespace trovara::test
