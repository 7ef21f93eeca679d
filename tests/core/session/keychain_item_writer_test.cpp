/*
 * Checks that keyring writes are gathered, kept in order and done away from the owner's thread.
 * The test changes value, announces it with changed() or changedNow(), and the writer fetches the
 * current bytes through the callback given in make(). A gated keyring can hold a write halfway,
 * which makes "a change during a write" repeatable instead of a matter of timing. flush() must
 * come before the call log is read, because it returns once the outstanding writes are done.
 */
#include "core/session/keychain_item_writer.h"

#include "in_memory_keychain.h"
#include "test_util.h"

#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>

namespace trovara::test {

namespace {

using namespace std::chrono_literals;

const QString kKey = QStringLiteral("sessions");

// The in-memory keyring, with a gate that holds every write until the test opens it and a log of
// what was written on which thread.
class GatedKeychain final : public KeychainBackend
{
public:
    int store(const QString &service, const QString &key, const QByteArray &bytes,
              KeychainAccessibility accessibility) override
    {
        // The gate comes before the inner keyring, so the old bytes stay in place while a write is
        // held. find() has no gate, so reading never blocks.
        passGate("store " + bytes);
        return inner.store(service, key, bytes, accessibility);
    }
    std::optional<QByteArray> find(const QString &service, const QString &key, bool allow) override
    {
        return inner.find(service, key, allow);
    }
    void erase(const QString &service, const QString &key) override
    {
        passGate("erase");
        inner.erase(service, key);
    }

    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void openGate()
    {
        // The flag is set under the mutex the waiting thread checks it with, so the wake-up cannot
        // slip in between that check and the wait.
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Whether a write waits at the closed gate.
    bool waiting()
    {
        std::lock_guard lock(mutex);
        return waiters > 0;
    }
    QList<QByteArray> calls()
    {
        std::lock_guard lock(mutex);
        return log;
    }

    InMemoryKeychain inner;
    // Filled under the mutex but read without it, so look at it only after flush() has returned.
    QList<QThread *> threads;

private:
    void passGate(const QByteArray &call)
    {
        // With the gate open, the count goes up and down under one hold of the lock, so waiting()
        // sees only writes that are really held. The call is logged after the gate, which makes
        // the log the order in which writes were let through.
        std::unique_lock lock(mutex);
        ++waiters;
        changed.wait(lock, [&] { return open; });
        --waiters;
        log.append(call);
        threads.append(QThread::currentThread());
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiters = 0;
    QList<QByteArray> log;
};

class KeychainItemWriterTest : public ::testing::Test
{
protected:
    KeychainItemWriter &make(std::chrono::milliseconds delay)
    {
        // The callback reads value when it is called, so a test sets value first and announces the
        // change second. An empty value stands for "erase the item".
        writer = std::make_unique<KeychainItemWriter>(KeychainService(QStringLiteral("svc"), keyring), kKey, delay,
                                                      [this] { return value; });
        return *writer;
    }
    std::optional<QByteArray> stored() { return KeychainService(QStringLiteral("svc"), keyring).readData(kKey); }

    std::shared_ptr<GatedKeychain> keyring = std::make_shared<GatedKeychain>();
    std::optional<QByteArray> value;
    // Declared last so that it is destroyed first, while the keyring and the value its callback
    // reads still exist.
    std::unique_ptr<KeychainItemWriter> writer;
};

} // namespace

TEST_F(KeychainItemWriterTest, ChangesDuringAWriteEndInOneMoreWriteOfTheNewestValueInOrder)
{
    KeychainItemWriter &w = make(0ms);
    keyring->close();
    value = "1";
    w.changedNow();
    // Without this wait, "2" to "4" could arrive before the first write had fetched its bytes, and
    // "store 1" might never be logged.
    ASSERT_TRUE(waitUntil([&] { return keyring->waiting(); }));
    for (const char *next : {"2", "3", "4"}) {
        value = next;
        w.changedNow();
    }
    keyring->openGate();
    w.flush();
    EXPECT_EQ(keyring->calls(), (QList<QByteArray>{"store 1", "store 4"}));
    EXPECT_EQ(stored(), QByteArray("4"));
    for (QThread *thread : keyring->threads)
        EXPECT_NE(thread, QThread::currentThread()) << "the keyring is never waited on here";

    // Nothing left erases the item, after the write under way, never before it.
    keyring->close();
    value = "5";
    w.changedNow();
    ASSERT_TRUE(waitUntil([&] { return keyring->waiting(); }));
    // The write of "5" is already held at the gate, so the erase has to queue behind it; running
    // first, it would leave "5" in the keyring.
    value.reset();
    w.changedNow();
    keyring->openGate();
    w.flush();
    EXPECT_EQ(keyring->calls().mid(2), (QList<QByteArray>{"store 5", "erase"}));
    EXPECT_FALSE(stored().has_value());
}

TEST_F(KeychainItemWriterTest, ChangesGatherForTheDelayAndAFlushWritesThemAtOnce)
{
    KeychainItemWriter &w = make(50ms);
    value = "a";
    w.changed();
    value = "b";
    w.changed();
    EXPECT_TRUE(w.isPending());
    // No flush here: the delay alone must bring the write, and the single log entry shows that "a"
    // was never written.
    ASSERT_TRUE(waitUntil([&] { return stored() == QByteArray("b"); }));
    EXPECT_EQ(keyring->calls(), QList<QByteArray>{"store b"});

    // Replaces the writer, so the reference w is dead from here on. With a delay of an hour, only
    // flush() can explain "c" being stored.
    make(std::chrono::hours(1));
    value = "c";
    writer->changed();
    writer->flush();
    EXPECT_FALSE(writer->isPending());
    EXPECT_EQ(stored(), QByteArray("c"));
}

TEST_F(KeychainItemWriterTest, AFailedWriteIsReportedOnTheOwnersThread)
{
    KeychainItemWriter &w = make(0ms);
    keyring->inner.failSavesWith = 9;
    std::optional<int> status;
    QThread *heardOn = nullptr;
    // Connected without a context object, so the lambda runs on whichever thread emits the signal.
    // heardOn therefore shows where the writer itself reports.
    QObject::connect(&w, &KeychainItemWriter::failed, [&](const KeychainError &error) {
        status = error.status;
        heardOn = QThread::currentThread();
    });
    value = "x";
    w.changedNow();
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 9);
    EXPECT_EQ(heardOn, QThread::currentThread());
}

} // namespace trovara::test
