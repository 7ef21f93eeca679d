#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace trovara {

// The error side of an Expected, so that `return Unexpected{error};` reads like a throw.
template<typename E>
struct Unexpected
{
    E error;
};
template<typename E>
Unexpected(E) -> Unexpected<E>;

// A value or the error that prevented it: the imaging operations that the rest of the program
// treats as able to fail return one of these instead of throwing.
template<typename T, typename E>
class Expected
{
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template<typename G>
        requires std::is_constructible_v<E, G>
    Expected(Unexpected<G> failure) : m_state(std::in_place_index<1>, E(std::move(failure.error)))
    {
    }

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// An operation that yields nothing but may fail.
template<typename E>
class Expected<void, E>
{
public:
    Expected() = default;
    template<typename G>
        requires std::is_constructible_v<E, G>
    Expected(Unexpected<G> failure) : m_error(E(std::move(failure.error))), m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const E &error() const { return m_error; }

private:
    E m_error{};
    bool m_failed = false;
};

} // namespace trovara
