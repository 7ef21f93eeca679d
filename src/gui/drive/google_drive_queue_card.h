#pragma once

#include "gui/drive/google_drive_queue_figures.h"
#include "gui/drive/google_drive_screen_state.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <vector>

class QLabel;
class QListView;
class QStackedWidget;

namespace trovara {

class AdaptiveRow;
class LinearProgress;
class TrovaraButton;

// The queue card's rows in display order. A new queue whose items stay in the same order only
// repaints; a change of order moves rows without resetting the view, so the scroll position stays.
class GoogleDriveQueueListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ItemIDRole = Qt::UserRole + 1, StatusRole, DetailRole, IsLastRole };

    using QAbstractListModel::QAbstractListModel;

    void set(const QList<GoogleDriveQueueItem> &queue);
    const GoogleDriveQueueItem &itemAt(int row) const { return m_queue[m_order[size_t(row)]]; }
    bool retryEnabled() const { return m_retryEnabled; }
    void setRetryEnabled(bool enabled);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<GoogleDriveQueueItem> m_queue;
    std::vector<int> m_order;
    bool m_retryEnabled = false;
};

// Draws a queue row: status symbol, file name over the detail, the status text and, for a failed
// item, an "Upload Ulang" button.
class GoogleDriveQueueDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int rowHeight();
    static QRect retryButtonRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

Q_SIGNALS:
    void retryRequested(const QUuid &id);
};

// The Drive queue card: header with the queue actions and the tally, the overall progress with the
// figures of the uploads in flight, and the list of every item in a scroll area of fixed height.
// It owns no state; each button asks the page to call one operation of the service.
class GoogleDriveQueueCard : public QWidget
{
    Q_OBJECT
public:
    explicit GoogleDriveQueueCard(QWidget *parent = nullptr);

    void apply(const GoogleDriveScreenState &state);
    void setListHeight(int height);

    // ---- widgets tests drive
    TrovaraButton *startButton() const { return m_start; }
    TrovaraButton *clearButton() const { return m_clear; }
    TrovaraButton *retryFailedButton() const { return m_retryFailed; }
    QLabel *summaryLabel() const { return m_summary; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *progressBlock() const { return m_progressBlock; }
    QLabel *percentLabel() const { return m_percent; }
    QLabel *uploadedLabel() const { return m_uploaded; }
    QLabel *activeLabel() const { return m_active; }
    QLabel *parallelLabel() const { return m_parallel; }
    QLabel *totalRateLabel() const { return m_totalRate; }
    QWidget *currentBlock() const { return m_currentBlock; }
    QLabel *currentNameLabel() const { return m_currentName; }
    QLabel *currentPercentLabel() const { return m_currentPercent; }
    QLabel *currentBytesLabel() const { return m_currentBytes; }
    QLabel *currentRateLabel() const { return m_currentRate; }
    LinearProgress *queueBar() const { return m_queueBar; }
    QListView *listView() const { return m_list; }
    GoogleDriveQueueListModel *model() const { return m_model; }
    // Whether the header sits on one line.
    bool headerOnOneLine() const;

Q_SIGNALS:
    void startRequested();
    void clearRequested();
    void retryFailedRequested();
    void retryRequested(const QUuid &id);

private:
    AdaptiveRow *m_header;
    TrovaraButton *m_start;
    TrovaraButton *m_clear;
    TrovaraButton *m_retryFailed;
    QLabel *m_summary;
    QWidget *m_empty;
    QWidget *m_progressBlock;
    QLabel *m_percent;
    LinearProgress *m_queueBar;
    QLabel *m_uploaded;
    QLabel *m_active;
    QLabel *m_parallel;
    QLabel *m_totalRate;
    QWidget *m_currentBlock;
    QLabel *m_currentName;
    QLabel *m_currentPercent;
    LinearProgress *m_currentBar;
    QLabel *m_currentBytes;
    QLabel *m_currentRate;
    QListView *m_list;
    GoogleDriveQueueListModel *m_model;
};

} // namespace trovara
