#pragma once

#include <QAbstractButton>

namespace trovara {

// One entry of the main window's sidebar: its symbol and name, and for the hi-res screen the count
// of open requests on a red badge. The selected entry lies on a blue-to-cyan pill; keyboard focus
// shows as a ring, and Space or Return choose the entry.
class DashboardSidebarItem : public QAbstractButton
{
    Q_OBJECT
public:
    DashboardSidebarItem(const QString &entry, const QString &icon, const QString &displayName, QWidget *parent = nullptr);

    const QString &entry() const { return m_entry; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Empty hides the badge; the accessible text is the tooltip.
    void setBadge(const QString &text, const QString &accessibleText);
    const QString &badgeText() const { return m_badge; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_entry;
    QString m_icon;
    QString m_displayName;
    QString m_badge;
    bool m_selected = false;
};

} // namespace trovara
