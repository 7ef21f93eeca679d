#pragma once

#include "core/runner/runner_admin_native_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace trovara {

class RunnerAdminManagementSheet;

// The admin console laid over a screen: a dimmed backdrop that takes every click and the console
// as a rounded card sized to the room the screen gives it. Each opening makes a new console.
class RunnerAdminConsoleOverlay : public QWidget
{
    Q_OBJECT
public:
    using ModelFactory = std::function<std::unique_ptr<RunnerAdminNativeModel>()>;

    // Covers `host` and follows its size. Without a factory the one the coordinator set is used
    // (the program's keyring), else a model on the system keyring.
    explicit RunnerAdminConsoleOverlay(QWidget *host, ModelFactory makeModel = {});
    static void setDefaultModelFactory(ModelFactory makeModel);

    RunnerAdminManagementSheet *console() const { return m_console; }
    // The card's frame for a host of this size.
    static QRect cardRect(const QSize &available);

Q_SIGNALS:
    // The console's own close: the host reloads what the console may have changed.
    void closedFromConsole();
    // A click beside the card.
    void dismissedByBackdrop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static ModelFactory &defaultModelFactory();

    QWidget *m_card = nullptr;
    RunnerAdminManagementSheet *m_console = nullptr;
};

} // namespace trovara
