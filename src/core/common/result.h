#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace trovara {

// The failure side of a Result, so `return Err{error};` reads clearly at call sites.
template<typename E>
struct Err
{
    E error;
};
template<typename E>
Err(E) -> Err<E>;

// A value or a failure. Operations that can fail return this instead of throwing.
template<typename T, typename E>
class Result
{
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template<typename F>
    Result(Err<F> err) : m_v(std::in_place_index<1>, E(std::move(err.error))) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { assert(ok()); return std::get<0>(m_v); }
    const T &value() const & { assert(ok()); return std::get<0>(m_v); }
    T &&value() && { assert(ok()); return std::get<0>(std::move(m_v)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const E &error() const { assert(!ok()); return std::get<1>(m_v); }

private:
    std::variant<T, E> m_v;
};

template<typename E>
class Result<void, E>
{
public:
    Result() = default;
    template<typename F>
    Result(Err<F> err) : m_error(E(std::move(err.error))), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const E &error() const { assert(m_failed); return m_error; }

private:
    E m_error{};
    bool m_failed = false;
};

} // namespace trovara
