#pragma once

// One fuzz target: a function that hands arbitrary bytes to readers of outside input and must
// neither crash nor misbehave. Built two ways from the same source:
// - with TROVARA_FUZZ_ENTRY (clang, libFuzzer): the target is the program's LLVMFuzzerTestOneInput;
// - otherwise: the target registers under its name, so the ordinary tests replay every input that
//   ever failed through the same code (tests/fuzz/regressions/<name>/).

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace trovara::fuzz {

using Target = std::function<void(const QByteArray &)>;

inline std::map<std::string, Target> &targets()
{
    static std::map<std::string, Target> all;
    return all;
}

inline bool add(const char *name, Target target)
{
    targets()[name] = std::move(target);
    return true;
}

// The bytes as a QByteArray that owns a copy: readers may keep or modify what they are given.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Splits the input at the first byte: it picks one of `count` readers, the rest is what it reads.
inline int pick(QByteArray &input, int count)
{
    if (input.isEmpty())
        return 0;
    const int choice = uchar(input[0]) % count;
    input.remove(0, 1);
    return choice;
}

} // namespace trovara::fuzz

#ifdef TROVARA_FUZZ_ENTRY
void trovaraFuzzSetUp();
#define TROVARA_FUZZ_TARGET(name)                                                                                      \
    static void name##_fuzz(const QByteArray &input);                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                                            \
    {                                                                                                                  \
        static const bool ready = (trovaraFuzzSetUp(), true);                                                          \
        (void)ready;                                                                                                   \
        name##_fuzz(trovara::fuzz::bytes(data, size));                                                                 \
        return 0;                                                                                                      \
    }                                                                                                                  \
    static void name##_fuzz(const QByteArray &input)
#else
#define TROVARA_FUZZ_TARGET(name)                                                                                      \
    static void name##_fuzz(const QByteArray &input);                                                                  \
    [[maybe_unused]] static const bool name##_added = trovara::fuzz::add(#name, name##_fuzz);                          \
    static void name##_fuzz(const QByteArray &input)
#endif
