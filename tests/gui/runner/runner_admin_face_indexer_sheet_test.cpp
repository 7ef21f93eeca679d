#include "test_util.h"

#include "gui/runner/runner_admin_face_indexer_sheet.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace trovara {
namespace {

TEST(FaceIndexerSheet, StartFollowsTheInputsAndTheLogShowsFailuresInRed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QImage(64, 64, QImage::Format_RGB888).save(dir.filePath(QStringLiteral("a.jpg")), "JPG"));
    RunnerAdminFaceIndexerSheet sheet(nullptr, QUrl(QStringLiteral("https://runner.example")));
    sheet.show();
    EXPECT_FALSE(sheet.startButton()->isEnabled());
    EXPECT_FALSE(sheet.statisticsRow()->isVisible());

    auto *slug = sheet.findChildren<QLineEdit *>().at(0);
    auto *token = sheet.findChildren<QLineEdit *>().at(1);
    QTest::keyClicks(slug, QStringLiteral("contoh-jakarta-10k"));
    QTest::keyClicks(token, QString(24, QLatin1Char('t')));
    RunnerAdminFaceIndexer &indexer = *sheet.indexer();
    indexer.csvText = QStringLiteral("fileName,photoId,provider,previewUrl,originalUrl\na.jpg,photo_0001,lumora,https://p,https://o");
    indexer.chooseFolder(dir.path());
    test::spin(10);
    EXPECT_FALSE(sheet.startButton()->isEnabled());
    sheet.findChild<QCheckBox *>()->setChecked(true);
    test::spin(10);
    EXPECT_TRUE(sheet.startButton()->isEnabled());
    EXPECT_TRUE(indexer.selectedFolderName.endsWith(QStringLiteral(" • 1 foto didukung")));

    indexer.appendLog(QStringLiteral("OK a.jpg: foto diterbitkan ke galeri tanpa BIB; tidak ada wajah yang dapat diindeks."));
    indexer.appendLog(QStringLiteral("GAGAL b.jpg: Respons Worker tidak valid."));
    indexer.statusSnapshot = RunnerAdminFaceStatus{};
    indexer.statusSnapshot->publishedPhotos = 1280;
    indexer.edited();
    test::spin(10);
    ASSERT_EQ(sheet.logList()->count(), 2);
    EXPECT_NE(sheet.logList()->item(0)->foreground().color(), sheet.logList()->item(1)->foreground().color());
    EXPECT_TRUE(sheet.statisticsRow()->isVisible());

    if (qEnvironmentVariableIsSet("TROVARA_SCREENSHOT_DIR")) {
        sheet.resize(900, 850);
        test::spin(50);
        sheet.grab().save(QDir(qEnvironmentVariable("TROVARA_SCREENSHOT_DIR")).filePath(QStringLiteral("face-indexer-sheet.png")));
    }
}

TEST(FaceIndexerSheet, TheChosenLogLineStaysChosenWhileTheRunGoesOn)
{
    RunnerAdminFaceIndexerSheet sheet(nullptr, QUrl(QStringLiteral("https://runner.example")));
    sheet.show();
    RunnerAdminFaceIndexer &indexer = *sheet.indexer();
    for (int i = 0; i < 5; ++i)
        indexer.appendLog(QStringLiteral("OK %1.jpg").arg(i));
    test::spin(10);
    QListWidget *log = sheet.logList();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->visualItemRect(log->item(3)).center());
    ASSERT_EQ(log->selectedItems().size(), 1);

    // Progress lines, then more lines than the log keeps: the chosen one is still chosen.
    for (int i = 5; i < RunnerAdminFaceIndexer::maximumLogLines + 3; ++i) {
        indexer.appendLog(QStringLiteral("OK %1.jpg").arg(i));
        indexer.progress = i / 200.0;
        indexer.edited();
        if (i % 10 == 0)
            test::spin(5);
    }
    test::spin(10);
    EXPECT_EQ(log->count(), RunnerAdminFaceIndexer::maximumLogLines);
    EXPECT_EQ(log->item(0)->text(), QStringLiteral("OK 3.jpg"));
    ASSERT_EQ(log->selectedItems().size(), 1);
    EXPECT_EQ(log->selectedItems().first()->text(), QStringLiteral("OK 3.jpg"));

    // A new run starts the log afresh.
    indexer.logs.clear();
    indexer.appendLog(QStringLiteral("Preflight lolos"));
    test::spin(10);
    ASSERT_EQ(log->count(), 1);
    EXPECT_EQ(log->item(0)->text(), QStringLiteral("Preflight lolos"));
}

} // namespace
} // namespace trovara
