#pragma once

#include <QWidget>

namespace trovara {

// The Google Drive screen.
class GoogleDriveView : public QWidget
{
    Q_OBJECT
public:
    explicit GoogleDriveView(QWidget *parent = nullptr);
};

} // namespace trovara
