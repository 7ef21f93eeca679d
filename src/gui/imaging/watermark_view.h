#pragma once

#include <QWidget>

namespace trovara {

class WatermarkManager;

// The watermark screen.
class WatermarkView : public QWidget
{
    Q_OBJECT
public:
    explicit WatermarkView(WatermarkManager *watermarkManager, QWidget *parent = nullptr);
};

} // namespace trovara
