/*
 * Turns the selected Drive folder into a sharing link and, on request, into a QR image that can be
 * shown in a sheet, saved as PNG or copied as text. The plain link is worked out from the
 * service's current selection on each call. Generating a code stores the image and its link as a
 * pair, and the save and copy actions for the code read that pair instead of asking the service
 * again. Every outcome the user should know of goes through setStatus.
 */
#include "gui/drive/google_drive_view.h"

#include "core/common/durable_file.h"
#include "core/common/endpoints.h"
#include "core/drive/google_drive_service.h"
#include "core/imaging/qr_code_image.h"
#include "gui/drive/destination_qr_sheet.h"

#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

namespace trovara {

namespace {

// Whatever the clipboard held, in any format, is dropped before the text goes in.
void putOnClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

// Builds the link from the ID alone, so abc gives the path /drive/folders/abc with usp=sharing as
// its query. An empty ID and text that makes no valid URL both give nullopt, which leaves callers
// one case to test.
std::optional<QString> GoogleDriveView::folderLink(const QString &folderID)
{
    if (folderID.isEmpty())
        return std::nullopt;
    // Scheme and host of Drive's web site; any path or query of the setting is replaced.
    const QUrl site = Endpoints::googleDriveWebUrl();
    const QString origin = site.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    // StrictMode rejects an ID with characters a URL may not hold; the default mode would quietly
    // correct them.
    QUrl url(origin + QStringLiteral("/drive/folders/") + folderID, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Query and fragment are overwritten, so a ? or # inside the ID cannot bring parameters of its
    // own into the link.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("usp"), QStringLiteral("sharing"));
    url.setQuery(query);
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> GoogleDriveView::selectedDestinationFolderLink() const
{
    return m_drive ? folderLink(m_drive->selectedFolderID()) : std::nullopt;
}

void GoogleDriveView::copyDestinationLink()
{
    const std::optional<QString> link = selectedDestinationFolderLink();
    if (!link) {
        setStatus(QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu."));
        return;
    }
    putOnClipboard(*link);
    setStatus(QStringLiteral("Link folder tujuan disalin. Akses tetap mengikuti izin berbagi Google Drive."));
}

void GoogleDriveView::generateDestinationQRCode()
{
    const std::optional<QString> link = selectedDestinationFolderLink();
    if (!link) {
        setStatus(QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu."));
        return;
    }
    // The image is made before any member changes, so a failure leaves the earlier code and its
    // link as they were.
    const std::optional<QImage> image = QRCodeImage::make(link->toUtf8(), 10);
    if (!image) {
        setStatus(QStringLiteral("QR code untuk link folder tidak dapat dibuat."));
        return;
    }
    m_destinationQRCodeImage = image;
    m_destinationQRCodeLink = *link;
    refreshDestination();
    setShowingDestinationQRCode(true);
}

void GoogleDriveView::setShowingDestinationQRCode(bool show)
{
    if (show == m_showingDestinationQRCode)
        return;
    // The flag changes before the sheet is touched, so a nested call with the same value returns
    // at once.
    m_showingDestinationQRCode = show;
    if (show)
        openSheet(m_qrSheet);
    else if (m_qrSheet->isVisible())
        m_qrSheet->hide();
}

void GoogleDriveView::saveDestinationQRCode()
{
    if (!m_destinationQRCodeImage || m_destinationQRCodeImage->isNull()) {
        setStatus(QStringLiteral("Gambar barcode tidak tersedia untuk disimpan."));
        return;
    }
    // The PNG is made before the panel opens, so a failure never leaves the photographer choosing in vain.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !m_destinationQRCodeImage->save(&buffer, "PNG")) {
        setStatus(QStringLiteral("Gagal menyiapkan file PNG untuk barcode."));
        return;
    }
    if (!m_panels.chooseQRCodeFile) {
        setStatus(QStringLiteral("Penyimpanan barcode dibatalkan."));
        return;
    }
    // Over the sheet while it is open; either way the chooser goes with the page.
    QWidget *over = m_qrSheet && m_qrSheet->isVisible() ? static_cast<QWidget *>(m_qrSheet) : this;
    // The answer may come after this method has returned, so the callback keeps its own copy of
    // the bytes and a QPointer that turns null with the view.
    m_panels.chooseQRCodeFile(over, [self = QPointer(this), png](const QString &path) {
        if (self)
            self->saveQRCodeTo(path, png);
    });
}

void GoogleDriveView::saveQRCodeTo(const QString &path, const QByteArray &png)
{
    // An empty path is how the chooser reports that nothing was picked.
    if (path.isEmpty()) {
        setStatus(QStringLiteral("Penyimpanan barcode dibatalkan."));
        return;
    }
    const auto written = DurableFile::write(path, png);
    if (!written) {
        setStatus(QStringLiteral("Gagal menyimpan barcode: ") + written.error().description());
        return;
    }
    setStatus(QStringLiteral("Barcode berhasil disimpan: ") + QFileInfo(path).fileName());
}

void GoogleDriveView::copyQRCodeLink()
{
    putOnClipboard(m_destinationQRCodeLink);
    setStatus(QStringLiteral("Link folder tujuan disalin ke clipboard."));
}

} // namespace trovara
