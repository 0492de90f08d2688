#pragma once

// What the program's own pages (menu, wizard) use of the module set editor, whose pages build on this library and
// are found by form name at run time: this library links no editor code.

#include <QString>

namespace dravik {

// Form names of the editor's pages; each is a TPage whose Open(online) prepares it.
inline const QString kModuleSetsFormName = QStringLiteral("ModuleSetsForm"); // module sets (Open: online flag)
inline const QString kModulesFormName = QStringLiteral("ModulesForm");       // modules of a set (its own Open)
inline const QString kLinksFormName = QStringLiteral("LinksForm");           // links (Open: its online flag)
inline const QString kLinkConfigFormName = QStringLiteral("LinkConfigForm"); // link editor (its own Edit)
inline const QString kViewFormName = QStringLiteral("ViewForm");             // live view (Open starts the loop)
inline const QString kUnivConfigFormName = QStringLiteral("UnivModuleConfigForm");

// The universal module configuration dialog (a modal form).
class TUnivConfigDialog {
public:
    virtual ~TUnivConfigDialog() = default;
    // Shows the grid of a command (else state) module with value's configuration chosen; 1 (OK) or 2 (Cancel).
    virtual int Execute(bool command, int value) = 0;
    // The configuration chosen by the last OK; -1 when none was on.
    virtual int Selected() const = 0;
};

// The program's dialog; null while none was created.
TUnivConfigDialog* FindUnivConfigDialog();

} // namespace dravik
