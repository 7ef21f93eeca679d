#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace trovara {

class TrovaraActivityIndicator;

// Pieces the two form sign-in screens share.

// The bundled "TrovaraLogo.png" fitted into `size`, else the camera symbol; corners rounded 18.
class NativeFormLogo : public QWidget
{
    Q_OBJECT
public:
    NativeFormLogo(QSize size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

QLineEdit *nativeFormField(const QString &placeholder, const QFont &font, int height, QWidget *parent);
// Red, wrapping, hidden while empty.
QLabel *nativeFormErrorLabel(QWidget *parent);
// The button fills `container`; the spinner sits on its centre, hidden while stopped.
void fillWithCenteredSpinner(QWidget *container, QAbstractButton *button, TrovaraActivityIndicator *spinner);
void setSpinning(TrovaraActivityIndicator *spinner, bool spinning);
// Return anywhere in the form, the fields included, presses `button` while it is enabled.
void installReturnKey(QWidget *form, QAbstractButton *button);
// Once on screen: the window to the front and the first field focused.
void focusAfterAppearing(QWidget *form, QWidget *field);

} // namespace trovara
