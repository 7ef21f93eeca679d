#pragma once

#include "gui/runner_admin/runner_admin_sheet.h"

class QLabel;

namespace trovara {

class TrovaraButton;

// Shows a publish token the portal hands out once (a new event, a rotation) in groups of four,
// and copies it unchanged to the clipboard. Nothing of the token is kept.
class RunnerAdminTokenSheet : public RunnerAdminSheet
{
    Q_OBJECT
public:
    RunnerAdminTokenSheet(const QString &title, const QString &token, QWidget *parent = nullptr);

    bool copied() const { return m_copied; }
    void copy();

    QLabel *tokenLabel() const { return m_tokenLabel; }
    TrovaraButton *copyButton() const { return m_copy; }
    TrovaraButton *doneButton() const { return m_done; }

private:
    void refresh() override;

    QString m_token;
    bool m_copied = false;
    QLabel *m_tokenLabel = nullptr;
    TrovaraButton *m_copy = nullptr;
    TrovaraButton *m_done = nullptr;
};

} // namespace trovara
