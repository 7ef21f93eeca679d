#pragma once

#include <QWidget>

namespace trovara {

class BIBAnalyzerStore;

// The bib search screen.
class BIBAnalyzerView : public QWidget
{
    Q_OBJECT
public:
    explicit BIBAnalyzerView(BIBAnalyzerStore *bibAnalyzerStore, QWidget *parent = nullptr);
};

} // namespace trovara
