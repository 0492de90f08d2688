#include "shared/ui/FileChooser.h"

#include "platform/TerminationSignal.h"

#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

namespace ui {

namespace {

// The page style colours labels for the pages' dark scenes; on the platform's light dialog they would vanish.
// The name box completes within itself: its completion list would be a pop-up that takes the next click, so
// Choose or Save right after typing a path did nothing.
void AdaptToPages(QFileDialog& dialog)
{
    dialog.setStyleSheet(QStringLiteral("QLabel { color: palette(window-text); }"));
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name && name->completer())
        name->completer()->setCompletionMode(QCompleter::InlineCompletion);
    // The dialog gives its columns fixed widths in sample texts: a date in the user's format was cut short and the
    // last column ran past the right edge. The name takes what the others leave.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

// The dialog takes a start folder that does not exist for a folder and a file name, and would propose the missing
// folder's name as the file name: it starts in the nearest folder that exists instead.
QString ExistingFolder(const QString& path)
{
    QFileInfo folder(path);
    while (!path.isEmpty() && !folder.exists()) {
        const QString parent = folder.absolutePath();
        if (parent == folder.absoluteFilePath())
            break;
        folder.setFile(parent);
    }
    return path.isEmpty() ? path : folder.filePath();
}

} // namespace

QStringList NameFilters(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& part : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = part.trimmed();
            for (const QString& spelling : {pattern, pattern.toLower(), pattern.toUpper()})
                if (!spelling.isEmpty() && !patterns.contains(spelling))
                    patterns.append(spelling);
        }
        if (!patterns.isEmpty())
            filters.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

bool TDialogFileChooser::Execute(QWidget* parent, TFileDialog& dialog)
{
    // Nobody chooses while the program ends on a signal.
    if (platform::terminationRequested())
        return false;
    QFileDialog box(parent, dialog.Title, ExistingFolder(dialog.InitialDir));
    AdaptToPages(box);
    const bool save = dialog.kind == TFileDialog::Kind::Save;
    box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(dialog.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    box.setOption(QFileDialog::DontConfirmOverwrite, !(save && dialog.OverwritePrompt));
    box.setOption(QFileDialog::HideNameFilterDetails);
    box.setDefaultSuffix(dialog.DefaultExt);
    box.setNameFilters(NameFilters(dialog.Filter));
    if (!dialog.FileName.isEmpty())
        box.selectFile(dialog.FileName);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    dialog.FileName = QDir::toNativeSeparators(box.selectedFiles().constFirst());
    return true;
}

bool TDialogFolderChooser::ChooseFolder(QWidget* parent, const QString& caption, const QString& start,
                                        QString& folder)
{
    if (platform::terminationRequested())
        return false;
    QFileDialog box(parent, caption, start);
    AdaptToPages(box);
    box.setFileMode(QFileDialog::Directory);
    box.setOption(QFileDialog::ShowDirsOnly);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    folder = QDir::toNativeSeparators(box.selectedFiles().constFirst());
    return true;
}

} // namespace ui
