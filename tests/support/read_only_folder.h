#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trovara::test {

// A folder that becomes closed to writing once `lock` is called. Root ignores permissions, so
// under root `run` performs its work in a child process that has dropped to an unprivileged user,
// and hands back the work's small integer result as the exit status.
class ReadOnlyFolder
{
public:
    ReadOnlyFolder()
    {
        QByteArray base = QDir::tempPath().toLocal8Bit() + "/trovara-ro-XXXXXX";
        if (::mkdtemp(base.data())) {
            m_base = QString::fromLocal8Bit(base);
            ::chmod(base.constData(), 0755);
            QDir().mkpath(path());
        }
    }
    ~ReadOnlyFolder()
    {
        ::chmod(QFile::encodeName(path()).constData(), 0755);
        QDir(m_base).removeRecursively();
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    QString path() const { return m_base + QStringLiteral("/folder"); }
    void lock() { chmodTree(0555, 0444); }
    void unlock() { chmodTree(0755, 0644); }

    int run(const std::function<int()> &work) const
    {
        if (::geteuid() != 0)
            return work();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
            ::_exit(work());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void chmodTree(mode_t folderMode, mode_t fileMode)
    {
        for (const QString &name : QDir(path()).entryList(QDir::Files | QDir::Hidden))
            ::chmod(QFile::encodeName(path() + QLatin1Char('/') + name).constData(), fileMode);
        ::chmod(QFile::encodeName(path()).constData(), folderMode);
    }

    QString m_base;
};

} // namespace trovara::test
