#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;

namespace trovara {

class TrovaraButton;
class TrovaraSymbolView;

// The sheet that shows the destination folder's link as a QR code, with close, save and copy.
// It only draws; the page owns the image and the link and does the work.
class DestinationQRCodeSheet : public QWidget
{
    Q_OBJECT
public:
    explicit DestinationQRCodeSheet(QWidget *parent = nullptr);

    void present(const QString &folderName, const std::optional<QImage> &image, const QString &link);

    QLabel *folderNameLabel() const { return m_folderName; }
    QLabel *linkLabel() const { return m_link; }
    QLabel *imageLabel() const { return m_image; }
    TrovaraButton *closeButton() const { return m_close; }
    TrovaraButton *saveButton() const { return m_save; }
    TrovaraButton *copyButton() const { return m_copy; }

Q_SIGNALS:
    void closeRequested();
    void saveRequested();
    void copyRequested();

private:
    QLabel *m_folderName;
    QLabel *m_image;
    QWidget *m_failure;
    QLabel *m_link;
    TrovaraButton *m_close;
    TrovaraButton *m_save;
    TrovaraButton *m_copy;
    qint64 m_imageKey = 0;
};

} // namespace trovara
