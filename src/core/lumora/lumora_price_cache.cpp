/*
 * Serves a price from the stored values, else joins a load already in flight for the same key,
 * else starts one and waits for it. The coroutines hold the state by shared_ptr and never touch
 * the cache object, so it may be destroyed while a load runs.
 */
#include "core/lumora/lumora_price_cache.h"

#include "core/common/signal_awaiter.h"

namespace trovara {

LumoraPriceCache::LumoraPriceCache()
    : m_state(std::make_shared<State>())
{
}

QCoro::Task<LumoraPriceCache::Outcome> LumoraPriceCache::valueOrLoad(qint64 basePrice, QString tagID,
                                                                     std::optional<QString> currencyID, Loader loader)
{
    return lookup(m_state, Key{basePrice, std::move(tagID), std::move(currencyID)}, std::move(loader));
}

QCoro::Task<LumoraPriceCache::Outcome> LumoraPriceCache::lookup(std::shared_ptr<State> state, Key key, Loader loader)
{
    if (const auto stored = state->values.constFind(key); stored != state->values.constEnd())
        co_return *stored;
    if (const auto pending = state->inFlight.value(key))
        co_return co_await wait(pending);

    auto load = std::make_shared<Load>();
    // Registered before the load starts: a loader that finishes without suspending would otherwise
    // remove nothing and leave a finished entry behind.
    state->inFlight.insert(key, load);
    // Not awaited: the load runs to its end even when every waiter has gone.
    runLoad(state, key, load, std::move(loader));
    co_return co_await wait(load);
}

QCoro::Task<> LumoraPriceCache::runLoad(std::shared_ptr<State> state, Key key, std::shared_ptr<Load> load, Loader loader)
{
    Outcome outcome = co_await loader();
    if (outcome.ok())
        state->values.insert(key, outcome.value());
    state->inFlight.remove(key);
    load->outcome = std::move(outcome);
    Q_EMIT load->signals.finished();
}

QCoro::Task<LumoraPriceCache::Outcome> LumoraPriceCache::wait(std::shared_ptr<Load> load)
{
    // The outcome is tested before waiting, because a load that has already finished will not
    // signal again. runLoad sets it before emitting.
    while (!load->outcome)
        co_await nextSignal(&load->signals, &LumoraPriceLoadSignals::finished);
    // A copy: co_return would move out of the shared outcome that other waiters still read.
    Outcome outcome = *load->outcome;
    co_return outcome;
}

} // namespace trovara
