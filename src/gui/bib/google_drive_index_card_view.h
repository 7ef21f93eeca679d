#pragma once

#include "core/drive/google_drive_records.h"
#include "gui/bib/bib_widgets.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

class QAbstractButton;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace trovara {

class BIBAnalyzerStore;
class GoogleDriveIndexSyncCoordinator;
class GoogleDriveService;
class TrovaraButton;
class UserDefaults;

class GoogleDriveIndexCardView;

// The sheet that picks the Drive folder to index: a filter field, the account's folders (the
// chosen one ticked) and an empty entry when nothing matches.
class GoogleDriveIndexFolderPicker : public QDialog
{
    Q_OBJECT
public:
    explicit GoogleDriveIndexFolderPicker(GoogleDriveIndexCardView *card);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    // The empty entry's title and subtitle, or empty texts while folders are listed.
    QString emptyTitle() const;
    QString emptySubtitle() const;
    void reload();

private:
    GoogleDriveIndexCardView *m_card;
    QLineEdit *m_search;
    QStackedWidget *m_pages;
    QListWidget *m_list;
    BIBLabel *m_emptyTitle;
    BIBLabel *m_emptySubtitle;
};

// The card of the bib screen that indexes a whole Drive folder: the folder choice (kept in the
// preferences), the folder list refresh, and the start of the shared folder sync, whose status
// line it shows.
class GoogleDriveIndexCardView : public BIBCardPanel
{
    Q_OBJECT
public:
    static inline const QString folderIDKey = QStringLiteral("Trovara.BIBDriveIndex.selectedFolderID.v1");
    static inline const QString folderNameKey = QStringLiteral("Trovara.BIBDriveIndex.selectedFolderName.v1");

    GoogleDriveIndexCardView(BIBAnalyzerStore *bibStore, GoogleDriveService *drive,
                             GoogleDriveIndexSyncCoordinator *syncCoordinator, UserDefaults &defaults,
                             QWidget *parent = nullptr);

    void setEvent(const QString &runnerEventSlug, const QString &eventName);

    QString driveIndexFolderID() const;
    QString savedDriveIndexFolderName() const;
    QString selectedFolderName() const;
    QList<GoogleDriveFolder> filteredFolders() const;
    static QList<GoogleDriveFolder> filterFolders(const QList<GoogleDriveFolder> &folders, const QString &text);
    QList<GoogleDriveFolder> folders() const;
    const QString &folderSearchText() const { return m_folderSearchText; }
    void setFolderSearchText(const QString &text);

    // ---- the card's actions
    void openFolderPicker();
    void chooseFolder(const GoogleDriveFolder &folder);
    void clearFolderChoice();
    void refreshFolders();
    void startSync();

    // ---- what is on the card
    BIBLabel *eventLine() const { return m_eventLine; }
    QAbstractButton *folderField() const { return m_folderField; }
    TrovaraButton *clearButton() const { return m_clear; }
    TrovaraButton *refreshButton() const { return m_refresh; }
    TrovaraButton *startButton() const { return m_start; }
    BIBLabel *statusLabel() const { return m_status; }
    GoogleDriveIndexFolderPicker *folderPicker() const { return m_picker; }

Q_SIGNALS:
    void folderChoiceChanged();

private:
    void refresh();
    static QCoro::Task<> runFolderRefresh(QPointer<GoogleDriveIndexCardView> self, QPointer<GoogleDriveService> drive);

    QPointer<BIBAnalyzerStore> m_bibStore;
    QPointer<GoogleDriveService> m_drive;
    QPointer<GoogleDriveIndexSyncCoordinator> m_sync;
    UserDefaults &m_defaults;
    QString m_runnerEventSlug;
    QString m_eventName;
    QString m_folderSearchText;

    BIBLabel *m_eventLine = nullptr;
    QAbstractButton *m_folderField = nullptr;
    TrovaraButton *m_clear = nullptr;
    TrovaraButton *m_refresh = nullptr;
    TrovaraButton *m_start = nullptr;
    BIBLabel *m_status = nullptr;
    QPointer<GoogleDriveIndexFolderPicker> m_picker;
};

} // namespace trovara
