#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace trovara {

class TrovaraButton;
class TrovaraSectionCard;

// The sign-in card: the mark and name, one button that asks for the web sign-in, and a note that
// Lumora's own page handles the password and the authenticator code.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(const QString &title = QStringLiteral("Login Lumora"), QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    // Null when the mark asset cannot be loaded.
    QLabel *markLabel() const { return m_mark; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    TrovaraButton *loginButton() const { return m_button; }
    QLabel *noteLabel() const { return m_note; }
    TrovaraSectionCard *card() const { return m_card; }

public Q_SLOTS:
    void startWebLogin();

protected:
    void changeEvent(QEvent *event) override;

private:
    // Follows "TrovaraNightMode": white name lines when on.
    void applyNightMode();

    QString m_title;
    TrovaraSectionCard *m_card = nullptr;
    QLabel *m_mark = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_subtitle = nullptr;
    TrovaraButton *m_button = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace trovara
