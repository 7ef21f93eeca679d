// Peak memory of four registrations in flight whose replies are 512 MB, declared or chunked, read
// once under the marketplace's reply cap and once under the general 64 MB cap. The server is a child
// process, so only the client's memory counts.
//   build/bench/bench_reply_caps
#include "core/common/http_client.h"
#include "core/lumora/lumora_reply_caps.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace trovara;

namespace {

// A whole multiple of the 1 MiB filler block in answer(), so 512 passes of its loops send exactly
// this many bytes, matching the declared Content-Length.
constexpr long long kReplyBytes = 512LL * 1024 * 1024;

// Loops because send() may take only part of the data: if it accepts 200,000 of 1,048,576 bytes,
// the next pass offers the other 848,576. An error ends the call without a report.
void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Otherwise
        // SIGPIPE would end the whole server process, and the other replies with it.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// Reads the request (headers and a Content-Length body), then answers 512 MB of JSON-ish filler:
// with its length declared when the path is /declared, chunked otherwise.
void answer(int fd)
{
    std::string request;
    char buffer[65536];
    size_t headerEnd = std::string::npos;
    // The headers may arrive in several pieces, so the blank line is looked for in everything
    // received so far.
    while (headerEnd == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return ::close(fd), void();
        request.append(buffer, size_t(n));
        headerEnd = request.find("\r\n\r\n");
    }
    size_t length = 0;
    // The 16 skips the header's name, colon and space. Without the header, length stays 0 and no
    // body is waited for.
    if (const size_t at = request.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(request.substr(at + 16));
    // The 4 is the blank line's own "\r\n\r\n". With headerEnd at 200 and the 39-byte body sent by
    // fourAtOnce(), reading goes on until 243 bytes are in.
    while (request.size() < headerEnd + 4 + length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return ::close(fd), void();
        request.append(buffer, size_t(n));
    }
    // The spaces tie the match to the path in the request line, as in "POST /declared HTTP/1.1".
    const bool declared = request.find(" /declared ") != std::string::npos;
    std::string filler(1 << 20, ' ');
    filler.front() = '{';
    if (declared) {
        const std::string head = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                                 + std::to_string(kReplyBytes) + "\r\n\r\n";
        writeAll(fd, head.data(), head.size());
        for (long long sent = 0; sent < kReplyBytes; sent += static_cast<long long>(filler.size()))
            writeAll(fd, filler.data(), filler.size());
    } else {
        const std::string head = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        writeAll(fd, head.data(), head.size());
        char size[32];
        // A chunk's size is written in hexadecimal: 1,048,576 bytes give "100000\r\n", so
        // sizeLength is 8.
        const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", filler.size());
        for (long long sent = 0; sent < kReplyBytes; sent += static_cast<long long>(filler.size())) {
            writeAll(fd, size, size_t(sizeLength));
            writeAll(fd, filler.data(), filler.size());
            writeAll(fd, "\r\n", 2);
        }
        // The zero-length chunk tells the client that the body is complete.
        writeAll(fd, "0\r\n\r\n", 5);
    }
    ::close(fd);
}

// Runs in the child process until main() kills it. Each connection gets its own thread, so the
// four replies are sent side by side.
[[noreturn]] void serve(int listener)
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            std::thread(answer, fd).detach();
    }
}

// Linux gives ru_maxrss in kilobytes. It is the highest value since the process began, not the
// current use, and RUSAGE_SELF leaves the server child out.
long peakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A QCoro task starts running when it is created, so all four requests are under way before the
// first co_await. Awaiting them in turn only collects the results, and the list holds every reply
// until the last is in.
QCoro::Task<QList<HttpResponse>> fourAtOnce(QUrl url, qint64 cap)
{
    std::vector<QCoro::Task<HttpResponse>> calls;
    for (int i = 0; i < 4; ++i) {
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.body = R"({"contents":[{"title":"IMG_0001.jpg"}]})";
        request.header("Content-Type", "application/json");
        request.maxBodyBytes = cap;
        calls.push_back(HttpClient::send(std::move(request)));
    }
    QList<HttpResponse> replies;
    for (auto &call : calls)
        replies.append(co_await std::move(call));
    co_return replies;
}

} // namespace

int main(int argc, char **argv)
{
    // The port is left at 0, so the system picks a free one and getsockname() writes it back into
    // address for the URL below. Listening starts before the fork, so a connection made before the
    // child reaches accept() waits in the backlog.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        std::perror("listen");
        return 1;
    }
    // Forked before the QCoreApplication exists, so the child carries no Qt application state.
    const pid_t server = ::fork();
    if (server == 0)
        serve(listener);
    ::close(listener);

    QCoreApplication app(argc, argv);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
    std::printf("Four registrations in flight, each answered with 512 MB; peak resident memory of the client\n");
    std::printf("  at start                                  %6ld MB\n", peakKilobytes() / 1024);
    struct Run
    {
        const char *name;
        const char *path;
        qint64 cap;
    };
    // The general cap last: the peak only grows.
    const Run runs[] = {
        {"declared length, marketplace cap 16 MB", "/declared", LumoraReplyCaps::reply},
        {"chunked, marketplace cap 16 MB", "/chunked", LumoraReplyCaps::reply},
        {"declared length, general cap 64 MB", "/declared", 64LL * 1024 * 1024},
        {"chunked, general cap 64 MB", "/chunked", 64LL * 1024 * 1024},
    };
    for (const Run &run : runs) {
        const QList<HttpResponse> replies =
            QCoro::waitFor(fourAtOnce(QUrl(base + QString::fromLatin1(run.path)), run.cap));
        // Counts only replies stopped by the cap; one that failed in another way is not included.
        int refused = 0;
        for (const HttpResponse &reply : replies)
            refused += reply.failure == HttpFailure::BodyTooLarge ? 1 : 0;
        std::printf("  %-41s %6ld MB  (%d of 4 refused as too large)\n", run.name, peakKilobytes() / 1024, refused);
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return 0;
}
