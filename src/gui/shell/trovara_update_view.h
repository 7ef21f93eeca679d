#pragma once

#include "core/update/trovara_update_info.h"

#include <QWidget>

#include <functional>

namespace trovara {

// The content of the update sheet.
class TrovaraUpdateView : public QWidget
{
    Q_OBJECT
public:
    TrovaraUpdateView(TrovaraUpdateInfo info, std::function<void()> onLater, QWidget *parent = nullptr);

private:
    TrovaraUpdateInfo m_info;
    std::function<void()> m_onLater;
};

} // namespace trovara
