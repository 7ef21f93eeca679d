#pragma once

#include "core/common/result.h"
#include "core/lumora/lumora_upload_error.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// What the marketplace makes of a base price: amounts in whole units of the account's currency.
struct LumoraPriceResult
{
    qint64 basePrice = 0;
    qint64 sellingPrice = 0;
    qint64 netCreator = 0;
    qint64 lumoraFee = 0;
    double feePercent = 0;
    QString currencyID;

    bool operator==(const LumoraPriceResult &) const = default;
};

class LumoraPriceLoadSignals : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// Fee results of one upload run. Callers asking for the same price, Canopy and currency share one
// load; a failed load is forgotten so the next caller tries again. Lives on one thread.
class LumoraPriceCache
{
public:
    using Outcome = Result<LumoraPriceResult, LumoraUploadError>;
    using Loader = std::function<QCoro::Task<Outcome>()>;

    LumoraPriceCache();

    QCoro::Task<Outcome> valueOrLoad(qint64 basePrice, QString tagID, std::optional<QString> currencyID,
                                     Loader loader);

private:
    struct Key
    {
        qint64 basePrice = 0;
        QString tagID;
        std::optional<QString> currencyID;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.basePrice, key.tagID, key.currencyID.has_value(), key.currencyID.value_or(QString()));
    }

    struct Load
    {
        std::optional<Outcome> outcome;
        LumoraPriceLoadSignals signals;
    };
    struct State
    {
        QHash<Key, LumoraPriceResult> values;
        QHash<Key, std::shared_ptr<Load>> inFlight;
    };

    static QCoro::Task<Outcome> lookup(std::shared_ptr<State> state, Key key, Loader loader);
    static QCoro::Task<> runLoad(std::shared_ptr<State> state, Key key, std::shared_ptr<Load> load, Loader loader);
    static QCoro::Task<Outcome> wait(std::shared_ptr<Load> load);

    std::shared_ptr<State> m_state;
};

} // namespace trovara
