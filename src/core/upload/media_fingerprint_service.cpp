/*
 * Computes a file's SHA-256 by reading it chunk by chunk through a POSIX descriptor into an
 * OpenSSL digest context. Small scope types own the descriptor and the context, so an early error
 * return releases both. Calls share a digest fetched once for the process, and calls on one thread
 * share a read buffer.
 */
#include "core/upload/media_fingerprint_service.h"

#include <openssl/evp.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace trovara::MediaFingerprintService {

namespace {

struct DigestContextDeleter
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

struct FileCloser
{
    // -1 means nothing is open, so a failed open leaves the destructor nothing to close.
    int fd = -1;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

const EVP_MD *sha256Digest()
{
    // Fetched once: an implicit fetch per file costs a provider lookup each time.
    static EVP_MD *digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return digest ? digest : EVP_sha256();
}

QString readError(const QString &filePath, int error)
{
    return QStringLiteral("File tidak dapat dibaca: %1 (%2)").arg(filePath, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

Result<QString, QString> sha256(const QString &filePath)
{
    FileCloser file;
    file.fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return Err{readError(filePath, errno)};
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256Digest(), nullptr) != 1)
        return Err{QStringLiteral("SHA-256 tidak tersedia")};

    // Kept for the thread's life, so hashing many files allocates the 1 MiB buffer once per
    // thread.
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[readChunkSize]);
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer.get(), size_t(readChunkSize));
        if (n < 0) {
            // A signal that interrupts the read before it gets any data is no failure; the file
            // position has not moved, so the same read is repeated.
            if (errno == EINTR)
                continue;
            return Err{readError(filePath, errno)};
        }
        // An empty file ends here on the first read and gets the digest of zero bytes, not an
        // error.
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n));
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace trovara::MediaFingerprintService
