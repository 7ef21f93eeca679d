#pragma once

#include <QWidget>

namespace trovara {

// The settings screen.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);
};

} // namespace trovara
