#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/canopy.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace trovara {

class LinkButton;
class RoundedPanel;
class SymbolButton;
class SymbolLabel;
class TrovaraActivityIndicator;

// The Canopy choice and search state that the upload screen owns and its picker shows and edits:
// the chosen Canopy, the typed text, the last results, the busy flag and the message.
class CanopySearchState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<Canopy> &selectedTree() const { return m_selectedTree; }
    const QString &searchText() const { return m_searchText; }
    const QList<Canopy> &results() const { return m_results; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    void setSelectedTree(const std::optional<Canopy> &tree);
    void setSearchText(const QString &text);
    void setResults(const QList<Canopy> &results);
    void setSearching(bool searching);
    void setErrorMessage(const std::optional<QString> &message);

Q_SIGNALS:
    void selectedTreeChanged();
    void searchTextChanged();
    // Results, busy flag or message changed.
    void changed();

private:
    std::optional<Canopy> m_selectedTree;
    QString m_searchText;
    QList<Canopy> m_results;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
};

// A Canopy's cover: the image at its cover address, or the tree symbol on a green tile. Only
// http and https addresses are loaded.
class CanopyCoverView : public QWidget
{
    Q_OBJECT
public:
    CanopyCoverView(const Canopy &tree, int side, QWidget *parent = nullptr);
    ~CanopyCoverView() override;

    // The cover address when it is a usable http or https address.
    static std::optional<QUrl> coverAddress(const Canopy &tree);
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> load(QPointer<CanopyCoverView> self, QUrl url, CancellationToken token);

    std::optional<QUrl> m_url;
    QImage m_image;
    CancellationToken m_loading;
};

// Finds and chooses the Canopy of an upload: a search field whose typing starts a debounced
// search run by the host, up to eight matching results, and the chosen Canopy with "Ganti". From
// the field the arrow keys highlight a result and Return chooses it; Tab reaches the results too.
class CanopyPickerView : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> search;
        std::function<void()> cancelSearch;
        std::function<void()> clear;
    };

    static constexpr std::chrono::milliseconds debounceInterval{400};
    static constexpr int maximumListedResults = 8;

    CanopyPickerView(CanopySearchState *state, Actions actions, QWidget *parent = nullptr);
    ~CanopyPickerView() override;

    // Whether the Canopy's name matches the typed text: whole text, word by word, or letters
    // and digits only; case- and accent-insensitive.
    static bool matchesTypedTreeName(const Canopy &tree, const QString &query);
    // An ISO 8601 date-time as "dd MMM yyyy" in Indonesian; any other text unchanged.
    static QString displayEventDate(const QString &text);
    // The rows the picker lists for the current results and text.
    static QList<Canopy> listedResults(const QList<Canopy> &results, const QString &searchText);

    void scheduleSearch();
    bool hasPendingSearch() const { return m_debounceTask.has_value(); }

    // Parts tests reach for.
    QLineEdit *searchField() const { return m_field; }
    QList<QAbstractButton *> resultButtons() const { return m_rowButtons; }
    QAbstractButton *changeButton() const { return m_changeButton; }
    QAbstractButton *clearButton() const;
    QLabel *errorLabel() const;
    bool showsSelection() const;

    // The result the arrow keys have highlighted in the field (-1: none); Return chooses it.
    int currentRow() const { return m_currentRow; }

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSearchTextChanged();
    void onReturnPressed();
    void choose(const Canopy &tree);
    void refresh();
    void rebuildSelection();
    void rebuildResults();
    void cancelDebounce();
    void setCurrentRow(int row);
    static QCoro::Task<> debounce(QPointer<CanopyPickerView> self, CancellationToken token);

    QPointer<CanopySearchState> m_state;
    Actions m_actions;
    std::optional<CancellationToken> m_debounceTask;

    QWidget *m_searchFace = nullptr;
    QLineEdit *m_field = nullptr;
    TrovaraActivityIndicator *m_spinner = nullptr;
    SymbolButton *m_clear = nullptr;
    RoundedPanel *m_resultsPanel = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    QList<QAbstractButton *> m_rowButtons;
    SymbolLabel *m_error = nullptr;
    RoundedPanel *m_selectionFace = nullptr;
    QWidget *m_selectionContent = nullptr;
    QAbstractButton *m_changeButton = nullptr;
    std::optional<Canopy> m_shownSelection;
    QList<Canopy> m_shownRows;
    bool m_rowsShown = false;
    int m_currentRow = -1;
};

} // namespace trovara
