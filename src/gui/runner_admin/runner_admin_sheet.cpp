/*
 * Holds what the admin sheets share: the constructor fits the window to the screen, and runChange
 * awaits one operation at a time, updating the busy flag and error text that a subclass draws in
 * refresh.
 */
#include "gui/runner_admin/runner_admin_sheet.h"

#include "gui/design/trovara_page_background.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace trovara {

RunnerAdminSheet::RunnerAdminSheet(QSize minimum, QSize ideal, QWidget *parent)
    : QDialog(parent)
{
    RunnerAdminParts::ensureSymbols();
    setMinimumSize(minimum);
    QSize size = ideal;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    // The minimum wins over the screen: 620×430 on 600×360 becomes 600×360, then 600×380 for a
    // minimum of 560×380.
    resize(size.expandedTo(minimum));
}

void RunnerAdminSheet::setErrorText(std::optional<QString> text)
{
    m_errorText = std::move(text);
    refresh();
}

QCoro::Task<> RunnerAdminSheet::runChange(Operation operation, bool keepLastError)
{
    if (m_busy)
        co_return;
    if (!keepLastError)
        m_errorText.reset();
    m_busy = true;
    refresh();
    // The operation outlives a closed sheet, so members are touched after the await only if the
    // sheet still exists.
    QPointer<RunnerAdminSheet> self(this);
    const Result<void, RunnerAdminNativeAPIError> done = co_await operation();
    if (!self)
        co_return;
    if (done)
        accept();
    else
        m_errorText = done.error().localizedDescription();
    m_busy = false;
    refresh();
}

void RunnerAdminSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    TrovaraPageBackground::paintWash(p, rect(), this, 0.03);
}

} // namespace trovara
