/*
 * Connects measure groups to the classifier page. TGroupKind is a set of static hooks through
 * which TClassifierPage reaches the app's group collection, each group's name and description, and
 * the creation of groups. TGroupsForm is that page made for groups.
 */
#pragma once

#include "tolvane/config/ClassifierPage.h"

namespace tolvane {

struct TGroupKind {
    using TObject = TMeasureGroup;
    static TMeasureGroups& Collection(global::TAppContext& app) { return app.MeasureGroups; }
    // Every measure group appears in the list, with no filtering.
    static bool Listed(const TMeasureGroup&) { return true; }
    static QString ShownName(const TMeasureGroup& group) { return group.name; }
    static QString Description(const TMeasureGroup& group) { return group.description; }
    // Groups keep an editable description, so the edited text is written back into the group.
    static void SetDescription(TMeasureGroup& group, const QString& text) { group.description = text; }
    // NewObject asks the collection for a blank group; Make builds one from the name and
    // description the user typed.
    static std::unique_ptr<TMeasureGroup> NewObject(global::TAppContext& app) { return app.MeasureGroups.NewGroup(); }
    static std::unique_ptr<TMeasureGroup> Make(global::TAppContext& app, const QString& name,
                                               const QString& description)
    {
        return std::make_unique<TMeasureGroup>(name, description, -1, app.Loads);
    }
};

// The measure groups page.
class TGroupsForm : public TClassifierPage<TGroupKind> {
public:
    explicit TGroupsForm(TMainForm& mainForm);
};

} // namespace tolvane
