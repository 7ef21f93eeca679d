#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace trovara {

class TrovaraUpdateService;
class TrovaraUpdateWindow;

// Shows the update sheet over the main window while the update checker holds a newer version,
// one sheet at a time. However the sheet ends, the pending update is cleared with it.
class TrovaraUpdatePresenter : public QObject
{
    Q_OBJECT
public:
    explicit TrovaraUpdatePresenter(TrovaraUpdateService &service, QObject *parent = nullptr);

    // Returns whether a sheet was put up: not without a pending update, a window, or while one shows.
    bool presentUpdateIfNeeded(QWidget *window);
    TrovaraUpdateWindow *updateWindow() const { return m_updateWindow; }

private:
    void later();
    void sheetEnded(TrovaraUpdateWindow *sheet);

    TrovaraUpdateService &m_service;
    QPointer<TrovaraUpdateWindow> m_updateWindow;
};

} // namespace trovara
