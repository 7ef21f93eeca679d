#pragma once

#include <QWidget>

namespace trovara {

// The LUT editor.
class LUTView : public QWidget
{
    Q_OBJECT
public:
    explicit LUTView(QWidget *parent = nullptr);
};

} // namespace trovara
