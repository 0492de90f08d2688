/*
 * Shows the platform's directory dialog and hands back the chosen folder with native separators.
 */
#include "tolvane/shell/FolderChooser.h"

#include <QDir>
#include <QFileDialog>

bool TDialogFolderChooser::ChooseFolder(QWidget* parent, const QString& caption, const QString& start,
                                        QString& folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty path, and folder is then left untouched.
    if (chosen.isEmpty())
        return false;
    folder = QDir::toNativeSeparators(chosen);
    return true;
}
