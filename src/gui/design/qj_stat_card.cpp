/*
 * Shows a number that counts to its new value. buildContent lays out the tile, caption and number
 * label, and the constructor finds that label again by object name. setValue records the target at
 * once and starts the animation, whose valueChanged signal writes each step into the label, so
 * value() can be ahead of displayedText().
 */
#include "gui/design/qj_stat_card.h"

#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace trovara {

// Static because it runs while the base class's arguments are evaluated, before this object's
// members exist.
QWidget *QJStatCard::buildContent(const QString &title, const QString &icon, const QColor &tint)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new TrovaraIconTile(icon, tint, 46, 13, 22, TrovaraIconTile::Fill::Gradient), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *caption = new QLabel(title);
    caption->setFont(TrovaraStyle::caption());
    caption->setForegroundRole(QPalette::PlaceholderText);
    auto *number = new QLabel;
    number->setFont(TrovaraStyle::systemFont(20, QFont::Bold));
    texts->addWidget(caption);
    texts->addWidget(number);
    row->addLayout(texts);
    row->addStretch(1);
    number->setObjectName(QStringLiteral("statValue"));
    return content;
}

QJStatCard::QJStatCard(const QString &title, qint64 value, const QString &icon, const QColor &tint, QWidget *parent)
    : QJGlassCard(buildContent(title, icon, tint), parent)
    , m_value(value)
    , m_valueLabel(content()->findChild<QLabel *>(QStringLiteral("statValue")))
{
    // The first value is shown at once, without counting.
    m_valueLabel->setText(QString::number(value));
    // A short, well-damped ease stands in for the spring the number settles with.
    m_animation.setDuration(500);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Rounded, as a cast alone would cut 14.6 down to 14.
        m_valueLabel->setText(QString::number(qint64(std::llround(v.toDouble()))));
    });
}

void QJStatCard::setValue(qint64 value)
{
    if (value == m_value)
        return;
    // A change in mid-count goes on from the number reached: with 14.6 reached on the way from 10
    // to 20, a new value of 30 counts from 14.6, without a jump back to 10 or on to 20.
    const double from = m_animation.state() == QAbstractAnimation::Running ? m_animation.currentValue().toDouble()
                                                                          : double(m_value);
    m_value = value;
    m_animation.stop();
    m_animation.setStartValue(from);
    m_animation.setEndValue(double(value));
    m_animation.start();
}

QString QJStatCard::displayedText() const
{
    return m_valueLabel->text();
}

} // namespace trovara
