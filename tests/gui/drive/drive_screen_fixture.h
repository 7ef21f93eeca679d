/*
 * Sets up a shown Drive page for the screen tests, on top of the service and fake Drive that the
 * upload fixture provides. SetUp waits for the sharing read left over from sign-in, open() builds
 * the page and replaces its choosers with instant answers, and settle() lets service changes reach
 * the widgets. Tests then act on the page or the service and read the result back, one whole table
 * of controls at a time through enabledControls(). That table needs open() to have run first.
 */
#pragma once

#include "../shell/screenshot.h"
#include "drive_upload_fixture.h"

#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_button.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_button.h"
#include "gui/drive/destination_folder_picker.h"
#include "gui/drive/destination_qr_sheet.h"
#include "gui/drive/google_drive_destination_widgets.h"
#include "gui/drive/google_drive_queue_card.h"
#include "gui/drive/google_drive_view.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>

#include <map>
#include <memory>

namespace trovara::test {

// A queue item as the engine would list it.
inline GoogleDriveQueueItem queued(const QString &name, const QString &status, const QString &destination)
{
    // The texts derive from the name, so "a.jpg" gives "/tmp/a.jpg", "fp-a.jpg" and "Detail
    // a.jpg"; no file is created under that path.
    return GoogleDriveQueueItem(name, QStringLiteral("/tmp/") + name, QStringLiteral("fp-") + name, destination, status,
                                QStringLiteral("Detail ") + name, std::nullopt, QStringLiteral("1|1.0"));
}

// The Drive page over a signed-in Drive service with one destination folder ("Lari Pagi") on the
// fake Drive; the panels answer from the test's fields instead of opening dialogs.
class DriveScreenTest : public DriveUploadTest
{
protected:
    void SetUp() override
    {
        // A sharing read still under way from the base set-up would overlap the reads that tests
        // count or wait for.
        DriveUploadTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return !service->isLoadingDestinationSharing(); }));
    }
    void TearDown() override
    {
        // The page holds a plain pointer to the service, so it goes before the base class tears
        // down.
        view.reset();
        DriveUploadTest::TearDown();
    }

    GoogleDriveView &open()
    {
        // A second call builds the new page before the old one is destroyed; a test that needs
        // them apart resets view first.
        view = std::make_unique<GoogleDriveView>(service.get(), nullptr);
        GoogleDriveView::Panels panels;
        // The choosers read the fields when they are called, not when the page opens, and answer
        // before returning. A test can therefore set savePath between two clicks, and an empty
        // answer stands for a cancelled chooser.
        panels.chooseSourceFolder = [this](QWidget *, const GoogleDriveView::Panels::Answer &done) {
            done(chosenFolder);
        };
        panels.chooseFiles = [this](QWidget *, const std::function<void(const QStringList &)> &done) {
            done(chosenFiles);
        };
        panels.chooseQRCodeFile = [this](QWidget *, const GoogleDriveView::Panels::Answer &done) { done(savePath); };
        view->setPanels(panels);
        view->resize(1000, 900);
        view->show();
        return *view;
    }
    // Lets the service's coalesced change reach the page.
    void settle() { spin(20); }

    // Every control of the enable tables, by a short name, and whether it works now.
    std::map<std::string, bool> enabledControls() const
    {
        GoogleDriveView &v = *view;
        GoogleDriveQueueCard &q = *v.queueCard();
        return {
            {"login", v.loginButton()->isEnabled()},
            {"retryLogin", v.popupRetryButton()->isEnabled()},
            {"chooseFolder", v.chooseFolderButton()->isEnabled()},
            {"addFiles", v.addFilesButton()->isEnabled()},
            {"camera", v.cameraButton()->isEnabled()},
            {"destination", v.destinationField()->isEnabled()},
            {"loadFolders", v.loadFoldersButton()->isEnabled()},
            {"folderName", v.newFolderNameField()->isEnabled()},
            {"create", v.createMenuButton()->isEnabled()},
            {"subfolder", v.createSubfolderAction()->isEnabled()},
            {"copyLink", v.copyLinkButton()->isEnabled()},
            {"qr", v.generateQRButton()->isEnabled()},
            {"access", v.accessPicker()->isEnabled()},
            {"role", v.rolePicker()->isEnabled()},
            {"sharing", v.applySharingButton()->isEnabled() && v.loadSharingButton()->isEnabled()},
            {"autoUpload", v.autoUploadSwitch()->isEnabled()},
            {"start", q.startButton()->isEnabled()},
            {"clear", q.clearButton()->isEnabled()},
            {"retryFailed", q.retryFailedButton()->isEnabled()},
        };
    }

    std::unique_ptr<GoogleDriveView> view;
    QString chosenFolder;
    QStringList chosenFiles;
    QString savePath;
};

} // namespace trovara::test
