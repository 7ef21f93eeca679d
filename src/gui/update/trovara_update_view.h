#pragma once

#include "core/update/trovara_update_info.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace trovara {

class TrovaraButton;

// The content of the update sheet: the newer version, its changes, and the way to the download
// or (unless the update is forced) to postpone it.
class TrovaraUpdateView : public QWidget
{
    Q_OBJECT
public:
    TrovaraUpdateView(TrovaraUpdateInfo info, std::function<void()> onLater, QWidget *parent = nullptr);

    const TrovaraUpdateInfo &info() const { return m_info; }
    bool isOpening() const { return m_opening; }
    // The download is offered only for an https address.
    static bool isDownloadAddressAllowed(const std::optional<QUrl> &url);

    QLabel *headingLabel() const { return m_heading; }
    QLabel *versionLabel() const { return m_version; }
    // Null without changes.
    QWidget *changelogSection() const { return m_changelog; }
    // Null for a forced update.
    TrovaraButton *laterButton() const { return m_later; }
    TrovaraButton *downloadButton() const { return m_download; }

public Q_SLOTS:
    void download();

private:
    void setOpening(bool opening);

    TrovaraUpdateInfo m_info;
    std::function<void()> m_onLater;
    bool m_opening = false;

    QLabel *m_heading = nullptr;
    QLabel *m_version = nullptr;
    QWidget *m_changelog = nullptr;
    TrovaraButton *m_later = nullptr;
    TrovaraButton *m_download = nullptr;
};

} // namespace trovara
