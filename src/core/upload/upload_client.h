#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/result.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/registered_creation_search.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace trovara {

// What an upload run sends each queue item through. The store makes one per run; in production it
// is the marketplace client, in tests a scripted fake.
class UploadClient
{
public:
    virtual ~UploadClient() = default;

    // The error is the text the queue shows as the item's message.
    virtual QCoro::Task<Result<LumoraUploadResult, QString>> upload(LumoraUploadArguments arguments,
                                                                    UploadProgressHandler onProgress,
                                                                    CancellationToken cancel) = 0;

    // One walk of the account's creation list for registrations whose reply was lost. A client
    // that cannot read the list leaves each of them unknown.
    virtual QCoro::Task<RegisteredCreationSearch::Walk> walkCreationList(QList<OpenRegistration> open,
                                                                         QString accessToken,
                                                                         CancellationToken cancel);
};

// A client over the marketplace upload service at `baseURL`.
std::shared_ptr<UploadClient> makeLumoraUploadClient(QUrl baseURL);
// Makes one over Lumora's configured address.
std::function<std::shared_ptr<UploadClient>()> defaultUploadClientFactory();

} // namespace trovara
