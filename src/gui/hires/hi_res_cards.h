#pragma once

#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace trovara {

class HiResView;
class SymbolButton;
class SymbolLabel;
class ToggleSwitch;
class TrovaraActivityIndicator;
class TrovaraButton;
class TrovaraSymbolView;

// The monitor card: the switch, the polling interval and the monitor's status line. It writes
// only the store's two settings; the screen turns each change into a restart.
class HiResMonitorCard : public QWidget
{
    Q_OBJECT
public:
    explicit HiResMonitorCard(HiResView *view);
    void refresh();

    ToggleSwitch *enabledSwitch() const { return m_switch; }
    QComboBox *intervalPicker() const { return m_interval; }
    QLabel *subtitle() const { return m_subtitle; }
    QLabel *statusLine() const { return m_status; }
    TrovaraSymbolView *statusMark() const { return m_mark; }
    TrovaraSymbolView *endpointMark() const { return m_endpoint; }

    // The interval choices, in the picker's order.
    static const QList<std::pair<QString, qint64>> &intervals();

private:
    HiResView *m_view;
    ToggleSwitch *m_switch;
    QComboBox *m_interval;
    QLabel *m_subtitle;
    QLabel *m_status;
    TrovaraSymbolView *m_mark;
    TrovaraSymbolView *m_endpoint;
};

// The queue card: four counts of the request list and the latest check. Read-only.
class HiResQueueCard : public QWidget
{
    Q_OBJECT
public:
    explicit HiResQueueCard(HiResView *view);
    void refresh();

    // The tile values as shown, in order: requests, pending, failed, delivered.
    QStringList tileValues() const;
    QLabel *lastCheckLine() const { return m_lastCheck; }
    bool tilesInOneRow() const { return m_oneRow; }

    // As narrow as two tiles side by side: a narrower width turns the row into the grid.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrangeTiles(int width);

    HiResView *m_view;
    QGridLayout *m_grid;
    QList<QWidget *> m_tiles;
    QList<QLabel *> m_values;
    QLabel *m_lastCheck;
    bool m_oneRow = true;
};

// The originals folder card: the local folder and the Google Drive folder of originals, the Drive
// folder and photo-name searches, and how matching works.
class HiResOriginalFolderCard : public QWidget
{
    Q_OBJECT
public:
    explicit HiResOriginalFolderCard(HiResView *view);
    void refresh();

    QLabel *folderPath() const { return m_folderPath; }
    TrovaraButton *chooseFolderButton() const { return m_choose; }
    TrovaraButton *clearFolderButton() const { return m_clear; }
    QLabel *driveLoginHint() const { return m_loginHint; }
    QWidget *driveSection() const { return m_driveSection; }
    QLineEdit *folderSearch() const { return m_folderSearch; }
    QComboBox *drivePicker() const { return m_picker; }
    TrovaraButton *loadFoldersButton() const { return m_loadFolders; }
    TrovaraButton *useFolderButton() const { return m_use; }
    QLabel *folderCount() const { return m_count; }
    QLineEdit *photoSearch() const { return m_photoSearch; }
    // The photo-name results area's current text lines (heading and names, or its one message).
    QStringList photoResults() const;
    QLabel *chosenDriveFolder() const { return m_chosen; }
    TrovaraButton *clearDriveButton() const { return m_clearDrive; }
    QLabel *localStatus() const { return m_localStatus; }

    // "Gunakan": the picked folder from the full list, when it is still there.
    void useSelectedDriveFolder();

private:
    void rebuildPicker();
    void rebuildPhotoResults();

    HiResView *m_view;
    QLabel *m_folderPath;
    TrovaraButton *m_choose;
    TrovaraButton *m_clear;
    QLabel *m_loginHint;
    QWidget *m_driveSection;
    QLineEdit *m_folderSearch;
    SymbolButton *m_folderSearchClear;
    QComboBox *m_picker;
    TrovaraButton *m_loadFolders;
    TrovaraButton *m_use;
    QLabel *m_count;
    QLineEdit *m_photoSearch;
    SymbolButton *m_photoSearchClear;
    QWidget *m_photoResults;
    QStringList m_photoResultLines;
    QLabel *m_chosen;
    TrovaraActivityIndicator *m_driveIndexing;
    TrovaraButton *m_clearDrive;
    QWidget *m_localIndexingRow;
    TrovaraActivityIndicator *m_localIndexing;
    QLabel *m_localStatus;
    SymbolLabel *m_localReady;
    QStringList m_pickerIDs;
};

} // namespace trovara
