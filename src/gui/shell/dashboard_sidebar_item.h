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
    // One size for the names of the whole list, so that choosing an entry never changes its size.
    void setLabelPixelSize(int pixelSize);
    // The largest size, down to 3 pixels below the usual 16, at which the name fits beside the
    // symbol and the badge in the regular weight.
    int fittingLabelPixelSize() const;
    // What the name is drawn in: the list's size, semibold while selected where that fits too.
    QFont labelFont() const;
    // Where the name may go.
    QRect labelBox() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF badgeCapsule() const;

    QString m_entry;
    QString m_icon;
    QString m_displayName;
    QString m_badge;
    bool m_selected = false;
    int m_labelPixelSize = 16;
};

} // namespace trovara
