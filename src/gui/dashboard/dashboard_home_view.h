#pragma once

#include "core/dashboard/dashboard_home_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace trovara {

class ActivityCard;
class DashboardCapsule;
class SessionStore;
class StartUploadButton;
class StatsGrid;
class StatusDot;
class SwitchTrack;
class TrovaraDashboardCard;
class TrovaraDuplicateCard;
class TrovaraStatCard;
class TrovaraSymbolView;
class UploadRecapCard;
class UploadStore;

// The home dashboard: night-mode switch, header with today's date and the sign-in chip, today's
// counters, the start button, the upload recap and the recent activity with the found-by
// figures. Its state and loops are DashboardHomeModel's; they run while the page is shown. The
// page draws everything from one snapshot per coalesced change of the stores.
class DashboardHomeView : public QWidget
{
    Q_OBJECT
public:
    // `applyNightMode` lets the window take the new appearance at once; the setting is written
    // either way.
    DashboardHomeView(UploadStore *uploadStore, SessionStore *sessionStore,
                      std::function<void(bool)> applyNightMode = {}, QWidget *parent = nullptr);
    ~DashboardHomeView() override;

    DashboardHomeModel *model() const { return m_model; }

    // ---- parts, for tests and the window
    SwitchTrack *nightModeSwitch() const { return m_nightSwitch; }
    QString nightModeSymbol() const;
    QString signInChipText() const;
    QColor signInChipColor() const;
    QString todayDateText() const;
    StartUploadButton *startButton() const { return m_start; }
    // What the start said of found photos brought back; hidden when there is nothing to say.
    QLabel *foundPhotosBackNotice() const { return m_foundBack; }
    StatsGrid *statsGrid() const { return m_grid; }
    QList<TrovaraStatCard *> statCards() const { return m_stats; }
    UploadRecapCard *recapCard() const { return m_recap; }
    ActivityCard *activityCard() const { return m_activity; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Redraws from the model now (the page also does so after every coalesced change).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildNightModeControl();
    QWidget *buildHeader();
    void startPressed();

    DashboardHomeModel *m_model;
    QPointer<SessionStore> m_sessionStore;
    std::function<void(bool)> m_applyNightMode;

    QScrollArea *m_scroll = nullptr;
    SwitchTrack *m_nightSwitch = nullptr;
    TrovaraSymbolView *m_nightSymbol = nullptr;
    QLabel *m_dateText = nullptr;
    DashboardCapsule *m_chip = nullptr;
    StatusDot *m_chipDot = nullptr;
    QLabel *m_chipText = nullptr;
    StatsGrid *m_grid = nullptr;
    QList<TrovaraStatCard *> m_stats;
    StartUploadButton *m_start = nullptr;
    QPointer<UploadStore> m_uploadStore;
    QLabel *m_foundBack = nullptr;
    UploadRecapCard *m_recap = nullptr;
    ActivityCard *m_activity = nullptr;
};

} // namespace trovara
