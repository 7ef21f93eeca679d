#include "upload_fixture.h"

#include "core/camera/camera_tether_service.h"
#include "gui/design/trovara_button.h"
#include "gui/shell/dashboard_view.h"
#include "gui/upload/queue_item_delegate.h"
#include "gui/upload/queue_list_model.h"
#include "gui/upload/queue_view.h"
#include "gui/upload/upload_view.h"

#include <QEventLoop>
#include <QListView>
#include <QTest>
#include <QTimer>

namespace trovara {
namespace {

// A real event loop for a moment: objects deleted later go only when a loop runs.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The real main window content with the real queue screen: retrying from the queue switches to the
// upload screen, which takes the retry and uploads the items again.
class QueueRetryThroughTheShell : public test::UploadScreenTest
{
protected:
    // Uploads `count` files of which those named in `failing` fail, so the store keeps the run's options.
    QList<UploadItem> runWithFailures(int count, const QSet<QString> &failing)
    {
        queue(filesIn(makeFolder(count)));
        uploads->failing = failing;
        UploadRunOptions options;
        options.tree = canopy();
        options.price = 5000;
        options.accessToken = sessions->currentSession()->accessToken;
        options.maxDimension = 1440;
        options.jpegQuality = 82;
        uploadStore->startUpload(std::nullopt, options);
        EXPECT_TRUE(test::waitUntil([&] { return !uploadStore->isUploading() && uploadStore->failedCount() == failing.size(); },
                                    30000));
        uploads->failing.clear();
        uploads->calls.clear();
        return uploadStore->items();
    }

    // The point inside the shown row of `id` where the delegate puts one of its controls.
    static QPoint controlOf(QueueView *queue, const QUuid &id, QRect QueueItemDelegate::Hits::*control)
    {
        QueueListModel *model = queue->listModel();
        const int row = model->rowOf(id);
        const QRect rect = queue->listView()->visualRect(model->index(row));
        return (queue->delegate()->hits(rect, model->itemAt(row)).*control).center();
    }
};

TEST_F(QueueRetryThroughTheShell, EveryRetryControlOpensTheUploadScreenWhichUploadsTheItemsAgain)
{
    enum class Control { wideRow, compactRow, selected, allFailed };
    const struct
    {
        Control control;
        QSize window;
        const char *name;
    } cases[] = {{Control::wideRow, {1400, 900}, "wide row"},
                 {Control::compactRow, {1100, 800}, "compact row"},
                 {Control::selected, {1100, 800}, "selected"},
                 {Control::allFailed, {900, 650}, "all failed"}};
    signIn();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uploadStore->clearAll();
        const bool everyItemFails = c.control == Control::allFailed;
        const QList<UploadItem> items =
            runWithFailures(3, everyItemFails ? QSet<QString>{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg"),
                                                              QStringLiteral("IMG_3.jpg")}
                                              : QSet<QString>{QStringLiteral("IMG_2.jpg")});
        const QUuid failed = items.at(1).id;

        auto shell = std::make_unique<DashboardView>(sessions.get(), uploadStore.get(), nullptr, nullptr,
                                                     &CameraTetherService::shared());
        shell->resize(c.window);
        shell->show();
        NotificationHub::shared().post(Notifications::openQueue);
        QPointer<QueueView> queue = qobject_cast<QueueView *>(shell->detailScreen());
        ASSERT_TRUE(queue);
        test::spin(20);
        ASSERT_TRUE(queue->listShown());
        EXPECT_EQ(queue->delegate()->isWide(), c.control == Control::wideRow);

        QWidget *rows = queue->listView()->viewport();
        switch (c.control) {
        case Control::wideRow:
        case Control::compactRow:
            QTest::mouseClick(rows, Qt::LeftButton, {}, controlOf(queue, failed, &QueueItemDelegate::Hits::retry));
            break;
        case Control::selected:
            QTest::mouseClick(rows, Qt::LeftButton, {}, controlOf(queue, failed, &QueueItemDelegate::Hits::checkbox));
            ASSERT_TRUE(queue->retrySelectedButton()->isEnabled());
            QTest::mouseClick(queue->retrySelectedButton(), Qt::LeftButton);
            break;
        case Control::allFailed:
            ASSERT_EQ(queue->startButton()->text(), QStringLiteral("Upload Ulang Gagal"));
            QTest::mouseClick(queue->startButton(), Qt::LeftButton);
            break;
        }
        // The switch happened inside the click; the queue screen is gone once the loop has run.
        EXPECT_EQ(shell->selection(), QStringLiteral("Upload Foto"));
        EXPECT_TRUE(qobject_cast<UploadView *>(shell->detailScreen()));
        EXPECT_EQ(uploadStore->items().at(1).status, UploadStatus::pending);
        runEventLoop(10);
        EXPECT_FALSE(queue);

        // The upload screen takes the request and uploads exactly the retried items.
        const int retried = everyItemFails ? 3 : 1;
        ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == retried && !uploadStore->isUploading(); }, 30000));
        EXPECT_EQ(uploadStore->items().at(1).status, UploadStatus::completed);
        EXPECT_EQ(uploadStore->completedCount(), 3);
        // And hands the run back to the queue screen.
        EXPECT_EQ(shell->selection(), QStringLiteral("Antrean"));
    }
}

} // namespace
} // namespace trovara
