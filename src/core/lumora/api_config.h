#pragma once

#include <QString>
#include <QUrl>

namespace trovara {

// Lumora's interface: the base address (from TROVARA_LUMORA_API_URL or the built-in default,
// read at each use) and the paths of the calls the program makes.
namespace APIConfig {

QUrl baseURL();

inline const QString oauthLoginPath = QStringLiteral("/oauth/v4/login");
inline const QString authLoginPath = QStringLiteral("/gs/v2/auth/login");
inline const QString refreshPath = QStringLiteral("/gs/v2/auth/refresh");
inline const QString profilePath = QStringLiteral("/member/v1/gs/auth/self");
inline const QString creatorsPath = QStringLiteral("/gs/v2/creators");
inline const QString creatorStoragePath = QStringLiteral("/gs/v1/creators/storage");
inline const QString treeSearchPath = QStringLiteral("/tree/v1/trees/search");
inline const QString treeLeavesPath = QStringLiteral("/tree/v1/leaves");
inline const QString creationsLinkPath = QStringLiteral("/gs/v3/creations/link");
inline const QString videoCreationsPath = QStringLiteral("/gs/v2/creations/videos");
inline const QString videoCreationsLinkPath = QStringLiteral("/gs/v3/creations/videos/link");
inline const QString creationsPath = QStringLiteral("/gs/v4/creations");
inline const QString creationsResendLinkPath = QStringLiteral("/gs/v2/creations/resend/link");
inline const QString creationsResendPath = QStringLiteral("/gs/v2/creations/resend");
inline const QString transactionFeePath = QStringLiteral("/payment/v2/transactions/fee");

QUrl oauthLoginURL();
QUrl loginURL();
QUrl authLoginURL();
QUrl refreshURL();
QUrl profileURL();
QUrl creatorsURL();
QUrl creatorStorageURL();
QUrl creationsResendLinkURL();
QUrl creationsResendURL();

// One page of the creator's uploads that carry a resend request.
QUrl creationsResendListURL(int page, int limit = 20);

} // namespace APIConfig
} // namespace trovara
