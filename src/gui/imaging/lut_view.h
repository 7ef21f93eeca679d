#pragma once

#include <QWidget>

namespace trovara {

class LUTManager;

// The LUT editor.
class LUTView : public QWidget
{
    Q_OBJECT
public:
    explicit LUTView(LUTManager *lutManager, QWidget *parent = nullptr);
};

} // namespace trovara
