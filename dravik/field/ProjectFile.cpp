// The project file: the module sets and modules of ModuleSets as an XML document of elements only. The links are
// not part of it; they are read from the field.

#include "dravik/field/Communic.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/MiscRout.h"
#include "shared/XmlFile.h"

#include <QDomDocument>
#include <QDomElement>

#include <memory>

namespace dravik {

namespace {

// The model of every set item; any other value is no set.
constexpr int32_t SetItemModel = 21;

// Element names of the file, compared ignoring ASCII case only (a user locale must not make "I" match "ı").
bool SameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool IsNamed(const QDomElement& element, QLatin1StringView name) { return SameName(element.tagName(), QString(name)); }

QDomElement AppendElement(QDomElement& parent, const QString& name, const QString& text = QString())
{
    QDomElement element = parent.ownerDocument().createElement(name);
    if (!text.isEmpty())
        element.appendChild(parent.ownerDocument().createTextNode(text));
    parent.appendChild(element);
    return element;
}

// The child elements of a node, in document order.
template <typename F>
void ForEachChildElement(const QDomNode& parent, F&& f)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        f(e);
}

// An element that must hold a value: its integer, or fallback for a text that is no integer.
int32_t IntegerOf(const QDomElement& element, int32_t fallback)
{
    const QString text = element.text();
    if (text.isEmpty())
        throw FmtException(QStringLiteral("Empty element <%s>"), element.tagName());
    return IntegerOfText(text).value_or(fallback);
}

// A set's group address, or the message with the element's text.
uint8_t SetAddressOf(const QDomElement& element)
{
    const int32_t address = IntegerOf(element, 0);
    if (!IsSetAddress(address))
        throw FmtException(QStringLiteral("Invalid set Modbus address (%s)"), element.text());
    return uint8_t(address);
}

// Besides an address of 1-247, the program itself stores 0 for a project built offline, before the interface
// was known, and the interface's fixed serial address when the field showed no address of its own.
uint8_t InterfaceAddressOf(const QDomElement& element)
{
    const int32_t address = IntegerOf(element, -1);
    if (!IsSetAddress(address) && address != 0 && address != InterfaceSlave)
        throw FmtException(QStringLiteral("Invalid interface Modbus address (%s)"), element.text());
    return uint8_t(address);
}

} // namespace

// ---- module

void TModule::SaveToXml(QDomElement& item) const
{
    AppendElement(item, QStringLiteral("id"));
    AppendElement(item, QStringLiteral("model"), QString::number(Model->ModelCode));
    for (const auto& v : Variables)
        if (v->Spec->Flags & VariableSaved)
            AppendElement(item, XmlKeyName(v->GetName()), v->ToXmlText());
    for (const auto& [key, text] : Settings)
        AppendElement(item, XmlKeyName(key), text);
}

void TModule::LoadFromXml(const QDomElement& item)
{
    std::vector<QString> variableKeys;  // XmlKeyName of each variable, in Variables order
    ForEachChildElement(item, [&](const QDomElement& e) {
        if (IsNamed(e, QLatin1StringView("id")))
            return;
        if (IsNamed(e, QLatin1StringView("model"))) {
            TModuleModel* model = ModuleModels.FindByModelCode(IntegerOf(e, -1));
            if (!model)
                throw FmtException(QStringLiteral("Undefined module model (%s)"), e.text());
            // A second model element starts the module over: no item name of the first model may stay behind.
            Settings.clear();
            SetModel(model, false);
            variableKeys.clear();
            for (const auto& v : Variables)
                variableKeys.push_back(XmlKeyName(v->GetName()));
            return;
        }
        const QString name = e.tagName();
        for (size_t i = 0; i < Variables.size(); ++i) {
            if (!SameName(variableKeys[i], name))
                continue;
            // A value read from the file is known: saved again, it must not turn into an empty element.
            const QString text = e.text();
            if (!text.isEmpty() && Variables[i]->SetFromText(text) > 0)
                Variables[i]->Valid = true;
            return;
        }
        for (auto& [key, text] : Settings) {
            if (SameName(XmlKeyName(key), name)) {
                text = e.text();
                return;
            }
        }
    });
}

// ---- set

void TModuleSet::SaveToXml(QDomElement& item) const
{
    AppendElement(item, QStringLiteral("d_id"));
    AppendElement(item, QStringLiteral("model"), QString::number(SetItemModel));
    AppendElement(item, QStringLiteral("name"), Name);
    AppendElement(item, QStringLiteral("advanced_addr"),
                  ModuleSets.AdvancedAddressing ? QStringLiteral("1") : QStringLiteral("0"));
    AppendElement(item, QStringLiteral("modbus_addr"), QString::number(Address));
    AppendElement(item, QStringLiteral("modbus_pos"));
    AppendElement(item, QStringLiteral("interface_addr"), QString::number(GetInterfaceAddress()));
    QDomElement modules = AppendElement(item, QStringLiteral("tevra_modules"));
    {
        platform::ReadLockGuard guard(Lock);
        // A field unit the catalogue lacks has no model code to write and nothing to keep.
        for (const TModule* module : Modules) {
            if (!module->Model)
                continue;
            QDomElement moduleItem = AppendElement(modules, QStringLiteral("item"));
            module->SaveToXml(moduleItem);
        }
    }
    AppendElement(item, QStringLiteral("lnk_gtw"));
    AppendElement(item, QStringLiteral("lnk_load"));
    AppendElement(item, QStringLiteral("lnk_groups"));
    AppendElement(item, QStringLiteral("state"), QStringLiteral("1"));
    AppendElement(item, QStringLiteral("lnk_conc"));
    // -1 none, 0 counters or measures only, 1 states or commands only, 2 both.
    const int a = HasFunction(0, 0xFFFF) || HasFunction(1, 0xFFFF) ? 1 : 0;
    const int b = HasFunction(2, 0xFFFF) || HasFunction(3, 0xFFFF) ? 1 : 0;
    AppendElement(item, QStringLiteral("d_type"), QString::number(2 * a + b - 1));
    AppendElement(item, QStringLiteral("supply"));
}

bool TModuleSet::LoadFromXml(const QDomElement& item, TProjectAddressing& project)
{
    TProjectAddressing own;
    bool isSet = true;
    bool named = false;
    for (QDomElement e = item.firstChildElement(); isSet && !e.isNull(); e = e.nextSiblingElement()) {
        if (IsNamed(e, QLatin1StringView("model"))) {
            isSet = IntegerOf(e, -1) == SetItemModel;
        } else if (IsNamed(e, QLatin1StringView("name"))) {
            named = true;
            Name = e.text();
            if (Name.isEmpty())
                throw FmtException(QStringLiteral("Empty element <%s>"), e.tagName());
        } else if (IsNamed(e, QLatin1StringView("advanced_addr"))) {
            own.AdvancedAddressing = IntegerOf(e, 0) != 0;
        } else if (IsNamed(e, QLatin1StringView("modbus_addr"))) {
            Address = SetAddressOf(e);
        } else if (IsNamed(e, QLatin1StringView("interface_addr"))) {
            own.InterfaceAddress = InterfaceAddressOf(e);
        } else if (IsNamed(e, QLatin1StringView("tevra_modules"))) {
            ForEachChildElement(e, [&](const QDomElement& moduleItem) {
                if (!IsNamed(moduleItem, QLatin1StringView("item")))
                    return;
                auto module = std::make_unique<TModule>();
                module->LoadFromXml(moduleItem);
                AddModule(module.release());
            });
        }
    }
    if (!isSet)
        return false;
    // A set without a name would be saved as an empty element, which no load accepts.
    if (!named)
        throw FmtException(QStringLiteral("Missing element <%s>"), QStringLiteral("name"));
    if (own.InterfaceAddress)
        project.InterfaceAddress = own.InterfaceAddress;
    if (own.AdvancedAddressing)
        project.AdvancedAddressing = own.AdvancedAddressing;
    return true;
}

// ---- project

void TModuleSets::SaveToXml(QDomDocument& document)
{
    QDomElement devices = document.createElement(QStringLiteral("devices"));
    document.appendChild(devices);
    {
        platform::ReadLockGuard guard(Lock);
        for (const TModuleSet* set : Sets) {
            QDomElement item = AppendElement(devices, QStringLiteral("item"));
            set->SaveToXml(item);
        }
    }
    Modified = false;
}

void TModuleSets::LoadFromXml(const QDomDocument& document)
{
    // Reading adds modules to the new sets, which marks the project modified; a failure must not.
    const bool wasModified = Modified;
    std::vector<std::unique_ptr<TModuleSet>> sets;
    TProjectAddressing project;
    try {
        QDomElement devices;
        ForEachChildElement(document, [&](const QDomElement& e) {
            if (devices.isNull() && IsNamed(e, QLatin1StringView("devices")))
                devices = e;
        });
        if (devices.isNull())
            throw FmtException(QStringLiteral("<devices> node not found"));
        ForEachChildElement(devices, [&](const QDomElement& item) {
            if (!IsNamed(item, QLatin1StringView("item")))
                return;
            auto set = std::make_unique<TModuleSet>();
            if (set->LoadFromXml(item, project))
                sets.push_back(std::move(set));
        });
    } catch (...) {
        Modified = wasModified;
        throw;
    }

    // The variables loop walks sets and modules without locks.
    if (CommThread.load())
        StopCommThread();
    // The old modules must still exist while their link lists are emptied.
    ClearLinks();
    std::vector<TModuleSet*> old;
    {
        platform::WriteLockGuard guard(Lock);
        old.swap(Sets);
        Sets.reserve(sets.size());
        for (auto& set : sets)
            Sets.push_back(set.release());
    }
    for (TModuleSet* set : old)
        delete set;
    if (project.InterfaceAddress)
        InterfaceAddress = *project.InterfaceAddress;
    if (project.AdvancedAddressing)
        AdvancedAddressing = *project.AdvancedAddressing;
    Modified = false;
    ProjectLoaded = true;
}

void TModuleSets::SaveToFile(const QString& fileName)
{
    const bool wasModified = Modified;
    QDomDocument document = NewXmlDocument();
    SaveToXml(document);
    try {
        WriteXmlDocument(document, fileName);
    } catch (...) {
        // The closing question must still be asked.
        Modified = wasModified;
        throw;
    }
}

void TModuleSets::LoadFromFile(const QString& fileName) { LoadFromXml(ReadXmlDocument(fileName)); }

} // namespace dravik
