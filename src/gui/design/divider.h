#pragma once

#include <QWidget>

namespace trovara {

// A one-pixel hairline in the quaternary colour across its row, optionally starting
// `leadingIndent` pixels in from the leading edge (as list separators under an icon column do).
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(int leadingIndent = 0, QWidget *parent = nullptr);
    explicit Divider(QWidget *parent)
        : Divider(0, parent)
    {
    }

    int leadingIndent() const { return m_indent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_indent;
};

} // namespace trovara
