/*
 * Builds the loads page on the generic classifier page and adds what only loads need: a warning
 * that standard loads cannot be renamed, the standard loads' icons, and a Delete button that reads
 * Disable while a standard load is selected. The icons are vector paths in a 24 x 24 box, created
 * hidden on the page's scene, and list items copy their paths by object name. SetFieldsEnabled,
 * AddLook and LoadTexts all switch the button through ShowDeleteAs, which swaps between two glyphs
 * captured once in the constructor.
 */
#include "tolvane/config/Loads.h"

namespace tolvane {

namespace {
const TClassifierTexts kTexts{
    u"Loads",
    u"Loads",
    u"Load settings",
    u"By disabling a load, it will not show in this interface, but data is retained and will still be available "
    u"for download.",
    u"By erasing a load you are permanently removing data. This operation cannot be undone.",
    u"A load with the same name is already present.\nPlease insert a different name.",
    u"An error occured saving load configuration.\n%s",
    u"Load saved",
    u"Load erased",
    u"Load enabled",
    u"Load disabled",
};

// The icons of the standard loads, drawn in a 24 x 24 box.
QPainterPath HeatingIcon()
{
    QPainterPath path;
    // Three upright bars, 4 wide and 18 tall from y 3, end at y 21 and overlap the base bar added
    // below.
    for (int x : {5, 11, 17})
        path.addRoundedRect(x, 3, 4, 18, 2, 2);
    path.addRect(3, 19, 18, 2);
    return path;
}

QPainterPath AirConditioningIcon()
{
    QPainterPath path;
    path.addRoundedRect(2, 4, 20, 9, 2, 2);
    for (int x : {6, 12, 18}) {
        // Each triangle has its apex at (x, 15) and a 2-wide base at y 21, so x = 6 gives (6, 15),
        // (5, 21), (7, 21).
        path.moveTo(x, 15);
        path.lineTo(x - 1, 21);
        path.lineTo(x + 1, 21);
        path.closeSubpath();
    }
    return path;
}

QPainterPath HotWaterIcon()
{
    QPainterPath path;
    // Four curves run from the tip at (12, 2) down the right side to (12, 22) and back up the left
    // side, mirrored about x = 12.
    path.moveTo(12, 2);
    path.cubicTo(16, 9, 20, 13, 20, 16);
    path.cubicTo(20, 20, 16, 22, 12, 22);
    path.cubicTo(8, 22, 4, 20, 4, 16);
    path.cubicTo(4, 13, 8, 9, 12, 2);
    return path;
}

QPainterPath VentilationIcon()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 2.5, 2.5);
    for (int angle : {0, 120, 240}) {
        QPainterPath blade;
        blade.addEllipse(QRectF(10, 1, 4.5, 9));
        // Translating by -12, rotating, then translating back turns each blade about the hub at
        // (12, 12) instead of the origin, so the blades sit 120 degrees apart.
        path.addPath(QTransform().translate(12, 12).rotate(angle).translate(-12, -12).map(blade));
    }
    return path;
}

QPainterPath LightingIcon()
{
    QPainterPath path;
    path.addEllipse(QRectF(6, 2, 12, 12));
    path.addRect(9, 15, 6, 3);
    path.addRect(10, 19, 4, 2);
    return path;
}

QPainterPath WallSocketsIcon()
{
    QPainterPath path;
    path.addRoundedRect(3, 3, 18, 18, 4, 4);
    path.addEllipse(QPointF(9, 12), 1.8, 1.8);
    path.addEllipse(QPointF(15, 12), 1.8, 1.8);
    // With odd-even filling, the two socket holes are cut out of the plate instead of being
    // painted over it.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath GasIcon()
{
    QPainterPath path;
    path.moveTo(12, 2);
    path.cubicTo(18, 8, 19, 13, 18, 16);
    path.cubicTo(17, 20, 14, 22, 12, 22);
    path.cubicTo(9, 22, 6, 20, 6, 16);
    path.cubicTo(6, 12, 10, 10, 12, 2);
    return path;
}

QPainterPath WaterIcon()
{
    QPainterPath path;
    // Each wave is a closed strip: the top edge runs left to right, and the bottom edge, 2 units
    // lower, runs back.
    for (int y : {5, 11, 17}) {
        path.moveTo(3, y);
        path.cubicTo(7, y - 3, 9, y + 3, 12, y);
        path.cubicTo(15, y - 3, 17, y + 3, 21, y);
        path.lineTo(21, y + 2);
        path.cubicTo(17, y + 5, 15, y - 1, 12, y + 2);
        path.cubicTo(9, y + 5, 7, y - 1, 3, y + 2);
        path.closeSubpath();
    }
    return path;
}

QPainterPath AllElectricityIcon()
{
    QPainterPath path;
    path.moveTo(14, 1);
    path.lineTo(5, 14);
    path.lineTo(11, 14);
    path.lineTo(9, 23);
    path.lineTo(19, 9);
    path.lineTo(13, 9);
    path.closeSubpath();
    return path;
}
} // namespace

TLoadsForm::TLoadsForm(TMainForm& mainForm)
    : TClassifierPage<TLoadKind>(mainForm, QStringLiteral("LoadsForm"), kTexts, 32, false)
{
    ListBox->SetItemHeight(40);
    LockedWarningLabel = MakeLabel(MainLayout, QStringLiteral("LockedWarningLabel"), QStringLiteral("LabelStyle"),
                                   {58, 60, 362, 144}, Qt::AlignCenter);
    LockedWarningLabel->setWordWrap(true);
    ui::SetFont(LockedWarningLabel, QStringLiteral("Arial"), 16);
    LockedWarningLabel->setText(QStringLiteral("This load is pre-defined and cannot be renamed or deleted"));
    LockedWarningLabel->hide();
    // Each icon is created hidden and named so that UpdateListItem can find it as "Load" +
    // description + "PathObject".
    const auto icon = [this](const char16_t* name, const QPainterPath& path) {
        auto* object = new ui::PathObject(QString::fromUtf16(name), path, vgScene);
        object->hide();
        return object;
    };
    LoadHeatingPathObject = icon(u"LoadHeatingPathObject", HeatingIcon());
    LoadAirConditioningPathObject = icon(u"LoadAirConditioningPathObject", AirConditioningIcon());
    LoadHotWaterPathObject = icon(u"LoadHotWaterPathObject", HotWaterIcon());
    LoadVentilationPathObject = icon(u"LoadVentilationPathObject", VentilationIcon());
    LoadLightingPathObject = icon(u"LoadLightingPathObject", LightingIcon());
    LoadWallSocketsPathObject = icon(u"LoadWallSocketsPathObject", WallSocketsIcon());
    LoadGasPathObject = icon(u"LoadGasPathObject", GasIcon());
    LoadWaterPathObject = icon(u"LoadWaterPathObject", WaterIcon());
    LoadAllElectricityPathObject = icon(u"LoadAllElectricityPathObject", AllElectricityIcon());
    // Taken before the page first changes the Delete button.
    m_disableGlyph = DisableButton->Glyph();
    m_deleteGlyph = DeleteButton->Glyph();
}

ui::ListBoxItem* TLoadsForm::UpdateListItem(TLoad* load, ui::ListBoxItem* item)
{
    // A new item is set up once; later calls only refresh its name and its disabled marker.
    if (!item) {
        item = new ui::ListBoxItem(ListBox);
        ui::SetTagObject(item, load);
        item->SetStyleName(QStringLiteral("ListItemLoadStyle"));
        // Custom loads show no icon. A standard load whose description matches no icon name keeps
        // the binding visible but gets no path.
        if (!IsStandard(*load)) {
            item->SetBindingVisible(QStringLiteral("path"), false);
        } else if (auto* icon = findChild<ui::PathObject*>(QStringLiteral("Load") + load->description +
                                                            QStringLiteral("PathObject"))) {
            item->SetBindingPath(QStringLiteral("path"), icon->Path());
        }
    }
    item->SetFittedBinding(QStringLiteral("name"), load->DisplayName());
    item->SetBindingVisible(QStringLiteral("disabled"), !load->visible);
    return item;
}

void TLoadsForm::DeleteButtonClick()
{
    const ui::ListBoxItem* item = ListBox->Selected();
    if (!item)
        return;
    // The permanent purge is offered only for custom loads; a standard load reaches the delete tab
    // with the purge label and button hidden.
    const bool custom = !IsStandard(*ui::TagObject<TLoad>(item));
    PurgeLabel->setVisible(custom);
    PurgeButton->setVisible(custom);
    EnterDeleteTab();
}

void TLoadsForm::LoadTexts()
{
    TClassifierPage<TLoadKind>::LoadTexts();
    // The Delete button reads "Disable" while a standard load is selected, in the new language too.
    if (const ui::ListBoxItem* item = ListBox->Selected())
        ShowDeleteAs(IsStandard(*ui::TagObject<TLoad>(item)));
}

void TLoadsForm::LoadOwnTexts()
{
    // Replaces the English default set in the constructor with the text for the current language,
    // keyed LockedWarning.
    LockedWarningLabel->setText(
        Text(u"LockedWarning", u"This load is pre-defined and cannot be renamed or deleted"));
}

void TLoadsForm::SetFieldsEnabled(const TLoad& load)
{
    // Standard means an id from 1 to 99. Listed also admits ids of 100 and above, and those are
    // custom: for example, id 3 has its name locked, while id 120 can be renamed.
    const bool standard = IsStandard(load);
    NameTextBox->setEnabled(!standard);
    LockedWarningLabel->setVisible(standard);
    ShowDeleteAs(standard);
}

// Hidden so that the warning does not linger from the last selected load when the list is empty.
void TLoadsForm::EmptyListLook() { LockedWarningLabel->hide(); }

void TLoadsForm::AddLook()
{
    // A load being added is custom, so the warning is hidden and the button reads Delete.
    LockedWarningLabel->hide();
    ShowDeleteAs(false);
}

void TLoadsForm::ShowDeleteAs(bool standard)
{
    // Uses the copies taken in the constructor, so switching back and forth never loses the
    // original Delete glyph.
    DeleteButton->SetGlyph(standard ? m_disableGlyph : m_deleteGlyph);
    DeleteButton->setText(standard ? Text(u"DisableButton", u"Disable") : Text(u"DeleteButton", u"Delete"));
}

} // namespace tolvane
