#pragma once

#include "core/hires/hi_res_request.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QBoxLayout;
class QLabel;

namespace trovara {

class HiResLazyList;

class HiResComparisonPreviewView;
class HiResView;
class TrovaraButton;

// How the screen names and colours a request's status.
struct HiResStatusLook
{
    QString word;
    QString symbol;
    QColor color;
};
HiResStatusLook hiResStatusLook(HiResRequest::Status status, const QWidget *widget);

// What a matching row shows of a request; derived each time the row is built, never stored.
struct HiResMatchingRowModel
{
    std::optional<QString> originalPath;
    bool sendable = false;
    // A match check holds the original: sending it is the photographer's call.
    bool held = false;
    QString message;
    // Green when delivered or matched, the warning colour while held, secondary otherwise.
    enum class Tone { secondary, good, warning };
    Tone messageTone = Tone::secondary;
    std::optional<QString> remotePreviewURL;

    static HiResMatchingRowModel of(const HiResRequest &request, const QHash<QString, QString> &matchedOriginalPaths);
};

// One request of the matching card: Lumora's photo beside the original that would be sent, its
// status and the actions that fit it.
class HiResMatchingRow : public QWidget
{
    Q_OBJECT
public:
    HiResMatchingRow(HiResView *view, QWidget *parent);
    void setRequest(const HiResRequest &request, const HiResMatchingRowModel &model, const QString &accessToken);

    const QString &requestID() const { return m_requestID; }
    QLabel *messageLabel() const { return m_message; }
    TrovaraButton *pickButton() const { return m_pick; }
    TrovaraButton *replaceButton() const { return m_replace; }
    TrovaraButton *sendButton() const { return m_send; }
    QWidget *progress() const { return m_progress; }
    QLabel *progressWord() const { return m_progressWord; }
    QWidget *deliveredBadge() const { return m_delivered; }
    QLabel *originalName() const { return m_originalName; }
    QLabel *eventName() const { return m_event; }
    HiResComparisonPreviewView *remotePreview() const { return m_remotePreview; }
    HiResComparisonPreviewView *originalPreview() const { return m_originalPreview; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrangeStatus();

    HiResView *m_view;
    QString m_requestID;
    QBoxLayout *m_status;
    HiResComparisonPreviewView *m_remotePreview;
    HiResComparisonPreviewView *m_originalPreview;
    QLabel *m_remoteName;
    QLabel *m_originalName;
    QLabel *m_name;
    QLabel *m_event;
    QLabel *m_message;
    QWidget *m_actions;
    TrovaraButton *m_pick;
    TrovaraButton *m_replace;
    TrovaraButton *m_send;
    QWidget *m_progress;
    QLabel *m_progressWord;
    QWidget *m_delivered;
};

// The matching card: every open request plus those delivered in the last 24 hours, each with its
// previews and actions, and a re-send of every failed request.
class HiResMatchingCard : public QWidget
{
    Q_OBJECT
public:
    explicit HiResMatchingCard(HiResView *view);
    void refresh();

    QLabel *countLabel() const { return m_count; }
    TrovaraButton *retryAllButton() const { return m_retryAll; }
    QWidget *emptyState() const { return m_empty; }
    HiResLazyList *list() const { return m_scroll; }
    // The rows built for the requests in view (and a margin), in list order.
    QList<HiResMatchingRow *> rows() const;
    // The row of a request in view; none while it is scrolled away.
    HiResMatchingRow *row(const QString &requestID) const;

private:
    void bindRow(HiResMatchingRow *row, int index) const;

    HiResView *m_view;
    QLabel *m_count;
    TrovaraButton *m_retryAll;
    QWidget *m_empty;
    HiResLazyList *m_scroll;
    QList<HiResRequest> m_requests;
    QString m_token;
};

// One line of the history card.
class HiResHistoryRow : public QWidget
{
    Q_OBJECT
public:
    HiResHistoryRow(HiResView *view, QWidget *parent);
    void setRequest(const HiResRequest &request, bool last);

    const QString &requestID() const { return m_requestID; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *eventLabel() const { return m_event; }
    QLabel *statusLine() const { return m_status; }
    QLabel *timeLabel() const { return m_time; }
    QWidget *divider() const { return m_divider; }
    QAbstractButton *deleteButton() const { return m_delete; }

private:
    HiResView *m_view;
    QString m_requestID;
    class TrovaraSymbolView *m_symbol;
    QLabel *m_name;
    QLabel *m_event;
    QLabel *m_status;
    QLabel *m_time;
    QWidget *m_divider;
    QAbstractButton *m_delete;
};

// The history card: every request, newest first, with "Retry All", "Clear All" and a delete per row.
class HiResHistoryCard : public QWidget
{
    Q_OBJECT
public:
    explicit HiResHistoryCard(HiResView *view);
    void refresh();

    QLabel *countBadge() const { return m_badge; }
    TrovaraButton *retryAllButton() const { return m_retryAll; }
    TrovaraButton *clearAllButton() const { return m_clearAll; }
    QWidget *emptyState() const { return m_empty; }
    HiResLazyList *list() const { return m_scroll; }
    // The rows built for the requests in view (and a margin), in list order.
    QList<HiResHistoryRow *> rows() const;

private:
    HiResView *m_view;
    QLabel *m_badge;
    TrovaraButton *m_retryAll;
    TrovaraButton *m_clearAll;
    QWidget *m_empty;
    HiResLazyList *m_scroll;
    QList<HiResRequest> m_requests;
};

} // namespace trovara
