/*
 * Builds the home page: six glyph buttons on one layout, each click sent through MenuButtonClick
 * to the page it opens, or to the main window's import or export. UpdateButtons reads the device
 * set under its read lock and enables the three buttons that need a device. It runs at
 * construction, on every show and after an import that succeeded. LoadTexts replaces the design
 * captions with texts from the "Main menu" section, and ClickMenuButton lets the main window press
 * a button by its name.
 */
#include "pelorn/app/Menu.h"

#include "pelorn/app/CfgDevs.h"
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Settings.h"
#include "pelorn/app/SrchList.h"
#include "pelorn/app/View.h"
#include "pelorn/field/Devices.h"
#include "platform/RwLock.h"
#include "shared/ui/Controls.h"
#include "shared/UiText.h"

#include <QLabel>
#include <QPainterPath>

namespace pelorn {

namespace {

const QString kMenuButtonStyle = QStringLiteral("ButtonMenuStyle");

// The buttons' glyphs, drawn in a unit square.
QPainterPath SearchGlyph()
{
    QPainterPath p;
    // The inner ellipse lies inside the outer one, so the default odd-even fill leaves a ring, the
    // lens; the four points after it draw the handle as a slanted bar.
    p.addEllipse(QRectF(0.05, 0.05, 0.6, 0.6));
    p.addEllipse(QRectF(0.17, 0.17, 0.36, 0.36));
    p.moveTo(0.58, 0.66);
    p.lineTo(0.66, 0.58);
    p.lineTo(0.98, 0.9);
    p.lineTo(0.9, 0.98);
    p.closeSubpath();
    return p;
}

QPainterPath EditGlyph()
{
    QPainterPath p;
    // A pencil: one closed five-point outline, with its tip at the bottom left.
    p.moveTo(0.05, 0.95);
    p.lineTo(0.12, 0.7);
    p.lineTo(0.72, 0.1);
    p.lineTo(0.9, 0.28);
    p.lineTo(0.3, 0.88);
    p.closeSubpath();
    return p;
}

// An arrow into (down) or out of (up) a tray.
QPainterPath TrayGlyph(bool into)
{
    QPainterPath p;
    // The tray is a flat bar along the bottom; into points the tip down at 0.72 with the shaft
    // rising to 0.05, while out points the tip up at 0.05 with the shaft falling to 0.72.
    p.addRect(QRectF(0.05, 0.82, 0.9, 0.13));
    const qreal tip = into ? 0.72 : 0.05;
    const qreal base = into ? 0.4 : 0.37;
    p.moveTo(0.5, tip);
    p.lineTo(0.18, base);
    p.lineTo(0.38, base);
    p.lineTo(0.38, into ? 0.05 : 0.72);
    p.lineTo(0.62, into ? 0.05 : 0.72);
    p.lineTo(0.62, base);
    p.lineTo(0.82, base);
    p.closeSubpath();
    return p;
}

QPainterPath ViewGlyph()
{
    QPainterPath p;
    // Three nested ellipses under the odd-even fill give an eye: a filled outline, a clear ring
    // and a filled pupil.
    p.addEllipse(QRectF(0.0, 0.2, 1.0, 0.6));
    p.addEllipse(QRectF(0.3, 0.3, 0.4, 0.4));
    p.addEllipse(QRectF(0.4, 0.4, 0.2, 0.2));
    return p;
}

QPainterPath SettingsGlyph()
{
    QPainterPath p;
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRect(QRectF(0.42, 0.0, 0.16, 0.25));
        // Each tooth is rotated by 45 * i degrees about the square's centre (0.5, 0.5), so eight
        // teeth go all the way round.
        p.addPath(QTransform().translate(0.5, 0.5).rotate(45 * i).translate(-0.5, -0.5).map(tooth));
    }
    p.addEllipse(QRectF(0.15, 0.15, 0.7, 0.7));
    p.addEllipse(QRectF(0.35, 0.35, 0.3, 0.3));
    return p;
}

} // namespace

TMenuForm::TMenuForm(TMainForm& mainForm) : TPage(mainForm, QStringLiteral("MenuForm"), QStringLiteral("RootMenuStyle"))
{
    BackButton->hide();
    HomeButton->hide();
    HeaderTitleLabel->clear();

    // Buttons sit at x 260 in this layout, 50 apart from y 50; the gaps at 250 and 350 split them
    // into groups.
    Layout = MakeControl<ui::Layout>(vgScene, QStringLiteral("Layout"), QString(), {20, 60, 850, 540});
    const auto button = [this](const char16_t* name, int y, const char16_t* design, const QPainterPath& glyph) {
        auto* b = MakeControl<ui::PathButton>(Layout, QString::fromUtf16(name), kMenuButtonStyle, {260, y, 332, 38});
        ui::SetFont(b, QStringLiteral("Arial"), 15, true);
        b->setText(QString::fromUtf16(design));
        b->SetGlyph(glyph);
        connect(b, &QPushButton::clicked, this, [this, b] { MenuButtonClick(b); });
        return b;
    };
    SearchButton = button(u"SearchButton", 50, u"Search devices", SearchGlyph());
    CfgOnlineEditButton = button(u"CfgOnlineEditButton", 100, u"Edit configuration online", EditGlyph());
    ImportButton = button(u"ImportButton", 150, u"Import project", TrayGlyph(true));
    ExportButton = button(u"ExportButton", 200, u"Export project", TrayGlyph(false));
    ViewButton = button(u"ViewButton", 300, u"View project", ViewGlyph());
    SoftwareCfgButton = button(u"SoftwareCfgButton", 400, u"Software configuration", SettingsGlyph());
    // Tab order 0 to 5.
    setTabOrder(SoftwareCfgButton, ViewButton);
    setTabOrder(ViewButton, SearchButton);
    setTabOrder(SearchButton, CfgOnlineEditButton);
    setTabOrder(CfgOnlineEditButton, ImportButton);
    setTabOrder(ImportButton, ExportButton);
    // Disables the device buttons at once when the project has no device yet.
    UpdateButtons();
}

TMenuForm::~TMenuForm() = default;

void TMenuForm::LoadTexts()
{
    TPage::LoadTexts();
    const QString menu = QStringLiteral("Main menu");
    const auto text = [&](QPushButton* b, const char16_t* key, const char16_t* english) {
        // Each caption is looked up by the button's name, with the English text passed alongside
        // it.
        b->setText(UiText(menu, QString::fromUtf16(key), QString::fromUtf16(english)));
    };
    text(SearchButton, u"SearchButton", u"Search devices");
    text(CfgOnlineEditButton, u"CfgOnlineEditButton", u"Edit configuration online");
    text(ImportButton, u"ImportButton", u"Import configuration");
    text(ExportButton, u"ExportButton", u"Export configuration");
    text(ViewButton, u"ViewButton", u"View");
    text(SoftwareCfgButton, u"SoftwareCfgButton", u"Software configuration");
}

void TMenuForm::FocusDefaultButton() { SoftwareCfgButton->setFocus(); }

void TMenuForm::FormShow() { UpdateButtons(); }

void TMenuForm::UpdateButtons()
{
    // The lock is held only while reading whether the list is empty, and is released before any
    // widget is touched.
    bool any = false;
    {
        platform::ReadLockGuard lock(Devices.Lock);
        any = !Devices.List().empty();
    }
    for (QPushButton* b : {static_cast<QPushButton*>(CfgOnlineEditButton), static_cast<QPushButton*>(ExportButton),
                           static_cast<QPushButton*>(ViewButton)})
        b->setEnabled(any);
}

void TMenuForm::MenuButtonClick(QPushButton* sender)
{
    if (sender == SearchButton) {
        // Each branch checks that its page exists, and does nothing when it does not.
        if (TSearchListForm* search = Forms().searchList) {
            search->InitControls();
            MainForm().ShowPage(search->vgScene);
            // Showing a page focuses its scene: the active control chosen by InitControls is focused after.
            search->SearchButton->setFocus();
        }
    } else if (sender == CfgOnlineEditButton) {
        if (TConfigurationForm* configuration = Forms().configuration) {
            configuration->LoadFromDevices();
            MainForm().ShowPage(configuration->vgScene);
        }
    } else if (sender == ViewButton) {
        if (TViewForm* view = Forms().view)
            MainForm().ShowPage(view->vgScene);
    } else if (sender == ImportButton) {
        // The buttons are refreshed only when the import reports success, since only then can the
        // device list have changed.
        if (MainForm().ImportProject())
            UpdateButtons();
    } else if (sender == ExportButton) {
        // Export leaves the device list as it was, so the buttons need no refresh.
        MainForm().ExportProject();
    } else if (sender == SoftwareCfgButton) {
        if (TSettingsForm* settings = Forms().settings) {
            settings->SelectTab(TSettingsForm::tabSwInfo, false);
            MainForm().ShowPage(settings->vgScene);
        }
    }
}

// Passing the menu style limits the match to this page's menu buttons.
void TMenuForm::ClickMenuButton(const QString& name) { ui::ClickMenuButton(this, name, kMenuButtonStyle); }

} // namespace pelorn
