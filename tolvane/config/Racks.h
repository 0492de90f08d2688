/*
 * Declares the racks page and TRackKind, the static traits through which the generic classifier
 * page reaches the app's rack collection, names, descriptions and new racks.
 */
#pragma once

#include "tolvane/config/ClassifierPage.h"

namespace tolvane {

struct TRackKind {
    using TObject = TRack;
    static TRacks& Collection(global::TAppContext& app) { return app.Racks; }
    // No rack is filtered out: every one is listed.
    static bool Listed(const TRack&) { return true; }
    static QString ShownName(const TRack& rack) { return rack.name; }
    static QString Description(const TRack& rack) { return rack.description; }
    static void SetDescription(TRack& rack, const QString& text) { rack.description = text; }
    // Delegates to TRacks::NewRack, unlike Make, which builds a rack from a typed name and
    // description.
    static std::unique_ptr<TRack> NewObject(global::TAppContext&) { return TRacks::NewRack(); }
    static std::unique_ptr<TRack> Make(global::TAppContext&, const QString& name, const QString& description)
    {
        return std::make_unique<TRack>(name, description, -1);
    }
};

// The panel boards page.
class TRacksForm : public TClassifierPage<TRackKind> {
public:
    explicit TRacksForm(TMainForm& mainForm);
};

} // namespace tolvane
