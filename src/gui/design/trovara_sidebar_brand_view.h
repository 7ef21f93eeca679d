#pragma once

#include <QWidget>

class QLabel;

namespace trovara {

// The product mark at the head of the sidebar; the compact form drops the name.
class TrovaraSidebarBrandView : public QWidget
{
    Q_OBJECT
public:
    explicit TrovaraSidebarBrandView(bool compact, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    QLabel *markLabel() const { return m_mark; }
    // Null when compact.
    QLabel *nameLabel() const { return m_name; }

private:
    bool m_compact;
    QLabel *m_mark;
    QLabel *m_name = nullptr;
};

} // namespace trovara
