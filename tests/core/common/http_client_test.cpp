#include "fake_peer.h"
#include "test_util.h"

#include "core/common/http_client.h"

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

TEST(HttpClient, ReturnsStatusAndBodyOfErrorReplies)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/x"), FakeReply::json(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}}));
    HttpRequest request;
    request.url = peer.url(QStringLiteral("/x"));
    const HttpResponse response = run(HttpClient::send(request));
    EXPECT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, QByteArray(R"({"message":"busy"})"));
}
