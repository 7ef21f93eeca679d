#pragma once

#include <QObject>
#include <QString>

namespace trovara {

// The hi-res request monitor. One instance. Main thread.
class HiResMonitorStore : public QObject
{
    Q_OBJECT
public:
    static HiResMonitorStore &shared();

    // Restarts polling when the monitor is switched on; otherwise only reports that it is off.
    void start();
    // Cancels its tasks, fails sends in flight and saves the requests at once.
    void stopForApplicationTermination();

    bool isEnabled() const { return m_isEnabled; }
    const QString &statusMessage() const { return m_statusMessage; }

    // Hi-res requests not yet completed.
    int requestCount() const { return m_requestCount; }
    void setRequestCount(int count);

    static inline const QString lutEnabledKey = QStringLiteral("Trovara.hiRes.lutEnabled.v1");
    static inline const QString watermarkEnabledKey = QStringLiteral("Trovara.hiRes.watermarkEnabled.v1");
    // Whether sent originals are graded and watermarked; each change is stored at once.
    bool applyLUTToHiRes() const;
    bool applyWatermarkToHiRes() const;
    // On only while the LUT library has a selected LUT.
    void setApplyLUTToHiRes(bool on);
    void setApplyWatermarkToHiRes(bool on);

Q_SIGNALS:
    void changed();

private:
    HiResMonitorStore() = default;
    void setStatusMessage(const QString &message);

    bool m_isEnabled = false;
    QString m_statusMessage;
    int m_requestCount = 0;
};

} // namespace trovara
