#pragma once

#include "core/runner/runner_admin_face_indexer.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace trovara {

// The "Indeks Wajah Event" sheet of the runner admin console: event slug and publish token, the
// CSV and the local folder, consent, start, status with the portal's figures, and the process
// log. The work is the indexer's; closing the sheet does not stop a run in progress.
class RunnerAdminFaceIndexerSheet : public QDialog
{
    Q_OBJECT
public:
    explicit RunnerAdminFaceIndexerSheet(RunnerFaceDescriptorExtractor *extractor = nullptr,
                                         QUrl base = RunnerPortalAddress::apiBase(), QWidget *parent = nullptr);
    ~RunnerAdminFaceIndexerSheet() override;

    RunnerAdminFaceIndexer *indexer() const { return m_indexer; }
    QPushButton *startButton() const { return m_start; }
    QLabel *statusLabel() const { return m_status; }
    QListWidget *logList() const { return m_log; }
    QWidget *statisticsRow() const { return m_stats; }

    void chooseCSV();
    void saveTemplate();
    void chooseFolder();

private:
    void refresh();
    void showLog(const QStringList &logs);

    QPointer<RunnerAdminFaceIndexer> m_indexer;
    QLineEdit *m_slug = nullptr;
    QLineEdit *m_token = nullptr;
    QLabel *m_csvName = nullptr;
    QPlainTextEdit *m_csv = nullptr;
    QLabel *m_folderName = nullptr;
    QCheckBox *m_consent = nullptr;
    QPushButton *m_start = nullptr;
    QLabel *m_percent = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_stats = nullptr;
    QLabel *m_published = nullptr;
    QLabel *m_indexed = nullptr;
    QLabel *m_vectors = nullptr;
    QLabel *m_logEmpty = nullptr;
    QListWidget *m_log = nullptr;
    QStringList m_shownLog;
};

} // namespace trovara
