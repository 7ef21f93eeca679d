// The sandbox's fake peers program (scripts/run --sandbox) takes a real photo upload end to end.
#include "lumora/fake_lumora.h"
#include "test_util.h"

#include "core/imaging/trovara_image_io.h"
#include "core/lumora/lumora_upload_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

// Runs the peers program as a separate process, learns its addresses from the lines it prints, and
// then sends a generated JPEG through the real upload service.
TEST(UploadSandbox, FakePeersProgramAcceptsAPhotoUpload)
{
    QProcess peers;
    peers.start(QCoreApplication::applicationDirPath() + QStringLiteral("/trovara-fakepeers"), {});
    ASSERT_TRUE(peers.waitForStarted());
    QHash<QString, QString> env;
    ASSERT_TRUE(waitUntil([&] {
        while (peers.canReadLine()) {
            const QString line = QString::fromUtf8(peers.readLine()).trimmed();
            const int eq = line.indexOf(QLatin1Char('='));
            // A line such as NAME=value is split at its first equals sign, so the value may hold
            // further ones; lines starting with # and lines with an empty name are skipped.
            if (eq > 0 && !line.startsWith(QLatin1Char('#')))
                env.insert(line.left(eq), line.mid(eq + 1));
        }
        // The wait ends on this key alone, so the two URL settings read further down have to be
        // printed before it or be readable in the same pass.
        return env.contains(QStringLiteral("TROVARA_EXTRA_CA_CERTS"));
    }, 10000));

    QTemporaryDir dir;
    QImage image(800, 600, QImage::Format_RGB888);
    image.fill(QColor(30, 120, 200));
    QFile file(dir.filePath(QStringLiteral("finish.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*TrovaraImageIO::encodeJPEG(image, 90));
    // Closing flushes the buffered bytes, which must be in the file before the upload is given its
    // address.
    file.close();

    LumoraUploadArguments arguments;
    arguments.fileURL = QUrl::fromLocalFile(file.fileName());
    arguments.tree.id = QStringLiteral("tree-1");
    arguments.tree.locationJSON = QStringLiteral(R"({"name":"Monas"})");
    arguments.basePrice = 25000;
    arguments.description = QStringLiteral("Garis finis");
    arguments.accessToken = FakeLumora().accessToken; // the token the program signs in with
    const LumoraUploadService service(QUrl(env.value(QStringLiteral("TROVARA_LUMORA_API_URL"))),
                                      env.value(QStringLiteral("TROVARA_LUMORA_WEB_URL")));
    const auto result = run(service.upload(arguments, {}));
    // The process is stopped before the result is checked, because a failed ASSERT leaves the test
    // at once.
    peers.kill();
    peers.waitForFinished();
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result->photoID, QStringLiteral("ph-1"));
    EXPECT_EQ(result->remoteURL, QStringLiteral("https://cdn.lumora.example/originals/ph-1.jpg"));
    EXPECT_GT(result->uploadedBytes, 0);
}
