#pragma once

#include <QMainWindow>

namespace trovara {

// The program's one window.
class TrovaraMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit TrovaraMainWindow(QWidget *parent = nullptr);
};

} // namespace trovara
