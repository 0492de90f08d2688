#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The file and folder dialogs of the pages, behind interfaces so that tests can script the user's choice.
namespace ui {

// A file dialog as a page keeps it between runs: what to show, and after a run the chosen file.
struct TFileDialog {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString Title;
    QString DefaultExt;   // without the dot: the dialog adds it to a name typed without an extension
    QString Filter;       // "text|pattern|text|pattern", several patterns of one entry separated by ';'
    QString InitialDir;
    QString FileName;     // the name proposed; after a confirmed run the chosen file's path
    bool FileMustExist = false;
    bool PathMustExist = false;
    bool OverwritePrompt = false; // a save dialog asks before it names an existing file
};

class TFileChooser {
public:
    virtual ~TFileChooser() = default;
    // Runs the dialog; true with dialog.FileName set to the file the user confirmed, false when cancelled.
    virtual bool Execute(QWidget* parent, TFileDialog& dialog) = 0;
};

class TFolderChooser {
public:
    virtual ~TFolderChooser() = default;
    // Opens at start with caption as its title; true with the folder when the user confirmed one.
    virtual bool ChooseFolder(QWidget* parent, const QString& caption, const QString& start, QString& folder) = 0;
};

// The platform's file dialog; none opens while the program ends on a termination signal.
class TDialogFileChooser final : public TFileChooser {
public:
    bool Execute(QWidget* parent, TFileDialog& dialog) override;
};

// The platform's folder dialog: the caption, an edit line and a button to make a new folder, any folder of the
// machine; none opens while the program ends on a termination signal.
class TDialogFolderChooser final : public TFolderChooser {
public:
    bool ChooseFolder(QWidget* parent, const QString& caption, const QString& start, QString& folder) override;
};

// The platform dialog's name filters of a "text|pattern" filter: "text (patterns)" per entry. A pattern is also
// offered in lower and in upper case, so "*.XML" finds "project.xml" on a case-sensitive file system too. An entry
// without its pattern is dropped.
QStringList NameFilters(const QString& filter);

} // namespace ui
