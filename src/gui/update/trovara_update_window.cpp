/*
 * Hosts a TrovaraUpdateView in a dialog and refuses to be dismissed when the update is forced. The
 * flag is copied from the info at construction; the window hints, reject() and closeEvent() all go
 * by it.
 */
#include "gui/update/trovara_update_window.h"

#include "gui/update/trovara_update_view.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace trovara {

TrovaraUpdateWindow::TrovaraUpdateWindow(const TrovaraUpdateInfo &info, std::function<void()> onLater, QWidget *parent)
    : QDialog(parent)
    , m_forced(info.forceUpdate)
{
    setWindowTitle(QStringLiteral("Trovara — Update"));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!m_forced)
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowModality(Qt::WindowModal);

    m_view = new TrovaraUpdateView(info, std::move(onLater), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 0, Qt::AlignCenter);
    // The height follows the content but not below 360: a hint of 300 gives 360, a hint of 520
    // stays 520.
    resize(480, std::max(360, m_view->sizeHint().height()));
}

void TrovaraUpdateWindow::reject()
{
    if (m_forced)
        return;
    QDialog::reject();
}

void TrovaraUpdateWindow::closeEvent(QCloseEvent *event)
{
    if (m_forced) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace trovara
