#include "core/common/http_engine.h"

#include "core/common/endpoints.h"

#include <QCoreApplication>
#include <QFile>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace trovara::detail {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kProgressInterval = 100ms;
// Wakes the loop now and then even when nothing happens, so a missed wake-up costs little.
constexpr auto kLongestWait = 1000ms;
constexpr long kKeptConnections = 32;

// How each libcurl failure reaches the rest of the program; anything not listed is `Other`.
struct FailureRow
{
    CURLcode code;
    HttpFailure failure;
};
constexpr FailureRow kFailureTable[] = {
    {CURLE_OPERATION_TIMEDOUT, HttpFailure::TimedOut},
    {CURLE_COULDNT_CONNECT, HttpFailure::CannotConnect},
    {CURLE_COULDNT_RESOLVE_HOST, HttpFailure::HostNotFound},
    {CURLE_COULDNT_RESOLVE_PROXY, HttpFailure::HostNotFound},
    // The peer closed, reset or cut the exchange short, or what came back was not HTTP.
    {CURLE_GOT_NOTHING, HttpFailure::ConnectionLost},
    {CURLE_SEND_ERROR, HttpFailure::ConnectionLost},
    {CURLE_RECV_ERROR, HttpFailure::ConnectionLost},
    {CURLE_PARTIAL_FILE, HttpFailure::ConnectionLost},
    {CURLE_WEIRD_SERVER_REPLY, HttpFailure::ConnectionLost},
    {CURLE_UNSUPPORTED_PROTOCOL, HttpFailure::ConnectionLost}, // a reply without a status line
    {CURLE_BAD_CONTENT_ENCODING, HttpFailure::ConnectionLost},
    {CURLE_HTTP2, HttpFailure::ConnectionLost},
    {CURLE_HTTP2_STREAM, HttpFailure::ConnectionLost},
    {CURLE_SEND_FAIL_REWIND, HttpFailure::ConnectionLost},
    {CURLE_SSL_CONNECT_ERROR, HttpFailure::SecureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_CERTPROBLEM, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_CIPHER, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_CACERT_BADFILE, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_ISSUER_ERROR, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_INVALIDCERTSTATUS, HttpFailure::SecureConnectionFailed},
    {CURLE_SSL_CRL_BADFILE, HttpFailure::SecureConnectionFailed},
    {CURLE_USE_SSL_FAILED, HttpFailure::SecureConnectionFailed},
};

HttpFailure failureFor(CURLcode code)
{
    for (const FailureRow &row : kFailureTable) {
        if (row.code == code)
            return row.failure;
    }
    return HttpFailure::Other;
}

const QString &unreadableBodyText()
{
    static const QString text = QStringLiteral("File yang akan dikirim tidak dapat dibaca.");
    return text;
}

// One exchange on the network thread.
struct Running
{
    std::shared_ptr<HttpExchange> exchange;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    bool added = false;
    int fd = -1;
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    qint64 bodyLength = 0;
    qint64 readPosition = 0;
    Clock::time_point lastActivity;
    Clock::time_point nextProgress;
    qint64 reportedSent = 0;
    bool headRequest = false;
    bool headersDone = false;
    bool tooLarge = false;
    bool malformed = false;
    bool readFailed = false;
    // Connected (secure channel included) and about to write the request: from the first attempt on,
    // the request may have reached the peer.
    int attempts = 0;
    bool resendRefused = false;

    void touch() { lastActivity = Clock::now(); }

    // Refuses a reply whose length cannot be trusted, and a body whose declared length is over the
    // cap, before any of it is read.
    bool admitBody()
    {
        HttpResponse &response = exchange->response;
        const std::optional<qint64> declared = declaredLength(response.headers);
        if (!declared) {
            malformed = true;
            return false;
        }
        const qint64 cap = exchange->maxBodyBytes;
        if (*declared < 0 || cap < 0 || headRequest || response.status == 204 || response.status == 304)
            return true;
        const QByteArray coding = response.headerValue("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            return true; // the cap applies to the decoded bytes, counted as they arrive
        if (*declared > cap) {
            tooLarge = true;
            return false;
        }
        response.body.reserve(*declared);
        return true;
    }

    // The one length all Content-Length values agree on; -1 for none (or a chunked body); nothing
    // for values that disagree, are not numbers or do not fit, which would make the framing a guess.
    static std::optional<qint64> declaredLength(const QList<QPair<QByteArray, QByteArray>> &headers)
    {
        qint64 length = -1;
        for (const auto &[name, value] : headers) {
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                return -1;
        }
        for (const auto &[name, value] : headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            for (const QByteArray &piece : value.split(',')) {
                const QByteArray digits = piece.trimmed();
                const bool digitsOnly = !digits.isEmpty()
                                        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
                bool ok = false;
                const qint64 n = digits.toLongLong(&ok);
                if (!digitsOnly || !ok || (length >= 0 && n != length))
                    return std::nullopt;
                length = n;
            }
        }
        return length;
    }
};

void deliver(const std::shared_ptr<HttpExchange> &exchange, bool completion)
{
    QMutexLocker lock(&exchange->mutex);
    if (!exchange->receiver)
        return;
    if (completion) {
        QMetaObject::invokeMethod(
            exchange->receiver,
            [exchange] {
                if (!exchange->callerGone && exchange->completed)
                    exchange->completed();
            },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            exchange->receiver,
            [exchange] {
                exchange->progressPending.store(false);
                if (!exchange->callerGone && exchange->progressed)
                    exchange->progressed();
            },
            Qt::QueuedConnection);
    }
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *r = static_cast<Running *>(user);
    const size_t n = size * count;
    r->touch();
    if (r->headersDone)
        return n; // trailers after a chunked body
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    HttpResponse &response = r->exchange->response;
    if (line.startsWith("HTTP/")) {
        const qsizetype space = line.indexOf(' ');
        response.status = space > 0 ? line.mid(space + 1, 3).toInt() : 0;
        response.headers.clear();
        return n;
    }
    if (line.isEmpty()) {
        if (response.status >= 100 && response.status < 200) {
            // An interim reply; the final one follows.
            response.status = 0;
            response.headers.clear();
            return n;
        }
        r->headersDone = true;
        return r->admitBody() ? n : 0;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return n;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *r = static_cast<Running *>(user);
    const size_t n = size * count;
    r->touch();
    QByteArray &body = r->exchange->response.body;
    const qint64 cap = r->exchange->maxBodyBytes;
    if (cap >= 0 && body.size() + qint64(n) > cap) {
        r->tooLarge = true;
        return 0; // anything short of `n` aborts the transfer
    }
    body.append(data, qsizetype(n));
    return n;
}

size_t onRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *r = static_cast<Running *>(user);
    const qint64 wanted = std::min<qint64>(qint64(size * count), r->bodyLength - r->readPosition);
    if (wanted <= 0)
        return 0;
    if (r->fd >= 0) {
        // The head, the file's range, then the tail.
        const QByteArray &head = r->exchange->bodyFile->head;
        const QByteArray &tail = r->exchange->bodyFile->tail;
        const qint64 inFile = r->readPosition - head.size();
        qint64 got = 0;
        if (inFile < 0) {
            got = std::min<qint64>(wanted, -inFile);
            std::memcpy(buffer, head.constData() + r->readPosition, size_t(got));
        } else if (inFile < r->fileLength) {
            ssize_t read = 0;
            do {
                read = ::pread(r->fd, buffer, size_t(std::min(wanted, r->fileLength - inFile)), r->fileOffset + inFile);
            } while (read < 0 && errno == EINTR);
            if (read <= 0) {
                r->readFailed = true;
                return CURL_READFUNC_ABORT;
            }
            got = read;
        } else {
            got = wanted;
            std::memcpy(buffer, tail.constData() + (inFile - r->fileLength), size_t(got));
        }
        r->readPosition += got;
        r->touch();
        return size_t(got);
    }
    std::memcpy(buffer, r->exchange->body.constData() + r->readPosition, size_t(wanted));
    r->readPosition += wanted;
    r->touch();
    return size_t(wanted);
}

// libcurl tries a request once more on a new connection when a kept one turned out dead before any
// reply; a request that must not be sent twice is failed at that second attempt instead.
int onPrerequest(void *user, char *, char *, int, int)
{
    auto *r = static_cast<Running *>(user);
    if (++r->attempts > 1 && r->exchange->sendOnce) {
        r->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// Lets libcurl send the body again when a kept connection turned out dead before any reply.
int onSeek(void *user, curl_off_t offset, int origin)
{
    auto *r = static_cast<Running *>(user);
    if (origin != SEEK_SET || offset < 0 || offset > r->bodyLength)
        return CURL_SEEKFUNC_CANTSEEK;
    r->readPosition = offset;
    return CURL_SEEKFUNC_OK;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto *r = static_cast<Running *>(user);
    if (uploaded <= r->reportedSent)
        return 0;
    r->reportedSent = uploaded;
    r->exchange->sent.store(uploaded, std::memory_order_relaxed);
    const auto now = Clock::now();
    // Latest wins: at most one delivery waits on the caller's thread, and one per interval.
    if (now < r->nextProgress || r->exchange->progressPending.exchange(true))
        return 0;
    r->nextProgress = now + kProgressInterval;
    deliver(r->exchange, false);
    return 0;
}

// The certificates every connection trusts, read once: libcurl's default CA file and folder, and on
// top of them those of TROVARA_EXTRA_CA_CERTS. (libcurl would otherwise parse the whole CA file again
// for every new connection, and each request with side effects has one of its own.)
X509_STORE *makeTrustStore()
{
    X509_STORE *store = X509_STORE_new();
    if (CURL *probe = curl_easy_init()) {
        char *file = nullptr;
        char *folder = nullptr;
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
        curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
        if (file)
            X509_STORE_load_file(store, file);
        if (folder)
            X509_STORE_load_path(store, folder);
        curl_easy_cleanup(probe);
    }
    const QByteArray extra = qgetenv(Endpoints::kExtraCaCertsVar);
    if (!extra.isEmpty()) {
        if (BIO *bio = BIO_new_file(extra.constData(), "r")) {
            while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
            BIO_free(bio);
        }
    }
    // As libcurl sets up its own stores: an intermediate certificate in the store may anchor a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    ERR_clear_error(); // the end of a PEM file, and certificates listed twice, read as errors
    return store;
}

CURLcode useTrustStore(CURL *, void *context, void *store)
{
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(context), static_cast<X509_STORE *>(store));
    return CURLE_OK;
}

// Framing and connection handling are the engine's own.
bool isEngineHeader(const QByteArray &name)
{
    for (const char *own : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Expect"}) {
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

struct HttpEngine::Impl
{
    CURLM *multi = nullptr;
    CURLSH *share = nullptr;
    X509_STORE *trust = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::vector<std::shared_ptr<HttpExchange>> incoming;
    bool stopping = false;

    // The network thread only.
    std::vector<std::unique_ptr<Running>> running;

    void loop();
    void begin(std::shared_ptr<HttpExchange> exchange);
    bool configure(Running &r);
    void sweep();
    Clock::time_point nextDeadline() const;
    void endWithCode(Running *r, CURLcode code);
    void end(Running *r, HttpFailure failure, const QString &description = {});
    void complete(Running *r);
    void stop();
};

namespace {
HttpEngine::Impl *g_impl = nullptr; // set once, before the first exchange
void stopEngine()
{
    g_impl->stop();
}
} // namespace

HttpEngine &HttpEngine::shared()
{
    static HttpEngine *const engine = new HttpEngine;
    return *engine;
}

HttpEngine::HttpEngine()
    : m_impl(new Impl)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_impl->multi = curl_multi_init();
    curl_multi_setopt(m_impl->multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
    // One thread uses it, so no locks: resolved names and TLS sessions outlive each exchange.
    m_impl->share = curl_share_init();
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    m_impl->trust = makeTrustStore();
    g_impl = m_impl;
    m_impl->thread = std::thread([impl = m_impl] {
        pthread_setname_np(pthread_self(), "trovara-http");
        impl->loop();
    });
    if (QCoreApplication::instance())
        qAddPostRoutine(stopEngine);
    else
        m_impl->thread.detach();
}

void HttpEngine::submit(std::shared_ptr<HttpExchange> exchange)
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->stopping) {
            m_impl->incoming.push_back(std::move(exchange));
            curl_multi_wakeup(m_impl->multi);
            return;
        }
    }
    exchange->response.failure = HttpFailure::Cancelled;
    exchange->response.failureDescription = HttpClient::describe(HttpFailure::Cancelled);
    exchange->response.nothingSent = true;
    deliver(exchange, true);
}

void HttpEngine::cancel(const std::shared_ptr<HttpExchange> &exchange)
{
    exchange->cancelRequested.store(true);
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->stopping)
        curl_multi_wakeup(m_impl->multi);
}

void HttpEngine::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        stopping = true;
        curl_multi_wakeup(multi);
    }
    if (thread.joinable())
        thread.join();
}

void HttpEngine::Impl::loop()
{
    for (;;) {
        std::vector<std::shared_ptr<HttpExchange>> arrived;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
            arrived.swap(incoming);
        }
        for (auto &exchange : arrived)
            begin(std::move(exchange));

        int active = 0;
        curl_multi_perform(multi, &active);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Running *r = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &r);
            endWithCode(r, message->data.result);
        }
        sweep();

        auto wait = std::chrono::milliseconds(kLongestWait);
        long curlWait = -1;
        curl_multi_timeout(multi, &curlWait);
        if (curlWait >= 0)
            wait = std::min(wait, std::chrono::milliseconds(curlWait));
        const auto deadline = nextDeadline();
        if (deadline != Clock::time_point::max())
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
        if (wait.count() > 0)
            curl_multi_poll(multi, nullptr, 0, int(wait.count()), nullptr);
    }

    while (!running.empty())
        end(running.back().get(), HttpFailure::Cancelled);
    std::vector<std::shared_ptr<HttpExchange>> left;
    {
        std::lock_guard lock(mutex);
        left.swap(incoming);
    }
    for (auto &exchange : left) {
        exchange->response.failure = HttpFailure::Cancelled;
        exchange->response.failureDescription = HttpClient::describe(HttpFailure::Cancelled);
        exchange->response.nothingSent = true;
        deliver(exchange, true);
    }
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
}

void HttpEngine::Impl::begin(std::shared_ptr<HttpExchange> exchange)
{
    auto owned = std::make_unique<Running>();
    Running *r = owned.get();
    r->exchange = std::move(exchange);
    r->touch();
    running.push_back(std::move(owned));
    if (r->exchange->cancelRequested.load()) {
        end(r, HttpFailure::Cancelled);
        return;
    }
    if (!configure(*r)) {
        end(r, HttpFailure::Other, unreadableBodyText());
        return;
    }
    if (curl_multi_add_handle(multi, r->easy) != CURLM_OK) {
        end(r, HttpFailure::Other);
        return;
    }
    r->added = true;
}

// False when the body's file cannot be read.
bool HttpEngine::Impl::configure(Running &r)
{
    const HttpExchange &x = *r.exchange;
    r.headRequest = x.method == "HEAD";
    const bool sendsBody = !r.headRequest && (x.bodyFile || !x.body.isEmpty() || x.method != "GET");
    if (x.bodyFile) {
        r.fd = ::open(QFile::encodeName(x.bodyFile->path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info = {};
        if (r.fd < 0 || ::fstat(r.fd, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        const qint64 size = info.st_size;
        r.fileOffset = x.bodyFile->offset;
        r.fileLength = x.bodyFile->length < 0 ? size - r.fileOffset : x.bodyFile->length;
        if (r.fileOffset < 0 || r.fileLength < 0 || r.fileOffset + r.fileLength > size)
            return false;
        r.bodyLength = x.bodyFile->head.size() + r.fileLength + x.bodyFile->tail.size();
        ::posix_fadvise(r.fd, r.fileOffset, r.fileLength, POSIX_FADV_SEQUENTIAL);
    } else {
        r.bodyLength = x.body.size();
    }

    CURL *e = curl_easy_init();
    r.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, x.url.toEncoded().constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L); // presigned paths go out exactly as signed
    curl_easy_setopt(e, CURLOPT_PROXY, ""); // no proxy from the environment
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrerequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &r);
    // Verification stays on; only where the trusted certificates come from changes.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, trust);
    if (x.reportsProgress && r.bodyLength > 0) {
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
    }
    if (r.headRequest) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(r.bodyLength));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &r);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, onSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &r);
        if (x.method != "PUT")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, x.method.constData());
    }
    if (x.freshConnection) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }

    bool hasAccept = false;
    for (const auto &[name, value] : x.headers) {
        if (isEngineHeader(name))
            continue;
        hasAccept = hasAccept || name.compare("Accept", Qt::CaseInsensitive) == 0;
        // "Name;" is how libcurl sends a header with an empty value.
        const QByteArray line = value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value);
        r.headerList = curl_slist_append(r.headerList, line.constData());
    }
    // No waiting for "100 Continue", and no Accept the caller did not ask for.
    r.headerList = curl_slist_append(r.headerList, "Expect:");
    if (!hasAccept)
        r.headerList = curl_slist_append(r.headerList, "Accept:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.headerList);
    return true;
}

void HttpEngine::Impl::sweep()
{
    const auto now = Clock::now();
    std::vector<std::pair<Running *, HttpFailure>> ending;
    for (const auto &owned : running) {
        Running *r = owned.get();
        const HttpExchange &x = *r->exchange;
        if (x.cancelRequested.load())
            ending.emplace_back(r, HttpFailure::Cancelled);
        else if (now >= x.deadline || (x.idleTimeout.count() > 0 && now - r->lastActivity >= x.idleTimeout))
            ending.emplace_back(r, HttpFailure::TimedOut);
    }
    for (const auto &[r, failure] : ending)
        end(r, failure);
}

Clock::time_point HttpEngine::Impl::nextDeadline() const
{
    auto next = Clock::time_point::max();
    for (const auto &r : running) {
        next = std::min(next, r->exchange->deadline);
        if (r->exchange->idleTimeout.count() > 0)
            next = std::min(next, r->lastActivity + r->exchange->idleTimeout);
    }
    return next;
}

void HttpEngine::Impl::endWithCode(Running *r, CURLcode code)
{
    if (r->tooLarge)
        return end(r, HttpFailure::BodyTooLarge);
    if (r->malformed)
        return end(r, HttpFailure::ConnectionLost);
    if (r->readFailed)
        return end(r, HttpFailure::Other, unreadableBodyText());
    if (r->resendRefused)
        return end(r, HttpFailure::ConnectionLost);
    if (code != CURLE_OK)
        return end(r, failureFor(code));
    if (r->exchange->response.status == 0)
        return end(r, HttpFailure::ConnectionLost);
    complete(r);
}

void HttpEngine::Impl::end(Running *r, HttpFailure failure, const QString &description)
{
    HttpResponse &response = r->exchange->response;
    response.status = 0;
    response.headers.clear();
    response.body = QByteArray();
    response.failure = failure;
    response.failureDescription = description.isEmpty() ? HttpClient::describe(failure) : description;
    // libcurl writes nothing of the request before the pre-request call, which comes once the
    // connection and its secure channel stand.
    response.nothingSent = r->attempts == 0;
    complete(r);
}

void HttpEngine::Impl::complete(Running *r)
{
    if (r->easy) {
        if (r->added)
            curl_multi_remove_handle(multi, r->easy);
        curl_easy_cleanup(r->easy);
    }
    curl_slist_free_all(r->headerList);
    if (r->fd >= 0)
        ::close(r->fd);
    // The caller's body is released as soon as it is sent, not when the last posted call is gone.
    r->exchange->body = QByteArray();
    deliver(r->exchange, true);
    const auto found = std::find_if(running.begin(), running.end(), [r](const auto &owned) { return owned.get() == r; });
    if (found != running.end())
        running.erase(found);
}

} // namespace trovara::detail
