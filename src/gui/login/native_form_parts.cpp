#include "gui/login/native_form_parts.h"

#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_activity_indicator.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

namespace trovara {

NativeFormLogo::NativeFormLogo(QSize size, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size);
    setAccessibleName(QStringLiteral("Trovara"));
}

void NativeFormLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage logo(QStringLiteral(":/trovara/TrovaraLogo.png"));
    if (logo.isNull()) {
        const int side = std::min(width(), height());
        const QPixmap camera =
            TrovaraStyle::symbol(QStringLiteral("camera.fill"), TrovaraColors::primaryText(this), side, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), camera);
        return;
    }
    const QSizeF scaled = QSizeF(logo.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.setClipPath(TrovaraStyle::continuousRoundedRect(target, 18));
    p.drawImage(target, logo);
}

QLineEdit *nativeFormField(const QString &placeholder, const QFont &font, int height, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(font);
    field->setFixedHeight(height);
    return field;
}

QLabel *nativeFormErrorLabel(QWidget *parent)
{
    auto *label = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(13), parent);
    label->setWordWrap(true);
    setLabelColor(label, TrovaraColors::systemRed(label));
    label->hide();
    return label;
}

void fillWithCenteredSpinner(QWidget *container, QAbstractButton *button, TrovaraActivityIndicator *spinner)
{
    auto *layout = new QGridLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button, 0, 0);
    layout->addWidget(spinner, 0, 0, Qt::AlignCenter);
    spinner->raise();
    spinner->hide();
}

void setSpinning(TrovaraActivityIndicator *spinner, bool spinning)
{
    if (spinning)
        spinner->startAnimation();
    else
        spinner->stopAnimation();
    spinner->setVisible(spinning);
}

void installReturnKey(QWidget *form, QAbstractButton *button)
{
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), form);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    }
}

void focusAfterAppearing(QWidget *form, QWidget *field)
{
    QTimer::singleShot(0, form, [form = QPointer(form), field = QPointer(field)] {
        if (!form || !field)
            return;
        form->window()->raise();
        form->window()->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace trovara
