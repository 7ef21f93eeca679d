#pragma once

#include <QWidget>

namespace trovara {

// The hi-res screen.
class HiResView : public QWidget
{
    Q_OBJECT
public:
    explicit HiResView(QWidget *parent = nullptr);
};

} // namespace trovara
