#include "core/common/storage_notices.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace trovara {

StorageNotices::StorageNotices()
{
    // Signals from writer threads are delivered where the screens live.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

StorageNotices &StorageNotices::shared()
{
    static StorageNotices *notices = new StorageNotices;
    return *notices;
}

void StorageNotices::report(const QString &path, const std::optional<StorageFailure> &failure)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto standing = std::find_if(m_failures.begin(), m_failures.end(),
                                           [&path](const StorageFailure &f) { return f.path == path; });
        if (failure) {
            if (standing == m_failures.end())
                m_failures.append(*failure);
            else if (*standing != *failure)
                *standing = *failure;
            else
                return;
        } else {
            if (standing == m_failures.end())
                return;
            m_failures.erase(standing);
        }
    }
    QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

std::optional<StorageFailure> StorageNotices::current() const
{
    QMutexLocker lock(&m_mutex);
    return m_failures.isEmpty() ? std::nullopt : std::optional<StorageFailure>(m_failures.first());
}

QString StorageNotices::message() const
{
    const std::optional<StorageFailure> failure = current();
    if (!failure)
        return {};
    switch (failure->kind) {
    case StorageFailure::Kind::full:
        return failure->description() + QStringLiteral(" Kosongkan ruang disk di sana.");
    case StorageFailure::Kind::notWritable:
        return failure->description() + QStringLiteral(" Periksa izin folder itu.");
    case StorageFailure::Kind::failed:
        break;
    }
    return failure->description();
}

} // namespace trovara
