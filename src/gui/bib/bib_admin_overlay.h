#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace trovara {

// The admin console over the whole bib screen: a dimming layer (a click on it closes the
// console) and the console's panel in the middle, sized from the space the overlay has.
class BIBAdminOverlay : public QWidget
{
    Q_OBJECT
public:
    BIBAdminOverlay(std::function<void()> dismiss, QWidget *parent);

    // The panel's content; the overlay gives it its frame, background and outline.
    void setPanel(QWidget *panel);
    QWidget *panel() const { return m_panel; }
    QRect panelRect() const;
    // min(max(available − 48, 520 × 420), 1240 × 850).
    static QSize panelSize(const QSize &available);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<void()> m_dismiss;
    QPointer<QWidget> m_panel;
};

// The stand-in admin panel, shown while the program has no admin console to host: its header
// with the close button.
QWidget *makeBIBAdminStandInPanel(std::function<void()> onClose, QWidget *parent);

} // namespace trovara
