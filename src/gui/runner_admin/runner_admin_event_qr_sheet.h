#pragma once

#include "core/runner/runner_admin_records.h"
#include "core/runner/runner_portal_address.h"
#include "gui/runner_admin/runner_admin_sheet.h"

#include <QImage>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace trovara {

class TrovaraButton;

// An event's public search address as text and as a QR code, with copy, open and print. The code
// image comes from the portal's QR service and is asked for with the public address only, never
// with the publish token.
class RunnerAdminEventQRSheet : public RunnerAdminSheet
{
    Q_OBJECT
public:
    static inline const QString qrPath = QStringLiteral("/v1/create-qr-code/");
    static inline const QString invalidAddressMessage = QStringLiteral("URL QR tidak valid.");
    static inline const QString notAnImageMessage = QStringLiteral("Respons QR bukan gambar yang valid.");
    static inline const QString notLoadedMessage = QStringLiteral("QR tidak berhasil dimuat.");
    static inline const QString downloadFailedPrefix =
        QStringLiteral("QR tidak dapat diunduh. Periksa koneksi internet lalu coba lagi. Detail: ");

    // Prints the 420 × 420 view that shows the code; replaced in tests.
    using PrintHandler = std::function<void(QWidget *view, QWidget *parent)>;
    static void setPrintHandler(PrintHandler handler);

    explicit RunnerAdminEventQRSheet(RunnerAdminNativeEvent event, QUrl portalBase = RunnerPortalAddress::apiBase(),
                                     QWidget *parent = nullptr);

    QUrl publicURL() const;
    // The QR service address for the public address: size, margin, then data. None when the
    // portal's base address is unusable.
    std::optional<QUrl> qrURL() const;
    static std::optional<QUrl> qrURL(const QUrl &publicURL, const QUrl &portalBase);

    const QImage &qrImage() const { return m_qrImage; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool isLoading() const { return m_isLoading; }
    // Downloads the code; runs once when the sheet is first shown.
    QCoro::Task<> loadQR();

    void copyLink();
    void openEvent();
    void printQR();

    QLabel *codeMessage() const { return m_message; }
    QLabel *imageLabel() const { return m_image; }
    QLabel *addressLabel() const { return m_address; }
    TrovaraButton *copyButton() const { return m_copy; }
    TrovaraButton *openButton() const { return m_open; }
    TrovaraButton *printButton() const { return m_print; }
    TrovaraButton *closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh() override;
    static PrintHandler &printHandler();

    RunnerAdminNativeEvent m_event;
    QUrl m_portalBase;
    QImage m_qrImage;
    std::optional<QString> m_loadError;
    bool m_isLoading = true;
    bool m_started = false;

    QStackedLayout *m_code = nullptr;
    QLabel *m_image = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_address = nullptr;
    TrovaraButton *m_copy = nullptr;
    TrovaraButton *m_open = nullptr;
    TrovaraButton *m_print = nullptr;
    TrovaraButton *m_close = nullptr;
};

} // namespace trovara
