#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace trovara {

// A column of rows in a scroll area as tall as its rows at the width it is given, up to a maximum;
// beyond that it scrolls. The height follows rows that come, go or wrap anew.
class HiResBoundedList : public QScrollArea
{
public:
    HiResBoundedList(int maximumHeight, int spacing, QWidget *parent = nullptr);

    QWidget *list() const { return m_list; }
    QVBoxLayout *rows() const { return m_rows; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_maximumHeight;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};

} // namespace trovara
