/*
 * Shows a QR code for an event's public link and lets the user copy, open or print it. publicURL()
 * supplies the link that is shown, copied, opened and put into the picture address by qrURL(). The
 * first showEvent starts loadQR(), which downloads the picture and stores either m_qrImage or
 * m_loadError; refresh() then turns that state into one of three stacked views. Printing draws the
 * stored image into a temporary label and passes it to the replaceable print handler.
 */
#include "gui/runner_admin/runner_admin_event_qr_sheet.h"

#include "core/common/http_client.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_parts.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace trovara {

using namespace RunnerAdminParts;

namespace {

// Far above what the requested picture needs: 420 x 420 pixels at four bytes each is 705,600 bytes
// even uncompressed.
constexpr qint64 kMaxImageBytes = 4 * 1024 * 1024;

// A white tile with rounded corners behind the code, so it scans in night mode too.
class CodeTile : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 12), Qt::white);
        // The first painter must end before QLabel paints, since a widget can have only one active
        // painter; the label then draws the code over the white tile.
        p.end();
        QLabel::paintEvent(event);
    }
};

// The view is drawn before the dialog opens: the dialog answers later, without an event loop of
// its own, and goes with the sheet if the sheet goes first.
void printOnPaper(QWidget *view, QWidget *parent)
{
    const QPixmap page = view->grab();
    // The dialog keeps only a raw pointer to the printer. The lambda's shared copy keeps the
    // printer alive until the dialog, and the connection with it, is gone.
    const auto printer = std::make_shared<QPrinter>();
    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer, page] {
        QPainter painter(printer.get());
        const QRect area = painter.viewport();
        const QSizeF size = page.deviceIndependentSize();
        // The smaller ratio fits the whole page without distortion. A 420 x 420 view on a 2400 x
        // 3300 area gives min(5.71, 7.86), so it prints 2400 x 2400 from the top left. The logical
        // size keeps this right when the grab has more pixels on a dense screen.
        const qreal scale = std::min(area.width() / size.width(), area.height() / size.height());
        painter.scale(scale, scale);
        painter.drawPixmap(0, 0, page);
    });
    dialog->open();
}

} // namespace

RunnerAdminEventQRSheet::PrintHandler &RunnerAdminEventQRSheet::printHandler()
{
    static PrintHandler handler = printOnPaper;
    return handler;
}

void RunnerAdminEventQRSheet::setPrintHandler(PrintHandler handler)
{
    // An empty handler restores the paper printer, so printQR() still has a function to call.
    printHandler() = handler ? std::move(handler) : PrintHandler(printOnPaper);
}

RunnerAdminEventQRSheet::RunnerAdminEventQRSheet(RunnerAdminNativeEvent event, QUrl portalBase, QWidget *parent)
    : RunnerAdminSheet(QSize(560, 620), QSize(600, 700), parent)
    , m_event(std::move(event))
    , m_portalBase(std::move(portalBase))
{
    setWindowTitle(QStringLiteral("QR / Link Event"));
    auto *outer = column(0);
    setLayout(outer);
    outer->addWidget(sheetHeader(QStringLiteral("QR / Link Event"), m_event.name, this));
    auto *layout = column(16, 20);
    outer->addLayout(layout, 1);
    layout->addStretch(1);

    auto *codeArea = new QWidget(this);
    // Room for the 310 pixel code that refresh() makes plus the 12 pixel margin on both sides: 310
    // + 2 x 12 = 334.
    codeArea->setFixedSize(334, 334);
    m_code = new QStackedLayout(codeArea);
    m_image = new CodeTile(codeArea);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setContentsMargins(12, 12, 12, 12);
    m_image->setAccessibleName(QStringLiteral("QR event"));
    m_code->addWidget(m_image);
    m_spinner = new QWidget(codeArea);
    {
        auto *c = column(8);
        m_spinner->setLayout(c);
        c->addStretch(1);
        auto *spinning = new TrovaraButton(QStringLiteral("Membuat QR…"), {}, TrovaraButton::Kind::Plain, m_spinner);
        spinning->setSpinsSymbol(true);
        spinning->setFocusPolicy(Qt::NoFocus);
        spinning->setAttribute(Qt::WA_TransparentForMouseEvents);
        c->addWidget(spinning, 0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    m_code->addWidget(m_spinner);
    m_failure = new QWidget(codeArea);
    {
        auto *c = column(8);
        m_failure->setLayout(c);
        c->addStretch(1);
        c->addWidget(new TrovaraSymbolView(QStringLiteral("qrcode"), 36, TrovaraColors::secondaryText, m_failure), 0,
                     Qt::AlignHCenter);
        m_message = text({}, TrovaraStyle::caption(), m_failure);
        m_message->setAlignment(Qt::AlignCenter);
        c->addWidget(m_message);
        c->addStretch(1);
    }
    m_code->addWidget(m_failure);
    layout->addWidget(codeArea, 0, Qt::AlignHCenter);

    auto *address = new QWidget(this);
    address->setMaximumWidth(520);
    auto *addressColumn = column(6);
    address->setLayout(addressColumn);
    addressColumn->addWidget(text(QStringLiteral("Tautan event publik"), weighted(TrovaraStyle::subheadline(), QFont::DemiBold), address));
    m_address = text(publicURL().toString(QUrl::FullyEncoded), monospaced(TrovaraStyle::caption()), address);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The width hint is ignored so that a long link cannot widen the sheet; the container's
    // minimum of 360 then gives the label its room.
    m_address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addressColumn->addWidget(m_address);
    layout->addWidget(address, 0, Qt::AlignHCenter);
    address->setMinimumWidth(360);

    auto *buttons = row(10);
    m_copy = button(QStringLiteral("Salin Link"), QStringLiteral("doc.on.doc"), TrovaraButton::Kind::Prominent, this,
                    TrovaraColors::systemOrange(this));
    m_open = button(QStringLiteral("Buka Event"), QStringLiteral("arrow.up.right.square"), TrovaraButton::Kind::Bordered, this);
    m_print = button(QStringLiteral("Cetak QR"), QStringLiteral("printer"), TrovaraButton::Kind::Bordered, this);
    m_close = button(QStringLiteral("Tutup"), {}, TrovaraButton::Kind::Bordered, this);
    buttons->addStretch(1);
    for (TrovaraButton *b : {m_copy, m_open, m_print, m_close})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QLabel *note = text(QStringLiteral("QR hanya memuat tautan event publik; token publikasi tidak disertakan."), TrovaraStyle::caption(),
                        this, true);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(m_copy, &QAbstractButton::clicked, this, &RunnerAdminEventQRSheet::copyLink);
    connect(m_open, &QAbstractButton::clicked, this, &RunnerAdminEventQRSheet::openEvent);
    connect(m_print, &QAbstractButton::clicked, this, &RunnerAdminEventQRSheet::printQR);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    refresh();
    m_copy->setFocus();
}

QUrl RunnerAdminEventQRSheet::publicURL() const
{
    return RunnerPortalAddress::publicEventURL(m_event.slug, m_portalBase);
}

std::optional<QUrl> RunnerAdminEventQRSheet::qrURL() const
{
    return qrURL(publicURL(), m_portalBase);
}

// Gives nullopt unless the base is a valid http or https address with a host and the public link
// is valid, so loadQR() can report a bad address without sending a request.
std::optional<QUrl> RunnerAdminEventQRSheet::qrURL(const QUrl &publicURL, const QUrl &portalBase)
{
    const QString scheme = portalBase.scheme();
    if (!portalBase.isValid() || portalBase.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || !publicURL.isValid())
        return std::nullopt;
    const QUrl url = withQuery(appendPath(portalBase, qrPath), {{QStringLiteral("size"), QStringLiteral("420x420")},
                                                                 {QStringLiteral("margin"), QStringLiteral("12")},
                                                                 {QStringLiteral("data"), publicURL.toString(QUrl::FullyEncoded)}});
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void RunnerAdminEventQRSheet::showEvent(QShowEvent *event)
{
    RunnerAdminSheet::showEvent(event);
    // A widget gets a show event again when it is hidden and reshown; the flag keeps that to one
    // download, also after a failure.
    if (!m_started) {
        m_started = true;
        loadQR();
    }
}

QCoro::Task<> RunnerAdminEventQRSheet::loadQR()
{
    const std::optional<QUrl> url = qrURL();
    if (!url) {
        m_isLoading = false;
        m_loadError = invalidAddressMessage;
        refresh();
        co_return;
    }
    HttpRequest request;
    request.url = *url;
    // The code comes from the portal itself; a redirect elsewhere is not followed.
    request.redirects = RedirectMode::Manual;
    request.maxBodyBytes = kMaxImageBytes;
    request.timeout = std::chrono::seconds(30);
    // The sheet can be destroyed while the download is awaited. The pointer turns null then, and
    // the coroutine must leave before touching a member.
    QPointer<RunnerAdminEventQRSheet> self(this);
    const HttpResponse response = co_await HttpClient::send(request);
    if (!self)
        co_return;
    if (response.isTransportFailure()) {
        m_loadError = downloadFailedPrefix + response.failureDescription;
    } else {
        // An answer of any status is judged by whether its body decodes as an image, so an HTML
        // error page ends in notAnImageMessage.
        QByteArray body = response.body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        if (image.isNull())
            m_loadError = notAnImageMessage;
        else
            m_qrImage = image;
    }
    // Cleared before refresh(), which would otherwise keep the spinner up after a failure.
    m_isLoading = false;
    refresh();
}

void RunnerAdminEventQRSheet::refresh()
{
    if (!m_qrImage.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels and then tagged with the ratio: at a ratio of 2 a square code
        // has 620 x 620 pixels and is still laid out as 310 x 310, which keeps it sharp.
        QPixmap pixmap = QPixmap::fromImage(m_qrImage.scaled(QSize(310, 310) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_image->setPixmap(pixmap);
        m_code->setCurrentWidget(m_image);
    } else if (m_isLoading) {
        m_code->setCurrentWidget(m_spinner);
    } else {
        m_message->setText(m_loadError.value_or(notLoadedMessage));
        m_code->setCurrentWidget(m_failure);
    }
    m_print->setEnabled(!m_qrImage.isNull());
}

void RunnerAdminEventQRSheet::copyLink()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(publicURL().toString(QUrl::FullyEncoded));
}

void RunnerAdminEventQRSheet::openEvent()
{
    QDesktopServices::openUrl(publicURL());
}

void RunnerAdminEventQRSheet::printQR()
{
    if (m_qrImage.isNull())
        return;
    // Same size as the picture asked for in qrURL(), so a code delivered at 420 x 420 is not
    // resampled.
    QLabel view;
    view.setFixedSize(420, 420);
    view.setAlignment(Qt::AlignCenter);
    view.setStyleSheet(QStringLiteral("background:white;"));
    view.setPixmap(QPixmap::fromImage(m_qrImage.scaled(420, 420, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The view lives on this stack frame, so a handler must draw it before returning and not keep
    // the pointer.
    printHandler()(&view, this);
}

} // namespace trovara
