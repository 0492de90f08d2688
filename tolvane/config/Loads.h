#pragma once

#include "tolvane/config/ClassifierPage.h"

#include <QPainterPath>

namespace ui {
class PathObject;
}

namespace tolvane {

struct TLoadKind {
    using TObject = TLoad;
    static TLoads& Collection(global::TAppContext& app) { return app.Loads; }
    // Gas, water and others are not the user's to manage here.
    static bool Listed(const TLoad& load) { return (load.id >= 1 && load.id <= 9) || load.id >= 100; }
    static QString ShownName(const TLoad& load) { return load.DisplayName(); }
    static QString Description(const TLoad& load) { return load.description; }
    static void SetDescription(TLoad&, const QString&) {}
    static std::unique_ptr<TLoad> NewObject(global::TAppContext&) { return TLoads::NewLoad(); }
    static std::unique_ptr<TLoad> Make(global::TAppContext&, const QString& name, const QString&)
    {
        return std::make_unique<TLoad>(name, -1);
    }
};

// The loads page. Standard loads keep their name and can only be disabled; custom loads are named by the user.
// The page also holds the loads' icons, which other pages find on it by name ("Load" + icon key + "PathObject").
class TLoadsForm : public TClassifierPage<TLoadKind> {
public:
    explicit TLoadsForm(TMainForm& mainForm);

    QLabel* LockedWarningLabel = nullptr;
    ui::PathObject* LoadHeatingPathObject = nullptr;
    ui::PathObject* LoadAirConditioningPathObject = nullptr;
    ui::PathObject* LoadHotWaterPathObject = nullptr;
    ui::PathObject* LoadVentilationPathObject = nullptr;
    ui::PathObject* LoadLightingPathObject = nullptr;
    ui::PathObject* LoadWallSocketsPathObject = nullptr;
    ui::PathObject* LoadGasPathObject = nullptr;
    ui::PathObject* LoadWaterPathObject = nullptr;
    ui::PathObject* LoadAllElectricityPathObject = nullptr;

    void LoadTexts() override;
    ui::ListBoxItem* UpdateListItem(TLoad* load, ui::ListBoxItem* item) override;
    void DeleteButtonClick() override;

protected:
    void LoadOwnTexts() override;
    void SetFieldsEnabled(const TLoad& load) override;
    void EmptyListLook() override;
    void AddLook() override;

private:
    static bool IsStandard(const TLoad& load) { return load.id >= 1 && load.id <= 99; }
    void ShowDeleteAs(bool standard);

    QPainterPath m_disableGlyph;
    QPainterPath m_deleteGlyph;
};

} // namespace tolvane
