#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace trovara::test {

// The hi-res side of the fake marketplace: contents it asks the photographer's originals for, the
// resend link, the confirmation and the listing under the "resend" filter. A confirmed content
// stays listed as "resend" for `listingsBeforeProcessed` more listings, then leaves the list.
// Handlers may run on another thread, hence the lock.
class FakeLumoraHiRes
{
public:
    struct Request
    {
        QString contentID;
        QString fileName;
        QString canopyID;
        QString canopyName;
        std::optional<QString> dateTimeOriginal;
        std::optional<QString> make;
        std::optional<QString> model;
        qint64 width = 0;
        qint64 height = 0;
        qint64 size = 0;
        // Set by the confirmation.
        bool confirmed = false;
        QString deliveredObject;
        qint64 deliveredSize = 0;
        qint64 deliveredWidth = 0;
        qint64 deliveredHeight = 0;
        int listingsLeft = 0;
    };

    // Raise a request for every photo registered on the fake (the sandbox does).
    bool raiseForUploads = false;
    // Folders whose originals give the EXIF of raised requests, found by file name (the sandbox
    // reads them from TROVARA_SANDBOX_ORIGINALS_DIR).
    QStringList originalFolders;
    int listingsBeforeProcessed = 1;

    void raise(Request request);
    QList<Request> requests() const;
    std::optional<Request> request(const QString &contentID) const;
    // Drops every request (for tests that build their own).
    void clear();

    // ---- used by the routes
    // The open requests as Lumora lists them, one page.
    QJsonObject listingPage(int page, int limit);
    bool isOpen(const QString &contentID) const;
    bool confirm(const QString &contentID, const QString &object, qint64 size, qint64 width, qint64 height);
    // `canopies` as the Canopy search lists them, so a raised request names its Canopy.
    void raiseForCreations(const QList<QJsonObject> &creations, const QJsonArray &canopies = {});
    int nextLinkNumber();

private:
    static QJsonObject listItem(const Request &request);
    Request fromCreation(const QJsonObject &creation, int number, const QJsonArray &canopies) const;

    mutable QMutex m_mutex;
    QList<Request> m_requests;
    int m_seenCreations = 0;
    int m_links = 0;
};

} // namespace trovara::test
