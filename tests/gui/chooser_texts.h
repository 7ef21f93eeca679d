/*
 * Collects the texts of a file chooser's labels, buttons, combo boxes and column headers, so that
 * tests can find English left in a translated dialog. Both helpers read the child widgets, so the
 * dialog must be one that Qt draws itself; a native one has no such children.
 */
#pragma once

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QTreeView>

// The English texts that a file chooser shows or speaks (tooltips included), if any are left.
inline QStringList englishTextsOn(QFileDialog *dialog)
{
    QStringList shown;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        shown << label->text();
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        shown << button->text() << button->toolTip();
    for (QComboBox *box : dialog->findChildren<QComboBox *>())
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
    if (auto *tree = dialog->findChild<QTreeView *>())
        for (int column = 0; column < tree->model()->columnCount(); ++column)
            shown << tree->model()->headerData(column, Qt::Horizontal).toString();
    static const QStringList english = {"Look in", "File name", "Files of type", "Directory:", "Open", "Cancel", "Save",
                                        "Choose", "Back", "Forward", "Parent Directory", "New Folder", "List View",
                                        "Detail View", "Name", "Size", "Type", "Date Modified", "All Files", "All files"};
    QStringList found;
    for (QString text : shown) {
        // The mnemonic mark can stand inside a word, as in "Files of &type", and would hide it
        // from the search.
        text.remove(QLatin1Char('&'));
        // The match is case-sensitive and takes parts of a text, so "Open" also finds "Open file".
        // A text that holds several of the words is added several times, hence removeDuplicates()
        // below.
        for (const QString &word : english)
            if (text.contains(word))
                found << text;
    }
    found.removeDuplicates();
    return found;
}

// Gives the header texts in model order, or an empty list when the dialog has no tree view.
inline QStringList columnTitles(QFileDialog *dialog)
{
    QStringList titles;
    if (auto *tree = dialog->findChild<QTreeView *>())
        for (int column = 0; column < tree->model()->columnCount(); ++column)
            titles << tree->model()->headerData(column, Qt::Horizontal).toString();
    return titles;
}
