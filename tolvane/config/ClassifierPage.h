/*
 * Declares a page template that lists one kind of plant object and edits it, with Kind supplying
 * the collection, default and new objects, shown names, descriptions and which objects are listed.
 * FormShow fills the list under the collection's read lock and FormHide empties it. Selecting an
 * item fills the fields, and Add fills them from a throwaway default object. Save, Erase and
 * Enable/Disable each write through the collection inside RunSaving and then refresh the list
 * item. Edits go to a copy of the stored object that is handed to Update; new objects go to
 * Insert. Virtual hooks let a derived page add captions and change how fields look and are
 * enabled.
 */
#pragma once

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/shell/ListPage.h"
#include "tolvane/shell/MainForm.h"

#include <QLabel>
#include <QPainterPath>

#include <memory>

namespace tolvane {

// The captions and messages of one page of the family, English defaults of its text section.
struct TClassifierTexts {
    // Passed to TListPage as the page's text section.
    const char16_t* section;
    const char16_t* title;       // HeaderTitle and LeftTitle
    const char16_t* rightTitle;
    // The remaining strings are English defaults looked up through Text under keys such as
    // DisableWarning, DuplicatedName and Saved; errorSaving is the exception and is passed to
    // RunSaving as it is.
    const char16_t* disableWarning;
    const char16_t* purgeWarning;
    const char16_t* duplicatedName;
    const char16_t* errorSaving;
    const char16_t* saved;
    const char16_t* purged;
    const char16_t* enabled;
    const char16_t* disabled;
};

// The designed glyphs of the Delete and Disable buttons: a cross, a barred circle.
QPainterPath DeleteButtonGlyph();
QPainterPath DisableButtonGlyph();

// Names lose leading and trailing blanks and control characters.
QString TrimName(const QString& text);

// A page listing one classification of the plant (Kind gives its object, collection and writes): create, rename,
// describe, disable, enable and erase, every write through the collection.
template <typename Kind>
class TClassifierPage : public TListPage {
public:
    using TObject = typename Kind::TObject;

    // Builds the name row at y 8 and, only when withDescription is set, the description row at y
    // 60. Without it DescriptionLabel and DescriptionTextBox stay null, and every later use checks
    // for that.
    TClassifierPage(TMainForm& mainForm, const QString& formName, const TClassifierTexts& texts, int limit,
                    bool withDescription)
        : TListPage(mainForm, formName, QStringLiteral("RootSystemConfigStyle"), QString::fromUtf16(texts.section),
                    limit),
          m_texts(texts)
    {
        // Captions start as the English defaults; LoadTexts later replaces them with looked-up
        // text.
        HeaderTitleLabel->setText(QString::fromUtf16(texts.title));
        LeftTitleLabel->setText(QString::fromUtf16(texts.title));
        RightTitleLabel->setText(QString::fromUtf16(texts.rightTitle));
        NameLabel = Caption(QStringLiteral("NameLabel"), 8, QStringLiteral("Name :"));
        NameTextBox = Field(QStringLiteral("NameTextBox"), 8);
        if (withDescription) {
            DescriptionLabel = Caption(QStringLiteral("DescriptionLabel"), 60, QStringLiteral("Description/Location :"));
            DescriptionTextBox = Field(QStringLiteral("DescriptionTextBox"), 60);
        }
        CreateDeleteTab();
        DeleteButton->SetGlyph(DeleteButtonGlyph());
        DisableButton->SetGlyph(DisableButtonGlyph());
        DisableLabel->setText(QString::fromUtf16(texts.disableWarning));
        PurgeLabel->setText(QString::fromUtf16(texts.purgeWarning));
        connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
        connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
        connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
        connect(PurgeButton, &QPushButton::clicked, this, [this] { PurgeButtonClick(); });
        // Disable and Enable share one handler, which flips the visible flag whichever way it
        // currently stands.
        connect(DisableButton, &QPushButton::clicked, this, [this] { EnableDisableButtonClick(); });
        connect(EnableButton, &QPushButton::clicked, this, [this] { EnableDisableButtonClick(); });
    }

    QLabel* NameLabel = nullptr;
    ui::TextBox* NameTextBox = nullptr;
    // Both description pointers stay null on pages built without a description.
    QLabel* DescriptionLabel = nullptr;
    ui::TextBox* DescriptionTextBox = nullptr;

    // Reloads every caption through Text. The set helper skips null controls, so pages without a
    // description row need no special case. LoadOwnTexts runs between the shared captions and the
    // button captions, so a derived page can add its own.
    void LoadTexts() override
    {
        TListPage::LoadTexts();
        const auto set = [this](auto* control, const char16_t* key, const char16_t* text) {
            if (control)
                control->setText(Text(key, text));
        };
        set(HeaderTitleLabel, u"HeaderTitle", m_texts.title);
        set(LeftTitleLabel, u"LeftTitle", m_texts.title);
        set(AddButton, u"AddButton", u"Add");
        set(RightTitleLabel, u"RightTitle", m_texts.rightTitle);
        set(NameLabel, u"Name", u"Name :");
        set(DescriptionLabel, u"Description", u"Description/Location :");
        LoadOwnTexts();
        set(SaveButton, u"SaveButton", u"Save");
        set(DeleteButton, u"DeleteButton", u"Delete");
        set(EnableButton, u"EnableButton", u"Enable");
        set(DisableLabel, u"DisableWarning", m_texts.disableWarning);
        set(DisableButton, u"DisableButton", u"Disable");
        set(PurgeLabel, u"PurgeWarning", m_texts.purgeWarning);
        set(PurgeButton, u"PurgeButton", u"Erase");
    }

    // Adds one item for each object that Kind::Listed accepts. The collection stays read-locked
    // for the whole pass, so it cannot change midway.
    void FormShow() override
    {
        FillList([this] {
            auto& objects = Kind::Collection(App());
            platform::ReadLockGuard guard(objects.lock);
            for (int i = 0; i < objects.Count(); ++i)
                if (Kind::Listed(*objects.Get(i)))
                    UpdateListItem(objects.Get(i), nullptr);
        });
    }

    // Because the list is emptied on hide, it is rebuilt from the collection on every show.
    void FormHide() override { EmptyList(); }

    // A null item gets a new entry tagged with the object pointer, which later handlers use to
    // recover the object. An existing item only has its name, description and disabled marker
    // refreshed; the marker shows when visible is false. Both paths end in PlaceByName.
    virtual ui::ListBoxItem* UpdateListItem(TObject* object, ui::ListBoxItem* item)
    {
        if (!item) {
            item = new ui::ListBoxItem(ListBox);
            ui::SetTagObject(item, object);
            item->SetStyleName(QStringLiteral("ListItemRackStyle"));
        }
        item->SetFittedBinding(QStringLiteral("name"), object->name);
        item->SetFittedBinding(QStringLiteral("description"), object->description);
        item->SetBindingVisible(QStringLiteral("disabled"), !object->visible);
        PlaceByName<TObject>(item);
        return item;
    }

    // A selected item loads its object into the fields. With no selection and an empty list, the
    // fields are cleared and disabled and Delete is greyed. With no selection but items left, the
    // fields keep what they show. Save is always disabled afterwards because the fields now match
    // what is stored.
    void ListBoxChange(ui::ListBoxItem* item) override
    {
        if (item) {
            const TObject* object = ui::TagObject<TObject>(item);
            FillFields(*object);
            SetFieldsEnabled(*object);
            ShowDeleteOrEnable(*object);
        } else if (ListBox->Count() == 0) {
            NameTextBox->clear();
            NameTextBox->setEnabled(false);
            if (DescriptionTextBox) {
                DescriptionTextBox->clear();
                DescriptionTextBox->setEnabled(false);
            }
            DeleteButton->show();
            DeleteButton->setEnabled(false);
            EnableButton->hide();
            EmptyListLook();
        }
        SaveButton->setEnabled(false);
    }

    // Bound to each text field's ChangeTracking, so any edit makes Save available.
    void EditControlsChange() { SaveButton->setEnabled(true); }

    // Clears the selection so that SaveButtonClick later finds no item and inserts instead of
    // updating.
    void AddButtonClick()
    {
        ListBox->SetItemIndex(-1);
        {
            // The default object only supplies field values and is destroyed at the end of this
            // block.
            const std::unique_ptr<TObject> fresh = Kind::NewObject(App());
            FillFields(*fresh);
        }
        NameTextBox->setEnabled(true);
        NameTextBox->setFocus();
        if (DescriptionTextBox)
            DescriptionTextBox->setEnabled(true);
        DeleteButton->show();
        // Delete stays visible but disabled because nothing is stored yet.
        DeleteButton->setEnabled(false);
        EnableButton->hide();
        AddLook();
        SaveButton->setEnabled(true);
    }

    // Each check throws TPageError inside RunSaving, so the first failure ends the save before
    // anything is written.
    void SaveButtonClick()
    {
        RunSaving(QString::fromUtf16(m_texts.errorSaving), [this] {
            ui::ListBoxItem* item = ListBox->Selected();
            TObject* object = item ? ui::TagObject<TObject>(item) : nullptr;
            // Example: "  Pump 2 " is saved and shown as "Pump 2"; a name made only of blanks is
            // rejected.
            const QString name = TrimName(NameTextBox->text());
            NameTextBox->setText(name);
            if (name.isEmpty())
                throw TPageError(Text(u"InvalidName", u"Specified name is invalid.\nPlease insert a different name."));
            const QString description = DescriptionTextBox ? DescriptionTextBox->text() : QString();
            auto& objects = Kind::Collection(App());
            if (object) {
                // The duplicate check runs only when the name differs from the shown name, so
                // saving an unchanged name does not find the object itself.
                if (name != Kind::ShownName(*object) && objects.FindByName(name))
                    throw TPageError(Text(u"DuplicatedName", m_texts.duplicatedName));
                // The stored object is not edited in place: a copy carries the new name and
                // description, and Update applies it.
                TObject copy(*object);
                copy.name = name;
                Kind::SetDescription(copy, description);
                const QString error = objects.Update(object, copy, App().SystemDb);
                if (!error.isEmpty())
                    throw TPageError(error);
            } else {
                if (objects.FindByName(name))
                    throw TPageError(Text(u"DuplicatedName", m_texts.duplicatedName));
                // The raw pointer is taken before Insert receives the owning pointer, so the new
                // list entry can still be tagged with the object.
                std::unique_ptr<TObject> fresh = Kind::Make(App(), name, description);
                object = fresh.get();
                const QString error = objects.Insert(fresh, App().SystemDb);
                if (!error.isEmpty())
                    throw TPageError(error);
            }
            // For a new object item is null, so UpdateListItem creates its entry here; for an edit
            // it refreshes the selected one.
            ListBox->SetSelected(UpdateListItem(object, item));
            UpdateAddButton();
            DeleteButton->setEnabled(true);
            SaveButton->setEnabled(false);
            ShowHintLine(Text(u"Saved", m_texts.saved), true);
        });
    }

    virtual void DeleteButtonClick() { EnterDeleteTab(); }

    void PurgeButtonClick()
    {
        ui::ListBoxItem* item = ListBox->Selected();
        if (!item)
            return;
        RunSaving(QString::fromUtf16(m_texts.errorSaving), [this, item] {
            const QString error =
                Kind::Collection(App()).Delete(ui::TagObject<TObject>(item), App().SystemDb);
            if (!error.isEmpty())
                throw TPageError(error);
            // The item's position is read before the item is deleted, so AfterErase gets the index
            // it had.
            const int index = ListBox->IndexOf(item);
            delete item;
            AfterErase(index, QString::fromUtf16(m_texts.purged));
        });
    }

    // Flips visible on a copy and stores it through Update. The marker and the Delete/Enable pair
    // are then set from the object as it stands after Update.
    void EnableDisableButtonClick()
    {
        ui::ListBoxItem* item = ListBox->Selected();
        if (!item)
            return;
        RunSaving(QString::fromUtf16(m_texts.errorSaving), [this, item] {
            TObject* object = ui::TagObject<TObject>(item);
            TObject copy(*object);
            copy.visible = !copy.visible;
            const QString error = Kind::Collection(App()).Update(object, copy, App().SystemDb);
            if (!error.isEmpty())
                throw TPageError(error);
            ListBox->SetSelected(item);
            item->SetBindingVisible(QStringLiteral("disabled"), !object->visible);
            LeaveSecondaryTab();
            ShowDeleteOrEnable(*object);
            ShowHintLine(object->visible ? Text(u"Enabled", m_texts.enabled) : Text(u"Disabled", m_texts.disabled),
                         true);
        });
    }

protected:
    global::TAppContext& App() const { return MainForm().App(); }
    // Looks up key in the page's text section and falls back to the given English text.
    QString Text(const char16_t* key, const char16_t* text) const
    {
        return UiText(Section(), QString::fromUtf16(key), QString::fromUtf16(text));
    }

    // Hooks of the loads page: its own captions, the look of a selected, empty or new entry.
    virtual void LoadOwnTexts() {}
    // Shows Kind::ShownName rather than the raw name field; SaveButtonClick compares new names
    // against the same ShownName.
    virtual void FillFields(const TObject& object)
    {
        NameTextBox->setText(Kind::ShownName(object));
        if (DescriptionTextBox)
            DescriptionTextBox->setText(Kind::Description(object));
    }
    // The default enables both fields for any object; a derived page can override it to lock
    // fields depending on the object.
    virtual void SetFieldsEnabled(const TObject& object)
    {
        Q_UNUSED(object);
        NameTextBox->setEnabled(true);
        if (DescriptionTextBox)
            DescriptionTextBox->setEnabled(true);
    }
    virtual void EmptyListLook() {}
    virtual void AddLook() {}

    // A visible object offers Delete; a disabled one hides Delete and offers Enable instead.
    void ShowDeleteOrEnable(const TObject& object)
    {
        DeleteButton->setVisible(object.visible);
        DeleteButton->setEnabled(true);
        EnableButton->setVisible(!object.visible);
    }

    // Captions sit at x 10 and are 190 wide; fields sit at x 205 and are 265 wide. Both are 30
    // high at the given y.
    QLabel* Caption(const QString& name, int y, const QString& text)
    {
        QLabel* label = MakeLabel(MainLayout, name, QStringLiteral("LabelStyle"), {10, y, 190, 30});
        label->setText(text);
        ui::SetFont(label, QStringLiteral("Arial"), 16);
        return label;
    }
    ui::TextBox* Field(const QString& name, int y)
    {
        auto* box = MakeControl<ui::TextBox>(MainLayout, name, QString(), {205, y, 265, 30});
        ui::SetFont(box, QStringLiteral("Arial"), 16);
        // Each field enables Save on any tracked change.
        connect(box, &ui::TextBox::ChangeTracking, this, [this] { EditControlsChange(); });
        return box;
    }

private:
    // The texts are held by value, but the members are raw pointers, so the strings they point to
    // must outlive the page.
    TClassifierTexts m_texts;
};

} // namespace tolvane
