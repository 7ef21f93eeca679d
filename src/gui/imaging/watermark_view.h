#pragma once

#include <QWidget>

namespace trovara {

// The watermark screen.
class WatermarkView : public QWidget
{
    Q_OBJECT
public:
    explicit WatermarkView(QWidget *parent = nullptr);
};

} // namespace trovara
