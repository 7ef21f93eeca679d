/*
 * Drives the update sheet from manifest values to the address opened in the browser. One test
 * builds the view directly; the others give a TrovaraUpdateInfo to the service, let the presenter
 * show it over a main window, and work the sheet with keys and clicks. Results are read from the
 * addresses caught by a URL handler, the presenter's current window and the info left in the
 * service. The info has to be set before presenting, and one sheet has to end before the next can
 * be presented.
 */
#include "../shell/screenshot.h"
#include "test_util.h"

#include "core/update/trovara_update_service.h"
#include "gui/design/trovara_button.h"
#include "gui/update/trovara_update_presenter.h"
#include "gui/update/trovara_update_view.h"
#include "gui/update/trovara_update_window.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace trovara {
namespace {

// Stands in for the default browser.
class OpenedURLs : public QObject
{
    Q_OBJECT
public:
    // Both schemes are caught, so an http address opened by mistake is recorded instead of
    // reaching the desktop. Qt calls the method by the name "open", so it must stay a slot that
    // takes a QUrl.
    OpenedURLs()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Qt keeps URL handlers for the whole process; one left behind would point to a destroyed
    // object in the next test.
    ~OpenedURLs() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// Leaving out the address gives a valid https one; passing an empty optional gives a manifest
// without a download.
TrovaraUpdateInfo manifest(bool forced, std::optional<QUrl> url = QUrl(QStringLiteral("https://dl.trovara.example/t.tar.gz")))
{
    return TrovaraUpdateInfo{QStringLiteral("31.7"),
                             QStringLiteral("31.0"),
                             forced,
                             QStringLiteral("Trovara 31.7 tersedia"),
                             {QStringLiteral("Upload video lebih stabil"), QStringLiteral("Hi-Res otomatis lebih cepat")},
                             std::move(url)};
}

class UpdateSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mainWindow.resize(900, 680);
        mainWindow.show();
    }
    // Needs a state without an open sheet, since the presenter refuses a second one. It waits
    // until the sheet is active as well as visible, because keys go to the focus widget.
    TrovaraUpdateWindow *present(const TrovaraUpdateInfo &info)
    {
        service.setUpdateInfo(info);
        EXPECT_TRUE(presenter.presentUpdateIfNeeded(&mainWindow));
        TrovaraUpdateWindow *sheet = presenter.updateWindow();
        EXPECT_TRUE(sheet && test::waitUntil([&] { return sheet->isVisible(); }));
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
        return sheet;
    }
    // Sends the key where a real keyboard would, to the focused child, or to the sheet itself when
    // nothing has focus. The short spin lets events posted by the key run before the caller
    // checks.
    static void press(QWidget *sheet, Qt::Key key)
    {
        QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet, key);
        test::spin(10);
    }

    // Members are destroyed from the last to the first, so the presenter goes before the service
    // it was built on, and the main window, parent of the sheets, goes last.
    QWidget mainWindow;
    TrovaraUpdateService service;
    TrovaraUpdatePresenter presenter{service};
    OpenedURLs opened;
};

TEST(UpdateViewTest, HeadingAndChangesFollowTheManifest)
{
    TrovaraUpdateView full(manifest(false), {});
    EXPECT_EQ(full.headingLabel()->text(), QStringLiteral("Trovara 31.7 tersedia"));
    EXPECT_EQ(full.versionLabel()->text(), QStringLiteral("Versi terbaru: 31.7"));
    ASSERT_NE(full.changelogSection(), nullptr);
    QStringList texts;
    // The expected list holds the section title too, and its order must be that of the manifest.
    for (const QLabel *label : full.changelogSection()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Perubahan"), QStringLiteral("Upload video lebih stabil"),
                                  QStringLiteral("Hi-Res otomatis lebih cepat")}));

    // Just a version: the heading falls back to a general text, the changelog section is not
    // created at all, and the missing address disables the download while the later button still
    // works.
    TrovaraUpdateInfo bare{QStringLiteral("32"), {}, false, {}, {}, {}};
    TrovaraUpdateView plain(bare, {});
    EXPECT_EQ(plain.headingLabel()->text(), QStringLiteral("Update Trovara tersedia"));
    EXPECT_EQ(plain.changelogSection(), nullptr);
    EXPECT_FALSE(plain.downloadButton()->isEnabled());
    ASSERT_NE(plain.laterButton(), nullptr);
    EXPECT_TRUE(plain.laterButton()->isEnabled());
}

TEST_F(UpdateSheetTest, AnOrdinaryUpdateOpensTheDownloadAndCloses)
{
    TrovaraUpdateWindow *sheet = present(manifest(false));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Trovara — Update"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &mainWindow);
    test::saveScreenshot(sheet, QStringLiteral("update-sheet"));

    press(sheet, Qt::Key_Return);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://dl.trovara.example/t.tar.gz"))});
    EXPECT_EQ(presenter.updateWindow(), nullptr);
    // Opening the download also clears the pending info, which is why the same update is not
    // presented again.
    EXPECT_FALSE(service.updateInfo());
    EXPECT_FALSE(presenter.presentUpdateIfNeeded(&mainWindow));
}

TEST_F(UpdateSheetTest, LaterEscapeAndCloseAllEndTheSheetAndClearTheUpdate)
{
    const std::function<void(TrovaraUpdateWindow *)> endings[] = {
        [](TrovaraUpdateWindow *s) { s->updateView()->laterButton()->click(); },
        [](TrovaraUpdateWindow *s) { press(s, Qt::Key_Escape); },
        [](TrovaraUpdateWindow *s) { s->close(); },
    };
    for (const auto &end : endings) {
        // A QPointer turns null when the sheet is deleted, so the end of the loop can tell a
        // deleted sheet from a hidden one.
        QPointer<TrovaraUpdateWindow> sheet = present(manifest(false));
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(presenter.presentUpdateIfNeeded(&mainWindow)) << "one sheet at a time";
        end(sheet);
        EXPECT_EQ(presenter.updateWindow(), nullptr);
        EXPECT_FALSE(service.updateInfo());
        // An object given to deleteLater() waits for an event loop; sending the DeferredDelete
        // events by hand does that work here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(sheet.isNull());
    }
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(UpdateSheetTest, AForcedUpdateCannotBeDismissed)
{
    TrovaraUpdateWindow *sheet = present(manifest(true));
    test::saveScreenshot(sheet, QStringLiteral("update-sheet-forced"));
    EXPECT_EQ(sheet->updateView()->laterButton(), nullptr);
    EXPECT_FALSE(sheet->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // Escape, reject() and close() are separate ways out, so each is tried; close() must also
    // report false.
    press(sheet, Qt::Key_Escape);
    sheet->reject();
    EXPECT_FALSE(sheet->close());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(presenter.updateWindow(), sheet);

    // One click and one Enter make two openings: a forced sheet stays up with its button enabled,
    // so the download can be started again.
    sheet->updateView()->downloadButton()->click();
    press(sheet, Qt::Key_Enter);
    EXPECT_EQ(opened.urls.size(), 2);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(service.updateInfo());
    EXPECT_TRUE(sheet->updateView()->downloadButton()->isEnabled());
}

TEST_F(UpdateSheetTest, TheDownloadIsOfferedOnlyForAnHttpsAddress)
{
    for (const std::optional<QUrl> &url : {std::optional<QUrl>(), std::optional<QUrl>(QUrl(QStringLiteral("http://dl.trovara.example/t"))),
                                           std::optional<QUrl>(QUrl(QStringLiteral("file:///tmp/t.sh")))}) {
        QPointer<TrovaraUpdateWindow> sheet = present(manifest(false, url));
        TrovaraButton *download = sheet->updateView()->downloadButton();
        EXPECT_FALSE(download->isEnabled());
        // A disabled button swallows clicks, so download() is called directly to show that the
        // view itself refuses the address too.
        sheet->updateView()->download();
        press(sheet, Qt::Key_Return);
        EXPECT_TRUE(opened.urls.isEmpty());
        EXPECT_TRUE(sheet->isVisible()) << "Nanti stays the way out";
        sheet->updateView()->laterButton()->click();
        EXPECT_FALSE(service.updateInfo());
    }
}

TEST_F(UpdateSheetTest, NothingIsShownWithoutAPendingUpdateOrWindow)
{
    // First the info is missing, then the parent window; either one alone is enough to refuse.
    EXPECT_FALSE(presenter.presentUpdateIfNeeded(&mainWindow));
    service.setUpdateInfo(manifest(false));
    EXPECT_FALSE(presenter.presentUpdateIfNeeded(nullptr));
    EXPECT_EQ(presenter.updateWindow(), nullptr);
}

} // namespace
} // namespace trovara

#include "update_window_test.moc"
