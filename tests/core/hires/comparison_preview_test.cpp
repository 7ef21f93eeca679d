/*
 * Covers the two halves of the comparison preview: turning an address from a reply into an HTTPS
 * address on an accepted host, and loading an image from a local original or from that address.
 * The loading tests use fake servers, so they can check the scaled size, the headers sent and
 * whether a second host was contacted at all. A preview that cannot be shown comes back as an
 * empty optional.
 */
#include "hires_fixture.h"

#include "core/hires/hi_res_comparison_preview.h"

#include <QBuffer>

using namespace trovara;
namespace Preview = HiResComparisonPreview;

namespace {

// Encodes a plain image in memory, so replies carry a JPEG that really decodes at a known size.
QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

TEST(HiResPreviewAddress, OnlyLumoraHostsOverHttps)
{
    // Addresses without a host are resolved against this one. The checks below do not abort the
    // test, so the variable is removed again at the end.
    qputenv(Endpoints::kLumoraApiUrlVar, "https://api.lumora.example");
    // A bare "cdn.lumora.example" is taken as a path because no slash follows it; with a path
    // behind it, it is a host. Plain http is raised to https and its port 8080 dropped. The last
    // row contains the right domain but does not end in it, so it is refused.
    const struct
    {
        const char *text;
        std::optional<QString> address;
    } cases[] = {
        {"//cdn.lumora.example/t/1.jpg", QStringLiteral("https://cdn.lumora.example/t/1.jpg")},
        {" cdn.lumora.example/t/1.jpg ", QStringLiteral("https://cdn.lumora.example/t/1.jpg")},
        {"evil.example/t/1.jpg", std::nullopt},
        {"/thumbs/1.jpg", QStringLiteral("https://api.lumora.example/thumbs/1.jpg")},
        {"cdn.lumora.example", QStringLiteral("https://api.lumora.example/cdn.lumora.example")},
        {"http://shop.canopy.lumora.example:8080/a.jpg", QStringLiteral("https://shop.canopy.lumora.example/a.jpg")},
        {"ftp://cdn.lumora.example/a.jpg", std::nullopt},
        {"https://lumora.example.evil.example/a.jpg", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto address = Preview::normalizedURL(QString::fromUtf8(c.text));
        EXPECT_EQ(address ? std::optional<QString>(address->toString()) : std::nullopt, c.address) << c.text;
    }
    qunsetenv(Endpoints::kLumoraApiUrlVar);
}

class HiResPreviewFetch : public test::HiResStoreTest
{
protected:
    std::optional<QImage> load(const QString &remote, const QString &token = QStringLiteral("tok"))
    {
        // Without a local original, the remote address has to supply the image.
        return test::run(Preview::load(std::nullopt, remote, token));
    }
};

TEST_F(HiResPreviewFetch, TheTokenGoesOnlyToTheInterfaceAndNeverAcrossARedirect)
{
    lumora.api().on("GET", QStringLiteral("/thumbs/big.jpg"), test::FakeReply::raw(200, jpegBytes(1600, 1000), "image/jpeg"));
    const auto image = load(QStringLiteral("/thumbs/big.jpg"));
    ASSERT_TRUE(image);
    // Scaled to a width of 520 with the proportions kept: 1600 x 0.325 = 520 and 1000 x 0.325 =
    // 325.
    EXPECT_EQ(image->size(), QSize(520, 325));
    EXPECT_EQ(lumora.api().requests("GET", QStringLiteral("/thumbs/big.jpg")).first().header("Authorization"), "Bearer tok");

    test::FakePeer elsewhere(true);
    ASSERT_TRUE(elsewhere.start());
    elsewhere.on("GET", QStringLiteral("/a.jpg"), test::FakeReply::raw(200, jpegBytes(10, 10), "image/jpeg"));
    lumora.api().on("GET", QStringLiteral("/thumbs/moved.jpg"), test::FakeReply::redirect(302, elsewhere.url(QStringLiteral("/a.jpg")).toString()));
    EXPECT_FALSE(load(QStringLiteral("/thumbs/moved.jpg")));
    // The second server would have answered with a good image, so a count of zero shows that the
    // redirect was not followed.
    EXPECT_EQ(elsewhere.count("GET", QStringLiteral("/a.jpg")), 0);
}

TEST_F(HiResPreviewFetch, AnythingButASmallEnoughImageGivesThePlaceholder)
{
    // Each refused row fails for one reason. The 404 carries a valid JPEG, and the oversized reply
    // starts with one, so status and size must count by themselves. 299 is still a success.
    const struct
    {
        test::FakeReply reply;
        bool image;
    } cases[] = {
        {test::FakeReply::raw(200, "<html>not an image</html>", "text/html"), false},
        {test::FakeReply::raw(200, QByteArray(), "image/jpeg"), false},
        {test::FakeReply::raw(404, jpegBytes(10, 10), "image/jpeg"), false},
        {test::FakeReply::raw(200, jpegBytes(10, 10) + QByteArray(Preview::maximumRemoteBytes, '\0'), "image/jpeg"), false},
        {test::FakeReply::raw(299, jpegBytes(10, 10), "image/jpeg"), true},
    };
    for (const auto &c : cases) {
        lumora.api().on("GET", QStringLiteral("/thumbs/x.jpg"), c.reply);
        EXPECT_EQ(load(QStringLiteral("/thumbs/x.jpg")).has_value(), c.image) << c.reply.status;
    }

    // A matched original decides alone, and a missing one shows nothing.
    const QString original = test::writePhoto(folderPath(QStringLiteral("o.jpg")), 1040, 800);
    // Half of 1040 x 800. The remote address still serves its 10 x 10 image, so this size can only
    // come from the original.
    EXPECT_EQ(test::run(Preview::load(original, QStringLiteral("/thumbs/x.jpg"), QString()))->size(), QSize(520, 400));
    // The remote image could still be loaded here, but a missing original does not fall back to
    // it.
    EXPECT_FALSE(test::run(Preview::load(folderPath(QStringLiteral("gone.jpg")), QStringLiteral("/thumbs/x.jpg"), QString())));
}
