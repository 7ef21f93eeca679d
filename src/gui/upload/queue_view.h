#pragma once

#include "gui/upload/queue_figures.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QAbstractItemView;
class QLineEdit;
class QScrollArea;

class QStackedWidget;

namespace trovara {

class LUTManager;
class LazyListView;
class LinearProgress;
class QueueEmptyStateView;
class QueueItemDelegate;
class ProgressRing;
class QueueListModel;
class SessionStore;
class SymbolButton;
class SymbolLabel;
class TrovaraButton;
class TrovaraPageTitle;
class UploadStore;
class WatermarkManager;

// The queue screen: progress, speed and remaining time of the run, the status cards that filter
// the list, the searchable list of queue items with retry and remove, and clearing the queue.
class QueueView : public QWidget
{
    Q_OBJECT
public:
    QueueView(UploadStore *uploadStore, SessionStore *sessionStore, LUTManager *lutManager,
              WatermarkManager *watermarkManager, QWidget *parent = nullptr);
    ~QueueView() override;

    // ---- state
    QueueFilter filter() const;
    void setFilter(QueueFilter filter);
    QString searchText() const;
    void setSearchText(const QString &text);
    QueueListModel *listModel() const { return m_model; }
    bool showClearConfirmation() const { return m_confirmation != nullptr; }

    // ---- actions
    void startQueuedUpload();
    // As the row's "Upload Ulang": retry, then the item leaves the selection.
    void retryItem(const QUuid &id);
    // As the row's remove button: leaves the selection, then the store removes it.
    void removeItem(const QUuid &id);
    // As "Upload Ulang yang Dipilih".
    void retrySelectedFailed();
    // The confirmation's "Bersihkan Semua File".
    void clearAll();
    // The question's "Lanjutkan": photos the records may hold are uploaded again, and the run goes
    // on (or starts, with the last run's options).
    void goOnWithUnrecognised();

    // ---- parts tests and the window read
    QueueFigures::Snapshot snapshot() const;
    TrovaraPageTitle *pageTitle() const { return m_title; }
    TrovaraButton *startButton() const { return m_startButton; }
    TrovaraButton *clearButton() const { return m_clearButton; }
    QAbstractButton *statusCard(QueueFilter filter) const;
    ProgressRing *progressRing() const { return m_ring; }
    QLabel *percentText() const { return m_percentText; }
    QLabel *uploadedCountText() const { return m_uploadedCountText; }
    QLabel *speedText() const { return m_speedText; }
    QLabel *activityCaption() const { return m_activityCaption; }
    QLabel *activityText() const { return m_activityText; }
    QLabel *remainingText() const { return m_remainingText; }
    QLabel *uploadedSizeText() const { return m_uploadedSizeText; }
    QLabel *statusLine() const { return m_statusLine; }
    QLabel *shownCountText() const { return m_shownCountText; }
    QLabel *selectedFailedText() const { return m_selectedFailedText; }
    QAbstractItemView *listView() const;
    QueueItemDelegate *delegate() const { return m_delegate; }
    QueueEmptyStateView *emptyState() const { return m_emptyState; }
    bool listShown() const;
    QCheckBox *selectAllCheckBox() const { return m_selectAll; }
    TrovaraButton *retrySelectedButton() const { return m_retrySelected; }
    QMessageBox *clearConfirmation() const { return m_confirmation; }
    QLineEdit *searchField() const { return m_search; }
    SymbolButton *filterButton() const { return m_filterButton; }
    QWidget *recordsQuestion() const { return m_questionCard; }
    SymbolLabel *recordsQuestionText() const { return m_questionText; }
    TrovaraButton *goOnButton() const { return m_goOnButton; }
    TrovaraButton *stopButton() const { return m_stopButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildCommandBar();
    // What the photographer is asked while records cannot be read, or photos may be on the
    // Canopy already: it stands until answered.
    QWidget *buildRecordsQuestion();
    QWidget *buildOverview();
    QWidget *buildProgressPanel();
    QWidget *buildStatusPanel();
    QWidget *buildListHeader();
    QWidget *buildList();
    void refresh();
    // Redraws the figures now, or, within a tenth of a second of the last redraw, once at its end.
    void scheduleRefresh();
    void refreshSelection();
    void updateLayoutWidths();
    void updateListHeight();
    void presentClearConfirmation();
    void toggleFilter(QueueFilter filter);
    bool handleListKey(QKeyEvent *event);

    QPointer<UploadStore> m_uploadStore;
    QPointer<SessionStore> m_sessionStore;
    LUTManager *m_lutManager;
    WatermarkManager *m_watermarkManager;

    QueueListModel *m_model = nullptr;
    QueueItemDelegate *m_delegate = nullptr;
    TrovaraPageTitle *m_title = nullptr;
    TrovaraButton *m_startButton = nullptr;
    TrovaraButton *m_clearButton = nullptr;
    QWidget *m_questionCard = nullptr;
    SymbolLabel *m_questionText = nullptr;
    TrovaraButton *m_goOnButton = nullptr;
    TrovaraButton *m_stopButton = nullptr;
    QBoxLayout *m_overviewLayout = nullptr;
    QWidget *m_progressCard = nullptr;
    QWidget *m_statusCardBox = nullptr;
    QWidget *m_statusPanel = nullptr;
    ProgressRing *m_ring = nullptr;
    LinearProgress *m_progressBar = nullptr;
    QLabel *m_percentText = nullptr;
    QLabel *m_uploadedCountText = nullptr;
    QLabel *m_speedText = nullptr;
    QLabel *m_activityCaption = nullptr;
    QLabel *m_activityText = nullptr;
    QLabel *m_remainingText = nullptr;
    QLabel *m_uploadedSizeText = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_shownCountText = nullptr;
    QLabel *m_selectedFailedText = nullptr;
    QList<QAbstractButton *> m_statusCards;
    QLineEdit *m_search = nullptr;
    SymbolButton *m_searchClear = nullptr;
    SymbolButton *m_filterButton = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QScrollArea *m_pageScroll = nullptr;
    QWidget *m_listHeaderBlock = nullptr;
    QWidget *m_listCard = nullptr;
    QWidget *m_columnHeader = nullptr;
    LazyListView *m_list = nullptr;
    QueueEmptyStateView *m_emptyState = nullptr;
    QCheckBox *m_selectAll = nullptr;
    TrovaraButton *m_retrySelected = nullptr;
    QPointer<QMessageBox> m_confirmation;
    // The figures' sums over the queue, kept up to date from its changes.
    mutable QueueTally m_tally;
    QElapsedTimer m_sinceRefresh;
    QTimer m_refreshTimer;
    bool m_headerAllSelected = false;
    int m_headerCount = -1;
};

} // namespace trovara
