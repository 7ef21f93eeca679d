#pragma once

#include "gui/design/qj_glass_card.h"

#include <QColor>
#include <QVariantAnimation>

class QLabel;

namespace trovara {

// A glass card with an icon tile, a caption and a number that counts to each new value.
class QJStatCard : public QJGlassCard
{
    Q_OBJECT
public:
    QJStatCard(const QString &title, qint64 value, const QString &icon, const QColor &tint, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    // The number on screen right now (it trails `value` while counting).
    QString displayedText() const;

private:
    static QWidget *buildContent(const QString &title, const QString &icon, const QColor &tint);

    qint64 m_value;
    QLabel *m_valueLabel;
    QVariantAnimation m_animation;
};

} // namespace trovara
