#pragma once

#include "core/common/cancellation_token.h"
#include "core/hires/hi_res_event_recap.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_tree_service.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace trovara {

class HiResBoundedList;

class HiResView;
class SegmentedPicker;
class SessionStore;
class SymbolButton;

// One event of the recap: its cover, its name (the Canopy's official one once a lookup on Lumora
// finds it) and the number of originals Lumora confirmed in the period.
class HiResEventRecapRow : public QWidget
{
    Q_OBJECT
public:
    HiResEventRecapRow(SessionStore *session, LumoraTreeService::RankedCanopiesSink canopySearchSink,
                       std::function<void()> onDelete, QWidget *parent = nullptr);
    ~HiResEventRecapRow() override;

    void setRecap(const HiResEventRecap &recap);
    const HiResEventRecap &recap() const { return m_recap; }
    QString displayedName() const;
    const std::optional<Canopy> &officialTree() const { return m_officialTree; }
    // The event identifier, name and cover: a change starts the lookup again.
    QString lookupKey() const;
    // The cover address in use, when it may be loaded (http or https).
    std::optional<QUrl> coverURL() const;
    const QImage &cover() const { return m_cover; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *countLabel() const { return m_count; }
    SymbolButton *hideButton() const { return m_hide; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restartLookup();
    void restartCover();
    void applyName();
    static QCoro::Task<> resolveOfficialTree(QPointer<HiResEventRecapRow> self, CancellationToken token);
    static QCoro::Task<> loadCover(QPointer<HiResEventRecapRow> self, QUrl url, CancellationToken token);

    QPointer<SessionStore> m_session;
    LumoraTreeService::RankedCanopiesSink m_canopySearchSink;
    std::function<void()> m_onDelete;
    HiResEventRecap m_recap;
    std::optional<Canopy> m_officialTree;
    QString m_runningLookup;
    std::optional<CancellationToken> m_lookup;
    std::optional<QUrl> m_runningCover;
    std::optional<CancellationToken> m_coverTask;
    QImage m_cover;
    QWidget *m_profile;
    QLabel *m_name;
    QLabel *m_count;
    SymbolButton *m_hide;
};

// The recap card: the period picker and one row per event with deliveries or requests in it.
class HiResEventRecapCard : public QWidget
{
    Q_OBJECT
public:
    explicit HiResEventRecapCard(HiResView *view);
    void refresh();

    SegmentedPicker *periodPicker() const { return m_period; }
    QLabel *emptyState() const { return m_empty; }
    QList<HiResEventRecapRow *> rows() const { return m_rowList; }

    static QString periodLabel(HiResRecapPeriod period);

private:
    HiResView *m_view;
    SegmentedPicker *m_period;
    QLabel *m_empty;
    HiResBoundedList *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<HiResEventRecapRow *> m_rowList;
};

} // namespace trovara
