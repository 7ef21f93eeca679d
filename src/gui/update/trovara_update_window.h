#pragma once

#include "core/update/trovara_update_info.h"

#include <QDialog>

#include <functional>

namespace trovara {

class TrovaraUpdateView;

// The update sheet: a window-modal dialog over the main window, titled "Trovara — Update". A
// forced update cannot be dismissed: Escape and the window's close are refused.
class TrovaraUpdateWindow : public QDialog
{
    Q_OBJECT
public:
    TrovaraUpdateWindow(const TrovaraUpdateInfo &info, std::function<void()> onLater, QWidget *parent = nullptr);

    TrovaraUpdateView *updateView() const { return m_view; }
    bool isForced() const { return m_forced; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TrovaraUpdateView *m_view;
    bool m_forced;
};

} // namespace trovara
