/*
 * Opens the update sheet without blocking and routes its endings, whether through the "later"
 * callback or the dialog's own closing, into one cleanup on finished().
 */
#include "gui/update/trovara_update_presenter.h"

#include "core/update/trovara_update_service.h"
#include "gui/update/trovara_update_window.h"

#include <QPointer>

namespace trovara {

TrovaraUpdatePresenter::TrovaraUpdatePresenter(TrovaraUpdateService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

bool TrovaraUpdatePresenter::presentUpdateIfNeeded(QWidget *window)
{
    const std::optional<TrovaraUpdateInfo> info = m_service.updateInfo();
    if (!info || m_updateWindow || !window)
        return false;
    // The callback lives in the sheet, so it holds a guarded pointer in case the presenter goes
    // first.
    QPointer<TrovaraUpdatePresenter> self(this);
    auto *sheet = new TrovaraUpdateWindow(
        *info,
        [self] {
            if (self)
                self->later();
        },
        window);
    m_updateWindow = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetEnded(sheet); });
    sheet->open();
    return true;
}

void TrovaraUpdatePresenter::later()
{
    if (!m_updateWindow)
        return;
    m_service.clearUpdate();
    TrovaraUpdateWindow *sheet = m_updateWindow;
    // Reset before done(), which emits finished() and so runs sheetEnded() within this call; a
    // repeated later() then returns at once.
    m_updateWindow = nullptr;
    sheet->done(QDialog::Rejected);
}

void TrovaraUpdatePresenter::sheetEnded(TrovaraUpdateWindow *sheet)
{
    if (m_updateWindow == sheet)
        m_updateWindow = nullptr;
    m_service.clearUpdate();
    // Deferred: finished() is still being delivered from inside the sheet.
    sheet->deleteLater();
}

} // namespace trovara
