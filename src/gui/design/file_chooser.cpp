/*
 * Builds Qt's own widget file dialog with Indonesian texts. make() installs a translator once per
 * application, creates the dialog, sets its mode from the kind of pick, and puts a proxy over its
 * file model that rewrites the size, type and date columns. open() adds what an asynchronous use
 * needs: deletion on close, window modality and a callback for the result. A caller of make() gets
 * the dialog unopened and handles those points itself.
 */
#include "gui/design/file_chooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QTranslator>
#include <QTreeView>

namespace trovara::FileChooser {

namespace {

// Qt ships no Indonesian for its chooser: these are its texts, by the context Qt asks them in.
class ChooserTranslation final : public QTranslator
{
public:
    // Fills the table that translate() searches. A key is the context, a zero character and the
    // source text; neither part can contain a zero, so two pairs cannot run together into one key.
    // That also keeps "Open" of QFileDialog apart from "Open" of QPlatformTheme.
    ChooserTranslation()
    {
        const auto add = [this](const char *context, std::initializer_list<std::pair<const char *, const char *>> texts) {
            for (const auto &[source, indonesian] : texts)
                m_texts.insert(QString::fromLatin1(context) + QChar(0) + QString::fromUtf8(source), QString::fromUtf8(indonesian));
        };
        // Lookup is by the exact source text, so "&Open" and "Open" need an entry each, and the
        // trailing space of "Show " belongs to its key. A translation has to keep %1, which is
        // replaced by the file's name after the lookup; the & marks the shortcut letter and may
        // move to another one.
        add("QFileDialog", {
            {"Look in:", "Lihat di:"},
            {"File &name:", "&Nama file:"},
            {"Files of type:", "Jenis file:"},
            {"Directory:", "Folder:"},
            {"&Open", "&Buka"},
            {"Open", "Buka"},
            {"&Save", "&Simpan"},
            {"&Choose", "&Pilih"},
            {"Save As", "Simpan Sebagai"},
            {"Find Directory", "Pilih Folder"},
            {"Files", "File"},
            {"Directories", "Folder"},
            {"All files (*)", "Semua file (*)"},
            {"All Files (*)", "Semua File (*)"},
            {"Back", "Kembali"},
            {"Go back", "Kembali"},
            {"Forward", "Maju"},
            {"Go forward", "Maju"},
            {"Parent Directory", "Folder Induk"},
            {"Go to the parent directory", "Ke folder induk"},
            {"Create New Folder", "Buat Folder Baru"},
            {"Create a New Folder", "Buat folder baru"},
            {"New Folder", "Folder Baru"},
            {"&New Folder", "Folder &Baru"},
            {"List View", "Tampilan Daftar"},
            {"Change to list view mode", "Tampilkan sebagai daftar"},
            {"Detail View", "Tampilan Detail"},
            {"Change to detail view mode", "Tampilkan dengan detail"},
            {"Sidebar", "Bilah samping"},
            {"List of places and bookmarks", "Daftar tempat dan penanda"},
            {"Recent Places", "Tempat Terakhir"},
            {"Remove", "Hapus dari daftar"},
            {"&Rename", "&Ganti Nama"},
            {"&Delete", "&Hapus"},
            {"Delete", "Hapus"},
            {"Show &hidden files", "Tampilkan file &tersembunyi"},
            {"Show ", "Tampilkan "},
            {"Are you sure you want to delete '%1'?", "Yakin ingin menghapus '%1'?"},
            {"'%1' is write protected.\nDo you want to delete it anyway?", "'%1' dilindungi dari perubahan.\nTetap hapus?"},
            {"Could not delete directory.", "Folder tidak dapat dihapus."},
            {"%1 already exists.\nDo you want to replace it?", "%1 sudah ada.\nGanti file itu?"},
            {"%1\nFile not found.\nPlease verify the correct file name was given.",
             "%1\nFile tidak ditemukan.\nPeriksa kembali nama file yang dimasukkan."},
            {"%1\nDirectory not found.\nPlease verify the correct directory name was given.",
             "%1\nFolder tidak ditemukan.\nPeriksa kembali nama folder yang dimasukkan."},
        });
        // The type column is titled Kind on macOS and Type elsewhere, hence two entries with one
        // translation.
        add("QFileSystemModel", {
            {"Name", "Nama"},
            {"Size", "Ukuran"},
            {"Type", "Jenis"},
            {"Kind", "Jenis"},
            {"Date Modified", "Tanggal Diubah"},
            {"My Computer", "Komputer Saya"},
            {"Computer", "Komputer"},
        });
        add("QAbstractFileIconProvider", {
            {"File", "File"},
            {"Folder", "Folder"},
            {"File Folder", "Folder"},
            {"Drive", "Drive"},
            {"Shortcut", "Pintasan"},
            {"Alias", "Alias"},
            {"Unknown", "Tidak dikenal"},
        });
        // Texts of the standard dialog buttons, which Qt looks up in this context and not in that
        // of the dialog.
        add("QPlatformTheme", {
            {"OK", "OK"},
            {"Open", "Buka"},
            {"Save", "Simpan"},
            {"Save All", "Simpan Semua"},
            {"Cancel", "Batal"},
            {"Close", "Tutup"},
            {"Discard", "Buang"},
            {"Apply", "Terapkan"},
            {"Reset", "Atur Ulang"},
            {"Restore Defaults", "Kembalikan Bawaan"},
            {"Help", "Bantuan"},
            {"&Yes", "&Ya"},
            {"Yes to &All", "Ya untuk &Semua"},
            {"&No", "&Tidak"},
            {"N&o to All", "T&idak untuk Semua"},
            {"Abort", "Hentikan"},
            {"Retry", "Coba Lagi"},
            {"Ignore", "Abaikan"},
        });
    }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (!context || !sourceText)
            return {};
        // A text not in the table gives a null string, on which Qt asks the next installed
        // translator and in the end shows the source text.
        return m_texts.value(QString::fromLatin1(context) + QChar(0) + QString::fromUtf8(sourceText));
    }

    // The base class looks at loaded catalogue data, of which there is none here, and would answer
    // true. installTranslator() would then report failure and send no language change event.
    bool isEmpty() const override { return false; }

private:
    QHash<QString, QString> m_texts;
};

// The detail list's size, type and date columns in Indonesian. Qt's file model writes sizes and
// dates in the system's locale and takes type names from the MIME database in the program's
// locale; neither need be Indonesian, and no catalogue of Qt's has them.
class IndonesianDetails final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The values are compared with QFileSystemModel's column numbers, so the order has to stay as
    // it is there.
    enum Column { name, size, type, modified };

    static QLocale locale() { return QLocale(QLocale::Indonesian, QLocale::Indonesia); }
    // Decimal units, as the program writes file sizes everywhere else.
    static QString sizeText(qint64 bytes) { return locale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }
    // Only the part after the last dot counts: "a.jpeg" becomes "File JPEG", "a.tar.gz" becomes
    // "File GZ", and a name without a suffix is just "File".
    static QString typeText(const QFileInfo &file)
    {
        return file.suffix().isEmpty() ? QStringLiteral("File") : QStringLiteral("File ") + file.suffix().toUpper();
    }
    static QString dateText(const QDateTime &time) { return locale().toString(time, QLocale::ShortFormat); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Only the displayed text is replaced; icons and other roles come from the source. Sorting
        // is passed to the source model as well, so sizes sort by number and not by their text. A
        // source that is not a QFileSystemModel also passes through unchanged.
        if (role != Qt::DisplayRole || !files || index.column() == name)
            return QIdentityProxyModel::data(index, role);
        // The file model's own methods accept only its own indexes, not those of the proxy.
        const QModelIndex source = mapToSource(index);
        // Folders keep Qt's texts: no size, and the type "Folder".
        if (files->isDir(source) && index.column() != modified)
            return QIdentityProxyModel::data(index, role);
        // Files arrive here with all three columns, folders only with their date.
        switch (index.column()) {
        case size:
            return sizeText(files->size(source));
        case type:
            return typeText(files->fileInfo(source));
        case modified:
            return dateText(files->lastModified(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Sizes the columns for the widest texts they show (and their titles); the name takes the rest.
void fitDetailColumns(QTreeView *tree)
{
    // Day, month, hour and minute all have two digits, so no date in the short format needs more
    // of them.
    const QDateTime lateInTheYear(QDate(2026, 12, 28), QTime(23, 59));
    // Indexed by Column. The name's entry stays empty because the loop starts at size. The sample
    // size reads "999,9 MB", three digits before the comma and one after.
    const QString widest[] = {QString(), IndonesianDetails::sizeText(999'900'000),
                              IndonesianDetails::typeText(QFileInfo(QStringLiteral("a.jpeg"))),
                              IndonesianDetails::dateText(lateInTheYear)};
    // Item views keep this margin plus one pixel on either side of a text: a style value of 2
    // gives 2 * (2 + 1) = 6.
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    QHeaderView *header = tree->header();
    // A tree view stretches its last column by default, and the date would then share the spare
    // width with the name.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(IndonesianDetails::name, QHeaderView::Stretch);
    for (int column = IndonesianDetails::size; column <= IndonesianDetails::modified; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const int text = tree->fontMetrics().horizontalAdvance(widest[column]) + margin;
        // The title can be the wider one: a text of 66 under a title of 70 gives a column of 74.
        header->resizeSection(column, std::max(text, header->sectionSizeHint(column)) + 4);
    }
}

} // namespace

// Can be called any number of times. The guarded pointer turns null when the application deletes
// the translator, so a later application gets a new one; without an application nothing is
// installed, and the next call tries again.
void installTranslation()
{
    static QPointer<QTranslator> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new ChooserTranslation;
    installed->setParent(QCoreApplication::instance());
    // Qt asks the translator installed last first, so these texts win over catalogues installed
    // before it.
    QCoreApplication::installTranslator(installed);
}

QFileDialog *make(QWidget *parent, const Request &request)
{
    installTranslation();
    auto *dialog = new QFileDialog(parent, request.title, request.startFolder, request.filter);
    // The proxy model and the search for the tree view depend on Qt's widget dialog; a system
    // dialog has neither. Set before the other properties, as Qt asks for this option.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!request.note.isEmpty())
        dialog->setToolTip(request.note);
    switch (request.pick) {
    case Pick::file:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Pick::files:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Pick::folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    case Pick::saveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet. With a default suffix of "csv", a typed
        // "rekap" is returned as "rekap.csv".
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!request.defaultSuffix.isEmpty())
            dialog->setDefaultSuffix(request.defaultSuffix);
        if (!request.suggestedName.isEmpty())
            dialog->selectFile(request.suggestedName);
        break;
    }
    // Set here as well: they read better than Qt's own, and stay whatever catalogue is loaded.
    const bool folders = request.pick == Pick::folder;
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Lihat di:"));
    dialog->setLabelText(QFileDialog::FileName, folders ? QStringLiteral("Folder:") : QStringLiteral("Nama file:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Jenis file:"));
    dialog->setLabelText(QFileDialog::Accept,
                         request.pick == Pick::saveFile ? QStringLiteral("Simpan") : QStringLiteral("Pilih"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Batal"));
    showDetailsInIndonesian(dialog);
    return dialog;
}

void showDetailsInIndonesian(QFileDialog *dialog)
{
    // The dialog is the proxy's parent, so both go together. The columns are fitted afterwards,
    // because the header's sections belong to the model being shown.
    dialog->setProxyModel(new IndonesianDetails(dialog));
    // Looks for the detail list by the object name Qt gives it. If there is none, the column
    // widths stay as they are and the texts are still Indonesian.
    if (auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView")))
        fitDetailColumns(tree);
}

// Returns at once; the answer comes later through `done`, which may be empty. Cancelling is
// reported as an empty list.
void open(QWidget *parent, const Request &request, std::function<void(const QStringList &)> done)
{
    QFileDialog *dialog = make(parent, request);
    // Nobody else holds the dialog, so it deletes itself after closing. That deletion is deferred,
    // so the handler below can still read the selection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks the parent window while the chooser is open, but not the program's unrelated windows.
    dialog->setWindowModality(Qt::WindowModal);
    // The widget chooser reports a choice through its selection only.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

} // namespace trovara::FileChooser
