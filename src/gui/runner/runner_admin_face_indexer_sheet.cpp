/*
 * Lays out the dialog for indexing the faces of an event's photos and keeps it in step with a
 * RunnerAdminFaceIndexer, which holds the state and does the work. Input travels one way: each
 * edit is written to the indexer's fields and followed by edited(). Output travels the other: the
 * indexer's changed signal runs refresh, which copies the state into the widgets and passes the
 * log to showLog. Because refresh also writes to the input widgets, it and the edit handlers
 * compare values or use signals that ignore such writes, which stops the two directions from
 * feeding each other.
 */
#include "gui/runner/runner_admin_face_indexer_sheet.h"

#include "gui/design/divider.h"
#include "gui/design/file_chooser.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace trovara {

namespace {

// Plain text format matters because some of these labels later show file names and status
// messages; markup in them appears as typed instead of being rendered. The secondary look is a
// palette role and not a fixed colour, so it follows the palette.
QLabel *label(const QString &text, const QFont &font, QWidget *parent, bool secondary = false)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// The object name ties the tint to the card itself. QLabel is a QFrame too, so a rule for plain
// QFrame would also paint the labels inside. Without a tint the card keeps the style's own panel
// look.
QFrame *card(QWidget *parent, const QString &tint = {})
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("indexerCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    if (!tint.isEmpty())
        frame->setStyleSheet(QStringLiteral("QFrame#indexerCard{background:%1;border-radius:10px;}").arg(tint));
    return frame;
}

// Returns the whole column and hands the number label back through `value`, so that refresh can
// write to it later. The 0 is a placeholder until the first snapshot.
QWidget *stat(const QString &title, QLabel *&value, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(label(title, TrovaraStyle::caption(), column, true));
    value = label(QStringLiteral("0"), TrovaraStyle::systemFont(20, QFont::Bold), column);
    // Works on a copy of the font that is already set, so size and weight stay and only the family
    // changes.
    value->setFont([&] { QFont f = value->font(); f.setFamilies({QStringLiteral("DejaVu Sans Mono")}); return f; }());
    layout->addWidget(value);
    return column;
}

// A missing count is shown as 0. Digits are grouped by the user's locale: 12345 becomes "12,345"
// in US English and "12.345" in Indonesian.
QString figure(const std::optional<qint64> &n)
{
    return QLocale().toString(n.value_or(0));
}

} // namespace

// The indexer is created without the sheet as its parent, so that it can outlive the sheet; the
// destructor gives it up through release().
RunnerAdminFaceIndexerSheet::RunnerAdminFaceIndexerSheet(RunnerFaceDescriptorExtractor *extractor, QUrl base, QWidget *parent)
    : QDialog(parent)
    , m_indexer(new RunnerAdminFaceIndexer(extractor, std::move(base)))
{
    setWindowTitle(QStringLiteral("Indeks Wajah Event"));
    setMinimumSize(760, 680);
    QSize preferred(900, 850);
    // Shrinks to the screen first and then grows to the minimum, so the minimum wins on a small
    // screen. With 1024 by 600 available, 900 by 850 becomes 900 by 600 and then 900 by 680.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        preferred = preferred.boundedTo(screen->availableSize());
    resize(preferred.expandedTo(minimumSize()));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 20, 12);
    headerRow->addWidget(new TrovaraSymbolView(QStringLiteral("calendar"), 22, TrovaraColors::systemOrange, header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Indeks Wajah Event"), TrovaraStyle::headline(), header));
    titles->addWidget(label(QStringLiteral("Pemrosesan gambar lokal • descriptor terenkripsi di Worker"), TrovaraStyle::caption(), header, true));
    headerRow->addLayout(titles, 1);
    root->addWidget(header);

    auto *scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport, so the wrapping labels reflow when the
    // dialog is resized. The header and footer sit outside the scroll area and stay in view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(14);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // Privacy notice.
    QFrame *privacy = card(content, QStringLiteral("rgba(255,149,0,0.10)"));
    auto *privacyRow = new QHBoxLayout(privacy);
    privacyRow->addWidget(new TrovaraSymbolView(QStringLiteral("lock.shield.fill"), 20, TrovaraColors::systemOrange, privacy), 0, Qt::AlignTop);
    auto *privacyText = new QVBoxLayout;
    privacyText->addWidget(label(QStringLiteral("Privasi dan pemrosesan lokal"), TrovaraStyle::subheadline(), privacy));
    privacyText->addWidget(label(QStringLiteral("Setiap gambar dianalisis secara lokal. Foto asli tidak diunggah ke Worker/R2. Hanya metadata "
                                                "sumber, BIB opsional, dan descriptor wajah yang dikirim; Worker mengenkripsi descriptor "
                                                "sebelum menyimpan."),
                                 TrovaraStyle::footnote(), privacy, true));
    privacyRow->addLayout(privacyText, 1);
    column->addWidget(privacy);

    // Slug and token.
    auto *fields = new QHBoxLayout;
    // `edit` is a reference to the member pointer, so the call both creates the line edit and
    // stores it for refresh and the connections below.
    const auto field = [&](const QString &caption, QLineEdit *&edit, const QString &placeholder) {
        auto *box = new QVBoxLayout;
        box->addWidget(label(caption, TrovaraStyle::systemFont(13, QFont::DemiBold), content));
        edit = new QLineEdit(content);
        edit->setPlaceholderText(placeholder);
        box->addWidget(edit);
        fields->addLayout(box, 1);
    };
    field(QStringLiteral("Slug event"), m_slug, QStringLiteral("contoh-jakarta-10k"));
    field(QStringLiteral("Token publikasi event"), m_token, QStringLiteral("Token untuk sesi indeks ini"));
    m_token->setEchoMode(QLineEdit::Password);
    column->addLayout(fields);

    // CSV.
    QFrame *csv = card(content);
    auto *csvColumn = new QVBoxLayout(csv);
    auto *csvTop = new QHBoxLayout;
    csvTop->addWidget(label(QStringLiteral("Metadata CSV"), TrovaraStyle::subheadline(), csv), 1);
    auto *pickCSV = new QPushButton(QStringLiteral("Pilih File CSV…"), csv);
    auto *template_ = new QPushButton(QStringLiteral("Unduh Template CSV"), csv);
    csvTop->addWidget(pickCSV);
    csvTop->addWidget(template_);
    csvColumn->addLayout(csvTop);
    m_csvName = label(QString(), TrovaraStyle::caption(), csv, true);
    csvColumn->addWidget(m_csvName);
    m_csv = new QPlainTextEdit(csv);
    m_csv->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    m_csv->setMinimumHeight(110);
    m_csv->setMaximumHeight(170);
    // Keeps a CSV row on one line however long its URLs are; the editor scrolls sideways instead.
    m_csv->setLineWrapMode(QPlainTextEdit::NoWrap);
    csvColumn->addWidget(m_csv);
    csvColumn->addWidget(label(QStringLiteral("Kolom wajib: fileName, photoId, provider, previewUrl, originalUrl. Beberapa BIB dipisahkan "
                                              "dengan titik koma (;). Nama file harus sama persis dengan file dalam folder."),
                               TrovaraStyle::caption(), csv, true));
    column->addWidget(csv);

    // Folder.
    QFrame *folder = card(content);
    auto *folderRow = new QHBoxLayout(folder);
    folderRow->addWidget(new TrovaraSymbolView(QStringLiteral("folder.fill"), 20, TrovaraColors::systemOrange, folder), 0, Qt::AlignTop);
    auto *folderText = new QVBoxLayout;
    folderText->addWidget(label(QStringLiteral("Folder foto lokal"), TrovaraStyle::subheadline(), folder));
    m_folderName = label(QString(), TrovaraStyle::caption(), folder, true);
    folderText->addWidget(m_folderName);
    folderText->addWidget(label(QStringLiteral("JPG, PNG, WebP • diproses satu demi satu di perangkat ini."), TrovaraStyle::caption(), folder, true));
    folderRow->addLayout(folderText, 1);
    auto *pickFolder = new QPushButton(QStringLiteral("Pilih Folder…"), folder);
    folderRow->addWidget(pickFolder, 0, Qt::AlignTop);
    column->addWidget(folder);

    // Consent.
    m_consent = new QCheckBox(QStringLiteral("Konfirmasi izin && privasi"), content);
    column->addWidget(m_consent);
    column->addWidget(label(QStringLiteral("Event telah mengaktifkan pencarian wajah, peserta telah diberi pemberitahuan, dan saya "
                                           "berwenang mengindeks foto. File foto tidak dikirim ke Cloudflare; hanya metadata dan "
                                           "descriptor wajah yang dikirim untuk disimpan terenkripsi."),
                            TrovaraStyle::caption(), content, true));

    // Created without a text, because refresh sets it according to whether a run is in progress.
    m_start = new QPushButton(content);
    // As the default button it also answers Return pressed in the slug or token field, provided it
    // is enabled.
    m_start->setDefault(true);
    m_start->setMinimumHeight(36);
    m_start->setStyleSheet(QStringLiteral("QPushButton{background:#FF9500;color:white;border-radius:8px;font-weight:600;}"
                                          "QPushButton:disabled{background:rgba(255,149,0,0.35);}"
                                          "QPushButton:focus{border:2px solid palette(highlight);}"));
    column->addWidget(m_start);

    // Status.
    QFrame *status = card(content);
    auto *statusColumn = new QVBoxLayout(status);
    auto *statusTop = new QHBoxLayout;
    statusTop->addWidget(label(QStringLiteral("Status Proses"), TrovaraStyle::subheadline(), status), 1);
    m_percent = label(QStringLiteral("0%"), QFont(QStringLiteral("DejaVu Sans Mono"), 10), status);
    statusTop->addWidget(m_percent);
    statusColumn->addLayout(statusTop);
    m_progress = new QProgressBar(status);
    // The range has to match the factor in refresh, which turns a progress from 0 to 1 into
    // thousandths. The bar so moves in steps of a tenth of a percent.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    statusColumn->addWidget(m_progress);
    m_status = label(QString(), TrovaraStyle::footnote(), status);
    statusColumn->addWidget(m_status);
    m_stats = new QWidget(status);
    auto *statsRow = new QHBoxLayout(m_stats);
    statsRow->setContentsMargins(0, 4, 0, 0);
    statsRow->addWidget(stat(QStringLiteral("Foto published"), m_published, m_stats), 1);
    statsRow->addWidget(stat(QStringLiteral("Foto berindeks"), m_indexed, m_stats), 1);
    statsRow->addWidget(stat(QStringLiteral("Descriptor"), m_vectors, m_stats), 1);
    statusColumn->addWidget(m_stats);
    column->addWidget(status);

    // Log.
    QFrame *logCard = card(content);
    auto *logColumn = new QVBoxLayout(logCard);
    logColumn->addWidget(label(QStringLiteral("Riwayat Proses"), TrovaraStyle::subheadline(), logCard));
    m_logEmpty = label(QStringLiteral("Belum ada proses berjalan."), TrovaraStyle::caption(), logCard, true);
    logColumn->addWidget(m_logEmpty);
    m_log = new QListWidget(logCard);
    m_log->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    m_log->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_log->setMinimumHeight(120);
    logColumn->addWidget(m_log);
    column->addWidget(logCard);

    column->addWidget(label(QStringLiteral("Provider yang didukung: google_drive, lumora, other. previewUrl dan originalUrl harus HTTPS pada host "
                                           "media yang diizinkan Worker. Hindari URL foto original publik yang dapat melewati kontrol akses. "
                                           "Jangan gunakan untuk orang yang tidak tercakup pemberitahuan/izin atau foto anak."),
                            TrovaraStyle::caption(), content, true));

    // Footer.
    root->addWidget(new Divider(this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 12);
    footer->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Tutup"), this);
    footer->addWidget(close);
    root->addLayout(footer);

    connect(close, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects too
    connect(pickCSV, &QPushButton::clicked, this, &RunnerAdminFaceIndexerSheet::chooseCSV);
    connect(template_, &QPushButton::clicked, this, &RunnerAdminFaceIndexerSheet::saveTemplate);
    connect(pickFolder, &QPushButton::clicked, this, &RunnerAdminFaceIndexerSheet::chooseFolder);
    connect(m_start, &QPushButton::clicked, this, [this] { m_indexer->startIndexing(); });
    // textEdited reports typing only, not setText, so the values that refresh writes into the slug
    // and token fields do not come back as edits.
    connect(m_slug, &QLineEdit::textEdited, this, [this](const QString &t) { m_indexer->eventSlug = t; m_indexer->edited(); });
    connect(m_token, &QLineEdit::textEdited, this, [this](const QString &t) { m_indexer->publishToken = t; m_indexer->edited(); });
    // textChanged also fires when refresh calls setPlainText. The comparison lets that case pass
    // without an edit, since the indexer already holds the same text.
    connect(m_csv, &QPlainTextEdit::textChanged, this, [this] {
        if (m_indexer->csvText != m_csv->toPlainText()) {
            m_indexer->csvText = m_csv->toPlainText();
            m_indexer->edited();
        }
    });
    // toggled fires only when the state really changes, so refresh setting the same state again
    // causes no edit.
    connect(m_consent, &QCheckBox::toggled, this, [this](bool on) { m_indexer->privacyConsent = on; m_indexer->edited(); });
    connect(m_indexer, &RunnerAdminFaceIndexer::changed, this, &RunnerAdminFaceIndexerSheet::refresh);
    // Fills the widgets once from the indexer's starting state, before any changed signal has
    // arrived.
    refresh();
}

// The sheet is the receiver of the changed signal, so Qt drops that connection when the sheet
// goes, and an indexer that is still running no longer calls refresh.
RunnerAdminFaceIndexerSheet::~RunnerAdminFaceIndexerSheet()
{
    // A run in progress goes on; the indexer deletes itself when it ends.
    if (m_indexer)
        m_indexer->release();
}

// Can run at any moment, also while the user is typing, so it has to leave widgets alone that
// already show the right value.
void RunnerAdminFaceIndexerSheet::refresh()
{
    RunnerAdminFaceIndexer &s = *m_indexer;
    // Setting the text again would move the cursor to the end and clear the undo history. While
    // the user types, the indexer already holds the same text and the field is left untouched; the
    // token and CSV fields are treated alike.
    if (m_slug->text() != s.eventSlug)
        m_slug->setText(s.eventSlug);
    if (m_token->text() != s.publishToken)
        m_token->setText(s.publishToken);
    if (m_csv->toPlainText() != s.csvText)
        m_csv->setPlainText(s.csvText);
    m_csvName->setText(s.csvFileName);
    m_folderName->setText(s.selectedFolderName);
    m_consent->setChecked(s.privacyConsent);
    m_start->setText(s.isProcessing ? QStringLiteral("Memproses Foto…") : QStringLiteral("Mulai Indeks Wajah"));
    m_start->setEnabled(s.canStart());
    // Both conversions cut off and do not round: a progress of 0.4567 gives "45%" here and 456 on
    // the bar. The label therefore reads 100% only when the progress has reached 1.
    m_percent->setText(QString::number(int(s.progress * 100)) + QLatin1Char('%'));
    m_progress->setValue(int(s.progress * 1000));
    const QColor tint = s.statusIsError ? TrovaraColors::systemRed(this) : TrovaraColors::systemOrange(this);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar::chunk{background:%1;}").arg(tint.name()));
    m_status->setText(s.statusText);
    // Changes a copy of the label's own palette, so the error colour stays with this label. The
    // foreground role set below makes the label draw with the entry changed here.
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, s.statusIsError ? TrovaraColors::systemRed(this) : TrovaraColors::secondaryText(this));
    m_status->setPalette(statusPalette);
    m_status->setForegroundRole(QPalette::WindowText);
    // The three counts stay hidden until the indexer has a snapshot, so the placeholder zeros are
    // not mistaken for results.
    m_stats->setVisible(s.statusSnapshot.has_value());
    if (s.statusSnapshot) {
        m_published->setText(figure(s.statusSnapshot->publishedPhotos));
        m_indexed->setText(figure(s.statusSnapshot->indexedPhotos));
        m_vectors->setText(figure(s.statusSnapshot->faceVectors));
    }
    // Exactly one of the two is visible: the hint while there are no lines, the list once there
    // are some.
    m_logEmpty->setVisible(s.logs.isEmpty());
    m_log->setVisible(!s.logs.isEmpty());
    showLog(s.logs);
}

void RunnerAdminFaceIndexerSheet::showLog(const QStringList &logs)
{
    // Lines are only added at the end and dropped from the front, so the shown ones are kept (and
    // with them the selection and the scroll position); anything else is shown afresh.
    const auto continues = [&](qsizetype dropped) {
        const qsizetype kept = m_shownLog.size() - dropped;
        return kept <= logs.size() && std::equal(m_shownLog.cbegin() + dropped, m_shownLog.cend(), logs.cbegin());
    };
    // Looks for the smallest number of lines to drop, so as many rows as possible are kept. With
    // A, B, C shown and B, C, D in `logs`, 0 fails because A is not B, and 1 fits: A goes and D is
    // added below.
    qsizetype dropped = 0;
    while (dropped < m_shownLog.size() && !continues(dropped))
        ++dropped;
    // Dropping every line means that nothing shown carries over, as after the log was emptied or
    // replaced. The list and its record start again from nothing, and the loop at the end adds all
    // of `logs`.
    if (m_shownLog.isEmpty() || dropped == m_shownLog.size()) {
        m_log->clear();
        m_shownLog.clear();
        dropped = 0;
    }
    for (qsizetype i = 0; i < dropped; ++i)
        delete m_log->takeItem(0);
    // m_shownLog has to match the list row for row, since the next call compares against it and
    // not against the widget.
    m_shownLog.remove(0, dropped);
    for (qsizetype i = m_shownLog.size(); i < logs.size(); ++i) {
        const QString &line = logs.at(i);
        // Passing the list to the constructor appends the item and gives the list ownership of it.
        auto *item = new QListWidgetItem(line, m_log);
        // The colour depends on how the line begins, with case respected, so these words have to
        // agree with the ones the indexer writes to its log.
        const bool bad = line.startsWith(QLatin1String("GAGAL")) || line.startsWith(QLatin1String("DILEWATI"))
                      || line.startsWith(QLatin1String("ERROR"));
        item->setForeground(bad ? TrovaraColors::systemRed(this) : TrovaraColors::secondaryText(this));
        m_shownLog.append(line);
    }
}

void RunnerAdminFaceIndexerSheet::chooseCSV()
{
    FileChooser::open(
        this,
        {FileChooser::Pick::file, QStringLiteral("Pilih CSV metadata Trovara Runner"), QStringLiteral("CSV (*.csv)")},
        [self = QPointer(this)](const QStringList &paths) {
            if (self && self->m_indexer && !paths.isEmpty())
                self->m_indexer->loadCSVFile(paths.constFirst());
        });
}

void RunnerAdminFaceIndexerSheet::saveTemplate()
{
    FileChooser::open(this,
                      {FileChooser::Pick::saveFile, QStringLiteral("Simpan Template CSV Trovara Runner"),
                       QStringLiteral("CSV (*.csv)"), QString(), RunnerFaceIndexerCSV::templateFileName,
                       QStringLiteral("csv")},
                      [self = QPointer(this)](const QStringList &paths) {
                          // Writing the template is left to the indexer; the sheet passes on just
                          // the chosen path.
                          if (self && self->m_indexer && !paths.isEmpty())
                              self->m_indexer->saveTemplate(paths.constFirst());
                      });
}

void RunnerAdminFaceIndexerSheet::chooseFolder()
{
    FileChooser::open(this,
                      {FileChooser::Pick::folder, QStringLiteral("Pilih folder salinan lokal foto yang sudah diunggah")},
                      [self = QPointer(this)](const QStringList &paths) {
                          // The folder label is not set here; refresh takes the name from the
                          // indexer.
                          if (self && self->m_indexer && !paths.isEmpty())
                              self->m_indexer->chooseFolder(paths.constFirst());
                      });
}

} // namespace trovara
