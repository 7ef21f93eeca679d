#pragma once

#include "gui/drive/google_drive_screen_state.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace trovara {

class SymbolLabel;
class TrovaraButton;

// The picker's rows: indexes into the service's folder list, with the current destination marked.
class DestinationFolderListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { FolderIDRole = Qt::UserRole + 1, IsDestinationRole };

    using QAbstractListModel::QAbstractListModel;

    void set(const QList<GoogleDriveFolder> &folders, std::vector<int> rows, const QString &destinationID);
    const GoogleDriveFolder &folderAt(int row) const { return m_folders[m_rows[size_t(row)]]; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<GoogleDriveFolder> m_folders;
    std::vector<int> m_rows;
    QString m_destinationID;
};

// Draws a folder row (open area and a "Pilih" or "Terpilih" button) and tells which part was hit.
class DestinationFolderDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 48;
    static QRect chooseButtonRect(const QRect &row, bool isDestination);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

Q_SIGNALS:
    void openRequested(int row);
    void chooseRequested(int row);
};

// The destination folder picker: browse the account's folders level by level with a breadcrumb,
// search them all by name, open a folder (also from a search result) and choose one. Works on the
// folder list the service has loaded; the only request it asks for is the reload of an empty list.
class DestinationFolderPicker : public QWidget
{
    Q_OBJECT
public:
    explicit DestinationFolderPicker(QWidget *parent = nullptr);

    // The service's folders, destination and flags. The list is worked out again only when what it
    // depends on changed.
    void apply(const GoogleDriveScreenState &state);
    // Back to the top level with an empty search.
    void reset();
    void focusSearch();

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QList<GoogleDriveFolder> &navigationPath() const { return m_path; }
    std::optional<GoogleDriveFolder> currentDestinationFolder() const;
    QList<GoogleDriveFolder> filteredDestinationFolders() const;
    // Opens a folder: its loaded ancestors become the path and the search is cleared.
    void openFolder(const GoogleDriveFolder &folder);
    // Keeps the first `count` folders of the path.
    void truncatePath(int count);

    // ---- widgets tests drive
    QLineEdit *searchField() const { return m_search; }
    QLabel *searchHint() const { return m_searchHint; }
    QWidget *breadcrumb() const { return m_breadcrumb; }
    // "Drive Saya" first, then one button per folder of the path.
    QList<TrovaraButton *> breadcrumbButtons() const { return m_crumbs; }
    QWidget *activeFolderRow() const { return m_activeRow; }
    TrovaraButton *useActiveFolderButton() const { return m_useActive; }
    QListView *listView() const { return m_list; }
    DestinationFolderListModel *model() const { return m_model; }
    // The area shown below the divider: loading, empty, list or nothing-listed.
    QWidget *currentArea() const;
    QWidget *loadingArea() const { return m_loading; }
    QWidget *emptyArea() const { return m_empty; }
    QWidget *noMatchArea() const { return m_noMatch; }
    TrovaraButton *reloadButton() const { return m_reload; }
    QLabel *noMatchLabel() const { return m_noMatchTitle; }
    QLabel *currentFolderLabel() const { return m_currentFolderLabel; }
    TrovaraButton *useCurrentFolderButton() const { return m_useCurrent; }

Q_SIGNALS:
    void closeRequested();
    void folderChosen(const GoogleDriveFolder &folder);
    void reloadRequested();

private:
    void rebuild();
    void rebuildBreadcrumb();

    GoogleDriveScreenState m_state;
    QString m_searchText;
    QList<GoogleDriveFolder> m_path;

    QLineEdit *m_search;
    QLabel *m_searchHint;
    QWidget *m_breadcrumb;
    QHBoxLayout *m_breadcrumbLayout;
    QList<TrovaraButton *> m_crumbs;
    QStringList m_crumbIDs;
    QWidget *m_activeRow;
    SymbolLabel *m_activeLabel;
    TrovaraButton *m_useActive;
    QStackedWidget *m_areas;
    QWidget *m_loading;
    QWidget *m_empty;
    TrovaraButton *m_reload;
    QListView *m_list;
    DestinationFolderListModel *m_model;
    QWidget *m_noMatch;
    QLabel *m_noMatchTitle;
    QLabel *m_currentFolderLabel;
    TrovaraButton *m_useCurrent;
};

} // namespace trovara
