#pragma once

#include "core/bib/bib_records.h"
#include "gui/bib/bib_widgets.h"
#include "gui/design/flow_layout.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;

namespace trovara {

class TrovaraButton;

// Lays the bib chips out in as many equal columns of at least 72 px as fit, row by row,
// leading-aligned.
class FlowLayoutForBIB : public FlowLayout
{
public:
    static constexpr int minimumColumnWidth = 72;
    static constexpr int columnSpacing = 8;

    explicit FlowLayoutForBIB(int spacing, QWidget *parent = nullptr)
        : FlowLayout(columnSpacing, spacing, Qt::AlignLeft, parent)
    {
        setLeastColumnWidth(minimumColumnWidth);
    }
};

// The picture of one local photo: a JPEG thumbnail of at most 240 px made off the GUI thread each
// time the view comes on screen, or a placeholder while there is none.
class BIBPhotoThumbnail : public QWidget
{
    Q_OBJECT
public:
    explicit BIBPhotoThumbnail(const QString &filePath, QWidget *parent = nullptr);

    const QString &filePath() const { return m_filePath; }
    void setFilePath(const QString &filePath);
    bool hasThumbnail() const { return !m_thumbnail.isNull(); }

    // The first image upright, longest side 240 px, as JPEG at quality 78; empty when it does not read.
    static QByteArray makeJPEG(const QString &filePath);

    QSize sizeHint() const override { return {112, 84}; }

Q_SIGNALS:
    void thumbnailChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static QCoro::Task<> load(QPointer<BIBPhotoThumbnail> self, QString path, quint64 generation);

    QString m_filePath;
    QPixmap m_thumbnail;
    // A load starts at the first paint after the view came on screen or changed its path.
    bool m_loadWanted = true;
    quint64 m_generation = 0;
};

// One listed photo: thumbnail, file name and status badge, event, bib chips or the message, the
// analysis time, the correction entry for a photo that needs a look, and the open and re-read
// actions. Holds no state of its own: the typed correction lives in the screen.
class BIBResultCard : public BIBCardPanel
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<QString(const QString &recordID)> correction;
        std::function<void(const QString &recordID, const QString &text)> setCorrection;
        std::function<void(const QString &recordID, const QString &number)> saveManualBIB;
        std::function<void(const QString &recordID)> reanalyze;
        std::function<void(const QUrl &url)> open;
    };

    BIBResultCard(Actions actions, QWidget *parent = nullptr);

    // The store's display event decides which event name the card shows.
    void setRecord(const BIBAnalysisRecord &record, const QString &displayEventSlug, const QString &displayEventName);
    const BIBAnalysisRecord &record() const { return m_record; }

    // The event name a card shows for a record, or none.
    static std::optional<QString> eventName(const BIBAnalysisRecord &record, const QString &displayEventSlug,
                                            const QString &displayEventName);
    // 0.875 gives "88%".
    static QString percentText(float confidence);
    // The stored link when it is a web address; other schemes are never opened.
    static std::optional<QUrl> webLink(const std::optional<QString> &link);

    // ---- what is on the card
    BIBPhotoThumbnail *thumbnail() const { return m_thumbnail; }
    QString fileNameText() const;
    BIBCapsule *badge() const { return m_badge; }
    BIBSymbolLabel *eventRow() const { return m_event; }
    QStringList chipTexts() const;
    BIBLabel *messageLabel() const { return m_message; }
    BIBLabel *analysisTimeLabel() const { return m_time; }
    QWidget *correctionRow() const { return m_correctionRow; }
    QLineEdit *correctionField() const { return m_correctionField; }
    TrovaraButton *saveBIBButton() const { return m_saveBIB; }
    TrovaraButton *openPhotoButton() const { return m_openPhoto; }
    TrovaraButton *onlineLinkButton() const { return m_onlineLink; }
    TrovaraButton *reanalyzeButton() const { return m_reanalyze; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuildChips();
    void updateCorrectionState();
    void applyBadgeColor();

    Actions m_actions;
    BIBAnalysisRecord m_record;
    BIBPhotoThumbnail *m_thumbnail = nullptr;
    BIBLabel *m_fileName = nullptr;
    BIBCapsule *m_badge = nullptr;
    BIBSymbolLabel *m_event = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayoutForBIB *m_chipLayout = nullptr;
    BIBLabel *m_message = nullptr;
    BIBLabel *m_time = nullptr;
    QWidget *m_correctionRow = nullptr;
    QLineEdit *m_correctionField = nullptr;
    TrovaraButton *m_saveBIB = nullptr;
    TrovaraButton *m_openPhoto = nullptr;
    TrovaraButton *m_onlineLink = nullptr;
    TrovaraButton *m_reanalyze = nullptr;
};

} // namespace trovara
