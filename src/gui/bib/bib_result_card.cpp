/*
 * Shows one analysis result as a card with thumbnail, bib readings, a correction row and action
 * buttons. setRecord is the way in for data; it keeps a copy of the record, which the buttons
 * later use when they call the callbacks in Actions, each of which may be unset. The thumbnail is
 * loaded lazily: painting starts a job on a worker pool, and a generation counter drops results
 * that arrive after the path changed or the view was hidden. Unsaved correction text is kept
 * outside the card by record id.
 */
#include "gui/bib/bib_result_card.h"

#include "core/bib/bib_code.h"
#include "core/common/async.h"
#include "core/imaging/trovara_image_io.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace trovara {

using namespace TrovaraColors;

// ---------------------------------------------------------------- BIBPhotoThumbnail

BIBPhotoThumbnail::BIBPhotoThumbnail(const QString &filePath, QWidget *parent)
    : QWidget(parent)
    , m_filePath(filePath)
{
    // A fixed size keeps the card's layout from moving when the picture arrives.
    setFixedSize(112, 84);
}

void BIBPhotoThumbnail::setFilePath(const QString &filePath)
{
    // setRecord passes the path on each update, so an unchanged path must not cost another read.
    if (filePath == m_filePath)
        return;
    // The previous picture stays until the new one arrives.
    m_filePath = filePath;
    // Makes a running load outdated: one started with generation 4 finds 5 when it returns and
    // drops its result, so an old photo cannot replace the new one.
    ++m_generation;
    m_loadWanted = true;
    // The repaint is what starts the load, through m_loadWanted. While the view is hidden nothing
    // is read.
    update();
}

// Runs on a worker thread, so it touches no widget and works with QImage rather than QPixmap. An
// unreadable file and a failed encoding both give an empty array, which load treats as having no
// picture.
QByteArray BIBPhotoThumbnail::makeJPEG(const QString &filePath)
{
    const std::optional<QImage> image = TrovaraImageIO::thumbnail(filePath, 240);
    if (!image)
        return {};
    return TrovaraImageIO::encodeJPEG(*image, 78).value_or(QByteArray());
}

QCoro::Task<> BIBPhotoThumbnail::load(QPointer<BIBPhotoThumbnail> self, QString path, quint64 generation)
{
    // The job captures a copy of the path and not the widget, so it can finish even if the widget
    // is destroyed meanwhile.
    auto work = [path] { return makeJPEG(path); };
    const QByteArray data = co_await onPool(std::move(work));
    // The widget pointer is tested first, as the generation can only be read from a living widget.
    if (!self || self->m_generation != generation)
        co_return;
    QPixmap picture;
    // On failure the earlier picture or the placeholder stays. Nothing retries until the path
    // changes or the view is hidden and shown again.
    if (data.isEmpty() || !picture.loadFromData(data, "JPEG"))
        co_return;
    self->m_thumbnail = picture;
    self->update();
    Q_EMIT self->thumbnailChanged();
}

void BIBPhotoThumbnail::hideEvent(QHideEvent *)
{
    // Made again the next time the view comes on screen.
    m_loadWanted = true;
    // Discards a load still under way, as the next paint will start its own. The picture already
    // held is kept and shown until then.
    ++m_generation;
}

void BIBPhotoThumbnail::paintEvent(QPaintEvent *)
{
    // Painting happens only for views on screen, so a long list reads only what is seen.
    if (m_loadWanted) {
        // Cleared before the load starts, so repaints during the wait do not start further loads.
        m_loadWanted = false;
        load(QPointer(this), m_filePath, m_generation);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = rect();
    // The rounded clip covers both the picture and the placeholder below.
    p.setClipPath(TrovaraStyle::continuousRoundedRect(frame, 10));
    if (!m_thumbnail.isNull()) {
        // Scales to cover the frame and centres the result, so the overhang is clipped. A 240 by
        // 160 picture in the 112 by 84 frame becomes 126 by 84 and starts at x = -7, losing 7 on
        // each side.
        const QSizeF scaled = QSizeF(m_thumbnail.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        p.drawPixmap(target, m_thumbnail, QRectF(m_thumbnail.rect()));
        return;
    }
    p.fillRect(frame, withAlpha(secondaryText(this), 0.1));
    const qreal dpr = devicePixelRatioF();
    const QPixmap symbol = TrovaraStyle::symbol(QStringLiteral("photo"), secondaryText(this), 25, dpr);
    // Half of the symbol's 25 is subtracted from the centre, which puts its corner at 43.5, 29.5
    // in the 112 by 84 frame.
    p.drawPixmap(QPointF(frame.center().x() - 12.5, frame.center().y() - 12.5), symbol);
}

// ---------------------------------------------------------------- BIBResultCard

namespace {

// The chip of one bib reading: the number in bold and its confidence, on a faint blue capsule.
class BIBChip : public QWidget
{
public:
    BIBChip(const QString &number, const QString &percent, QWidget *parent)
        : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(9, 4, 9, 4);
        row->setSpacing(5);
        row->addWidget(new BIBLabel(number, BIBLook::weighted(TrovaraStyle::subheadline(), QFont::Bold), {}, this));
        row->addWidget(new BIBLabel(percent, BIBLook::weighted(BIBLook::smallestCaption(), QFont::Medium),
                                    BIBLook::secondary, this));
        // Also the source for chipTexts, which reads the chips back through this name.
        setAccessibleName(number + QLatin1Char(' ') + percent);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is resolved at paint time, so a palette change needs no extra handling here.
        p.setBrush(withAlpha(systemBlue(this), 0.09));
        const QRectF r = rect();
        // A radius of half the height turns the short sides into semicircles at whatever height
        // the font gives.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

bool fileExists(const QString &path)
{
    // A folder does not count as a photo, and neither does an empty path.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

std::optional<QString> BIBResultCard::eventName(const BIBAnalysisRecord &record, const QString &displayEventSlug,
                                                const QString &displayEventName)
{
    // For the event on display its current name is preferred to the tree name in the record. An
    // empty display name, another slug or a record without a slug falls back to the tree name,
    // which may be missing too.
    if (record.runnerEventSlug && *record.runnerEventSlug == displayEventSlug && !displayEventName.isEmpty())
        return displayEventName;
    return record.treeName;
}

QString BIBResultCard::percentText(float confidence)
{
    // Takes a fraction and rounds to the nearest whole percent: 0.876 becomes 87.6 and is shown as
    // 88%.
    return QString::number(std::lround(double(confidence) * 100.0)) + QLatin1Char('%');
}

std::optional<QUrl> BIBResultCard::webLink(const std::optional<QString> &link)
{
    if (!link)
        return std::nullopt;
    // Surrounding blanks are removed first, because strict parsing would otherwise reject an
    // address over them.
    const QUrl url(link->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Demands a host and a web scheme, so a local file address or a bare name never reaches the
    // open callback as a link.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

BIBResultCard::BIBResultCard(Actions actions, QWidget *parent)
    : BIBCardPanel(15, parent)
    , m_actions(std::move(actions))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(14);

    m_thumbnail = new BIBPhotoThumbnail(QString(), this);
    row->addWidget(m_thumbnail, 0, Qt::AlignTop);

    auto *info = new QVBoxLayout;
    info->setSpacing(7);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_fileName = new BIBLabel(QString(), TrovaraStyle::systemFont(15, QFont::DemiBold), {}, this);
    m_fileName->setMinimumWidth(60);
    // The name's length is ignored in the width calculation, so a long file name cannot stretch
    // the card. The full name is available as a tooltip.
    m_fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_fileName, 1);
    m_badge = new BIBCapsule(QString(), QString(), BIBLook::weighted(TrovaraStyle::caption(), QFont::DemiBold),
                             BIBLook::secondary, 0.1, this);
    header->addWidget(m_badge, 0, Qt::AlignTop);
    info->addLayout(header);

    m_event = new BIBSymbolLabel(QStringLiteral("photo.on.rectangle"), QString(), TrovaraStyle::caption(),
                                 BIBLook::secondary, this);
    info->addWidget(m_event);

    m_chips = new QWidget(this);
    m_chipLayout = new FlowLayoutForBIB(6, m_chips);
    info->addWidget(m_chips);
    m_message = (new BIBLabel(QString(), TrovaraStyle::subheadline(), BIBLook::secondary, this))->wrapping();
    info->addWidget(m_message);
    m_time = new BIBLabel(QString(), BIBLook::smallestCaption(), BIBLook::tertiary, this);
    info->addWidget(m_time);

    m_correctionRow = new QWidget(this);
    auto *correction = new QHBoxLayout(m_correctionRow);
    correction->setContentsMargins(0, 0, 0, 0);
    correction->setSpacing(7);
    m_correctionField = new QLineEdit(m_correctionRow);
    m_correctionField->setPlaceholderText(QStringLiteral("Koreksi BIB (AB123 / 50273)"));
    m_correctionField->setFont(TrovaraStyle::caption());
    m_correctionField->setMaximumWidth(160);
    m_saveBIB = new TrovaraButton(QStringLiteral("Simpan BIB"), QString(), TrovaraButton::Kind::Bordered, m_correctionRow);
    m_saveBIB->setFont(TrovaraStyle::systemFont(11, QFont::Medium));
    correction->addWidget(m_correctionField, 1);
    correction->addWidget(m_saveBIB);
    correction->addStretch();
    info->addWidget(m_correctionRow);
    // Packed at the top without a stretch, which would make the whole card grow with the page.
    info->setAlignment(Qt::AlignTop);
    row->addLayout(info, 1);

    auto *actionsColumn = new QVBoxLayout;
    actionsColumn->setSpacing(7);
    m_openPhoto = new TrovaraButton(QStringLiteral("Buka Foto"), QStringLiteral("arrow.up.right.square"),
                                    TrovaraButton::Kind::Bordered, this);
    m_openPhoto->setFont(TrovaraStyle::systemFont(11, QFont::Medium));
    m_onlineLink = new TrovaraButton(QString(), QString(), TrovaraButton::Kind::Plain, this);
    m_onlineLink->setFont(BIBLook::weighted(TrovaraStyle::caption(), QFont::DemiBold));
    m_reanalyze = new TrovaraButton(QStringLiteral("Analisis Ulang"), QString(), TrovaraButton::Kind::Plain, this);
    m_reanalyze->setFont(BIBLook::weighted(TrovaraStyle::caption(), QFont::Medium));
    actionsColumn->addWidget(m_openPhoto, 0, Qt::AlignRight);
    actionsColumn->addWidget(m_onlineLink, 0, Qt::AlignRight);
    actionsColumn->addWidget(m_reanalyze, 0, Qt::AlignRight);
    actionsColumn->setAlignment(Qt::AlignTop);
    row->addLayout(actionsColumn);

    // Each keystroke hands the draft to the owner under the record's id. setRecord asks for it
    // again, so the text survives when the card is given another record and later returns to this
    // one.
    connect(m_correctionField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_actions.setCorrection)
            m_actions.setCorrection(m_record.id, text);
        updateCorrectionState();
    });
    const auto save = [this] {
        const QString typed = m_correctionField->text();
        // Needed although the button is disabled for such input, because the Return key triggers
        // the same function.
        if (!BIBCode::normalizedUserEntry(typed))
            return;
        // Copied before the callbacks run: if one of them leads back to setRecord, m_record is
        // replaced and the draft of the wrong record would be cleared.
        const QString id = m_record.id;
        if (m_actions.saveManualBIB)
            m_actions.saveManualBIB(id, typed);
        if (m_actions.setCorrection)
            m_actions.setCorrection(id, QString());
        // clear does not emit textEdited, so the button state has to be updated by hand.
        m_correctionField->clear();
        updateCorrectionState();
    };
    connect(m_saveBIB, &QAbstractButton::clicked, this, save);
    connect(m_correctionField, &QLineEdit::returnPressed, this, save);
    connect(m_openPhoto, &QAbstractButton::clicked, this, [this] {
        if (!m_actions.open)
            return;
        // The file on disk is preferred, and the web link serves as fallback. Both are checked at
        // the click, since the file may have gone since setRecord ran.
        if (fileExists(m_record.filePath))
            m_actions.open(QUrl::fromLocalFile(m_record.filePath));
        else if (const auto link = webLink(m_record.remoteURL))
            m_actions.open(*link);
    });
    connect(m_onlineLink, &QAbstractButton::clicked, this, [this] {
        if (const auto link = webLink(m_record.remoteURL); link && m_actions.open)
            m_actions.open(*link);
    });
    connect(m_reanalyze, &QAbstractButton::clicked, this, [this] {
        if (m_actions.reanalyze && fileExists(m_record.filePath))
            m_actions.reanalyze(m_record.id);
    });
}

void BIBResultCard::setRecord(const BIBAnalysisRecord &record, const QString &displayEventSlug,
                              const QString &displayEventName)
{
    // Compared before m_record is overwritten, otherwise no difference could be seen. An empty id
    // marks a card that has not held a record yet.
    const bool candidatesChanged = record.candidates != m_record.candidates || m_record.id.isEmpty();
    m_record = record;
    m_thumbnail->setFilePath(record.filePath);
    m_fileName->setText(record.fileName);
    m_fileName->setToolTip(record.fileName);
    m_badge->setText(title(record.status));
    m_badge->setSymbol(symbol(record.status));
    applyBadgeColor();

    const std::optional<QString> event = eventName(record, displayEventSlug, displayEventName);
    m_event->setVisible(event && !event->isEmpty());
    m_event->setText(event.value_or(QString()));

    // Chips are widgets, so they are rebuilt only when the readings changed and not on each status
    // update.
    if (candidatesChanged)
        rebuildChips();
    // Chips and message exclude each other: the message takes the place of the readings when there
    // are none.
    m_chips->setVisible(!record.candidates.isEmpty());
    m_message->setVisible(record.candidates.isEmpty());
    m_message->setText(record.message ? *record.message : QStringLiteral("Nomor BIB belum ditemukan"));

    m_time->setVisible(record.analyzedAt.has_value());
    if (record.analyzedAt)
        m_time->setText(QStringLiteral("Dianalisis ")
                        + QLocale().toString(record.analyzedAt->toLocalTime().time(), QLocale::ShortFormat));

    // Both states call for the user, so they bring up the correction row and the reanalyze button.
    const bool needsLook = record.status == BIBAnalysisStatus::review || record.status == BIBAnalysisStatus::unavailable;
    m_correctionRow->setVisible(needsLook);
    const QString typed = m_actions.correction ? m_actions.correction(record.id) : QString();
    // A card updated while the user types gets the same draft back; skipping setText then leaves
    // the cursor where it is.
    if (m_correctionField->text() != typed)
        m_correctionField->setText(typed);
    updateCorrectionState();

    const bool local = fileExists(record.filePath);
    const std::optional<QUrl> link = webLink(record.remoteURL);
    // Either source is enough for opening the photo, whereas reanalysis further down requires the
    // file on disk.
    m_openPhoto->setEnabled(local || link.has_value());
    m_onlineLink->setVisible(link.has_value());
    // The prefix of the remote id chooses the label; a missing id gets the Lumora text.
    m_onlineLink->setText(record.remoteID && record.remoteID->startsWith(QStringLiteral("gdrive:"))
                              ? QStringLiteral("Buka Google Drive")
                              : QStringLiteral("Buka Lumora"));
    m_reanalyze->setVisible(needsLook);
    m_reanalyze->setEnabled(local);
}

QString BIBResultCard::fileNameText() const
{
    return m_fileName->text();
}

QStringList BIBResultCard::chipTexts() const
{
    // Follows the order of the layout, which is the order of the record's candidates, with texts
    // such as "50273 88%".
    QStringList texts;
    for (int i = 0; i < m_chipLayout->count(); ++i) {
        if (const QWidget *chip = m_chipLayout->itemAt(i)->widget())
            texts.append(chip->accessibleName());
    }
    return texts;
}

void BIBResultCard::rebuildChips()
{
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted. The loop ends when the layout returns null.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const BIBNumberCandidate &candidate : m_record.candidates)
        m_chipLayout->addWidget(new BIBChip(candidate.bibNumber, percentText(candidate.confidence), m_chips));
}

void BIBResultCard::updateCorrectionState()
{
    // Uses the same check as the save function, so the button is enabled exactly when saving would
    // go through.
    m_saveBIB->setEnabled(BIBCode::normalizedUserEntry(m_correctionField->text()).has_value());
}

void BIBResultCard::applyBadgeColor()
{
    // Review and unavailable share orange, matching the states for which setRecord shows the
    // correction row. The switch has no default, which lets compilers warn when a status is added.
    switch (m_record.status) {
    case BIBAnalysisStatus::recognized:
        m_badge->setCapsuleColor(systemGreen);
        break;
    case BIBAnalysisStatus::review:
    case BIBAnalysisStatus::unavailable:
        m_badge->setCapsuleColor(systemOrange);
        break;
    case BIBAnalysisStatus::pending:
    case BIBAnalysisStatus::analyzing:
        m_badge->setCapsuleColor(BIBLook::secondary);
        break;
    }
}

void BIBResultCard::changeEvent(QEvent *event)
{
    BIBCardPanel::changeEvent(event);
    // The badge is given its colour again because the system colours depend on the palette.
    if (event->type() == QEvent::PaletteChange)
        applyBadgeColor();
}

} // namespace trovara
