#pragma once

#include "core/dashboard/dashboard_activity.h"
#include "core/lumora/lumora_found_by.h"
#include "core/lumora/upload_item.h"

#include <QWidget>

class QLabel;

namespace trovara {

class ActivityListModel;
class ActivityListView;
class LinkButton;
class LumoraFoundByMetric;
class SymbolButton;
class TrovaraActivityIndicator;

// The recent activity (each item of the last 24 hours with its state) and the found-by figures
// of today's photos with their status line and refresh button.
class ActivityCard : public QWidget
{
    Q_OBJECT
public:
    explicit ActivityCard(QWidget *parent = nullptr);

    void showItems(QList<UploadItem> items);
    // Rows of the store's queue (read through `queue`) and of its archived copies; gives back the
    // rows shown before.
    std::vector<DashboardActivity::Row> showRows(const std::function<const UploadQueue &()> &queue,
                                                 QList<UploadItem> archived, std::vector<DashboardActivity::Row> rows);
    void showFoundBy(const LumoraFoundByTotals &totals, bool loading, const QString &message);

    ActivityListView *list() const { return m_list; }
    ActivityListModel *listModel() const { return m_model; }
    QString emptyText() const;
    LinkButton *seeAllButton() const { return m_seeAll; }
    SymbolButton *refreshButton() const { return m_refresh; }
    TrovaraActivityIndicator *loadingIndicator() const { return m_loading; }
    QList<LumoraFoundByMetric *> metrics() const { return m_metrics; }
    QString totalText() const;
    QString messageText() const;

Q_SIGNALS:
    void refreshRequested();

private:
    ActivityListModel *m_model;
    ActivityListView *m_list;
    QLabel *m_empty;
    LinkButton *m_seeAll;
    TrovaraActivityIndicator *m_loading;
    QList<LumoraFoundByMetric *> m_metrics;
    QLabel *m_total;
    QLabel *m_message;
    SymbolButton *m_refresh;
};

} // namespace trovara
