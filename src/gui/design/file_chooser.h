#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace trovara {

// The one way the screens open and save files: Qt's own chooser on every desktop, in Indonesian
// throughout (labels, buttons, columns, menus and its messages), where the desktop's chooser would
// speak whatever language the desktop does and Qt ships no Indonesian for its own.
namespace FileChooser {

enum class Pick { file, files, folder, saveFile };

struct Request
{
    Pick pick = Pick::file;
    QString title;
    // Name filters such as "Foto (*.jpg *.png)", one per line; empty lists every file.
    QString filter;
    QString startFolder;
    // Saving: the name offered, and the suffix added when the name typed has none.
    QString suggestedName;
    QString defaultSuffix;
    // What the choice is for; Qt's chooser has no line for it, so it shows as the tooltip.
    QString note;
};

// A chooser set up for `request`, not yet shown.
QFileDialog *make(QWidget *parent, const Request &request);
// Opens a chooser over `parent` without waiting for it; `done` gets what was chosen (nothing when
// cancelled). The chooser goes with `parent` if that goes first, and then never answers. There is
// no waiting form on purpose: a chooser's own event loop would let the screen that opened it be
// deleted under the code waiting for the answer.
void open(QWidget *parent, const Request &request, std::function<void(const QStringList &)> done);

// The Indonesian texts of Qt's chooser (and of its standard buttons), installed once.
void installTranslation();
// The detail list's sizes, types and dates in Indonesian, in columns wide enough for them.
void showDetailsInIndonesian(QFileDialog *dialog);

} // namespace FileChooser

} // namespace trovara
