#pragma once

#include <QLabel>

namespace trovara {

// A one-line label that shortens its text with an ellipsis to the width it is given, instead of
// asking its layout for more room, and shows the whole text as its tooltip while it is cut. For
// status lines whose length is not known in advance. text() stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    void setElideMode(Qt::TextElideMode mode);
    // Cuts a sentence after its last whole word rather than inside one (with the end elided).
    void setElideAtWords(bool atWords);
    // The text as drawn at the current width.
    QString shownText() const;
    // Whether the text is cut at the current width.
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    Qt::TextElideMode m_mode = Qt::ElideRight;
    bool m_atWords = false;
};

} // namespace trovara
