#include "gui/design/file_chooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHash>
#include <QPointer>
#include <QTranslator>

namespace trovara::FileChooser {

namespace {

// Qt ships no Indonesian for its chooser: these are its texts, by the context Qt asks them in.
class ChooserTranslation final : public QTranslator
{
public:
    ChooserTranslation()
    {
        const auto add = [this](const char *context, std::initializer_list<std::pair<const char *, const char *>> texts) {
            for (const auto &[source, indonesian] : texts)
                m_texts.insert(QString::fromLatin1(context) + QChar(0) + QString::fromUtf8(source), QString::fromUtf8(indonesian));
        };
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
        return m_texts.value(QString::fromLatin1(context) + QChar(0) + QString::fromUtf8(sourceText));
    }

    bool isEmpty() const override { return false; }

private:
    QHash<QString, QString> m_texts;
};

} // namespace

void installTranslation()
{
    static QPointer<QTranslator> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new ChooserTranslation;
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

QFileDialog *make(QWidget *parent, const Request &request)
{
    installTranslation();
    auto *dialog = new QFileDialog(parent, request.title, request.startFolder, request.filter);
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
    return dialog;
}

void open(QWidget *parent, const Request &request, std::function<void(const QStringList &)> done)
{
    QFileDialog *dialog = make(parent, request);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The widget chooser reports a choice through its selection only.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

} // namespace trovara::FileChooser
