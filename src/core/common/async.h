#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <type_traits>

namespace trovara {

// Runs CPU work on the global thread pool and resumes the caller on its own thread with the result.
// The callable receives copies of what it needs and must not touch stores.
template<typename F>
auto onPool(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    co_return co_await QtConcurrent::run(QThreadPool::globalInstance(), std::move(work));
}

// The same on a pool of the caller's, for long work that must leave the global pool to the
// painting that waits on it.
template<typename F>
auto onPool(QThreadPool &pool, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    co_return co_await QtConcurrent::run(&pool, std::move(work));
}

} // namespace trovara
