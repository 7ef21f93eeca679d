/*
 * Puts the marketplace upload service behind the UploadClient interface. The private client holds
 * one service for its base URL, forwards uploads and creation list walks to it, and turns an
 * upload error into the text the interface promises. The base class supplies a walk for clients
 * that cannot read the list, and the functions at the end build clients for the store.
 */
#include "core/upload/upload_client.h"

#include "core/lumora/api_config.h"

namespace trovara {

namespace {

class LumoraUploadClient final : public UploadClient
{
public:
    explicit LumoraUploadClient(QUrl baseURL)
        : m_service(std::move(baseURL))
    {
    }

    QCoro::Task<Result<LumoraUploadResult, QString>> upload(LumoraUploadArguments arguments,
                                                            UploadProgressHandler onProgress,
                                                            CancellationToken cancel) override
    {
        // Not a coroutine itself: it only returns the task made by the static function, so no
        // coroutine frame here holds `this`.
        return uploadThrough(m_service, std::move(arguments), std::move(onProgress), std::move(cancel));
    }

    QCoro::Task<RegisteredCreationSearch::Walk> walkCreationList(QList<OpenRegistration> open, QString accessToken,
                                                                 CancellationToken cancel) override
    {
        return RegisteredCreationSearch::walk(m_service, std::move(open), std::move(accessToken), std::move(cancel));
    }

private:
    // Takes its own copy of the service, so the coroutine never refers back to this object.
    static QCoro::Task<Result<LumoraUploadResult, QString>> uploadThrough(LumoraUploadService service,
                                                                          LumoraUploadArguments arguments,
                                                                          UploadProgressHandler onProgress,
                                                                          CancellationToken cancel)
    {
        // `service` lives in this coroutine's frame, so it outlasts the awaited upload even if the
        // client is destroyed meanwhile.
        auto outcome = co_await service.upload(std::move(arguments), std::move(onProgress), std::move(cancel));
        if (!outcome)
            co_return Err{outcome.error().errorDescription()};
        co_return std::move(outcome).value();
    }

    LumoraUploadService m_service;
};

} // namespace

QCoro::Task<RegisteredCreationSearch::Walk> UploadClient::walkCreationList(QList<OpenRegistration> open, QString,
                                                                           CancellationToken)
{
    RegisteredCreationSearch::Walk walk;
    // One error for each open registration, so three open ones give three looks; an empty walk
    // would not say that they remain unknown.
    for (qsizetype i = 0; i < open.size(); ++i)
        walk.looks.append(Err{LumoraUploadError::other(QStringLiteral("Daftar creation tidak dapat dibaca."))});
    co_return walk;
}

std::shared_ptr<UploadClient> makeLumoraUploadClient(QUrl baseURL)
{
    return std::make_shared<LumoraUploadClient>(std::move(baseURL));
}

std::function<std::shared_ptr<UploadClient>()> defaultUploadClientFactory()
{
    // The address is read at each call of the factory, not when the factory is made.
    return [] { return makeLumoraUploadClient(APIConfig::baseURL()); };
}

} // namespace trovara
