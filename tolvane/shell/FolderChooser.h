#pragma once

#include <QString>

class QWidget;

// The folder-selection dialog of the pages, behind an interface so that tests can script the user's choice.
class TFolderChooser {
public:
    virtual ~TFolderChooser() = default;
    // Opens at start with caption as its title; true with the folder when the user confirmed one.
    virtual bool ChooseFolder(QWidget* parent, const QString& caption, const QString& start, QString& folder) = 0;
};

// The platform's dialog: the caption, an edit line and a button to make a new folder, any folder of the machine.
class TDialogFolderChooser final : public TFolderChooser {
public:
    bool ChooseFolder(QWidget* parent, const QString& caption, const QString& start, QString& folder) override;
};
