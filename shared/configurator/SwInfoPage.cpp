/*
 * Builds the shared software-configuration controls into a page's scene and keeps their texts and
 * the language choice in step with the text handler. The constructor lays out the tab control, its
 * two tab layouts, the labels, the language box, the save button and the update row. It then hands
 * the row, the notes layout and the caller's links to SwInfoTabs. FormCreate stores each
 * language's id as item data, and ShowVersionAndLanguage and SelectChosenLanguage map between that
 * data and the handler's current language. LoadTexts refreshes every shared text, so it can run
 * again after each language change.
 */
#include "shared/configurator/SwInfoPage.h"

#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/Tabs.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace ui {

namespace {

const QString kSwInfo = QStringLiteral("SW Info");

} // namespace

// Parented to the page, so the page deletes this object with itself, while the controls live in
// the page's scene.
SwInfoPage::SwInfoPage(PageFrame& page, TUiTextHandler& uiTexts, TLinks links) : QObject(&page), m_uiTexts(uiTexts)
{
    tabControl = MakeControl<TabControl>(page.vgScene, QStringLiteral("TabControl"), QString(), {20, 100, 850, 510});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    swInfoTabItem =
        tabControl->AddTab(QStringLiteral("SwInfoTabItem"), QString(), QStringLiteral("SwInfoLayout"), hidden);
    swUpdateNotesTabItem = tabControl->AddTab(QStringLiteral("SwUpdateNotesTabItem"), QString(),
                                              QStringLiteral("SwUpdateNotesLayout"), hidden);
    swInfoLayout = swInfoTabItem->ItemLayout();
    swUpdateNotesLayout = swUpdateNotesTabItem->ItemLayout();
    // Both tab layouts fill the tab control's whole 850 x 510 area, so control positions are
    // relative to the tab's top-left corner.
    for (TabLayout* layout : {swInfoLayout, swUpdateNotesLayout})
        layout->setGeometry(0, 0, 850, 510);

    versionTagLabel = AddLabel(QStringLiteral("VersionTagLabel"), {40, 64, 100, 24});
    versionLabel = AddLabel(QStringLiteral("VersionLabel"), {140, 64, 690, 24});
    languageLabel = AddLabel(QStringLiteral("LanguageLabel"), {40, 140, 100, 30});
    languageComboBox = AddComboBox(QStringLiteral("LanguageComboBox"), {140, 140, 205, 30});
    swInfoSaveButton = MakeButton(swInfoLayout, QStringLiteral("SwInfoSaveButton"), QStringLiteral("ButtonStyle"),
                                  {735, 428, 105, 28});

    // The update row sits in the software tab between the version line at y 64 and the language
    // line at y 140.
    swUpdateLayout = new SwUpdateRow(swInfoLayout);
    swUpdateLayout->setGeometry(140, 90, 710, 32);

    SwInfoTabs::TPageLinks tabLinks;
    tabLinks.tabControl = tabControl;
    tabLinks.swInfoTab = tabSwInfo;
    tabLinks.notesTab = tabSwUpdateNotes;
    tabLinks.headerTitle = page.HeaderTitleLabel;
    tabLinks.updater = std::move(links.updater);
    tabLinks.productName = std::move(links.productName);
    tabLinks.confirmInstall = std::move(links.confirmInstall);
    tabLinks.closeMainWindow = std::move(links.closeMainWindow);
    // The links passed in are moved out here, so the members of links are empty after this line.
    swInfo = new SwInfoTabs(&page, *swUpdateLayout, swUpdateNotesLayout, std::move(tabLinks));
}

SwInfoPage::~SwInfoPage() = default;

QLabel* SwInfoPage::AddLabel(const QString& name, const QRect& geometry)
{
    QLabel* label = MakeLabel(swInfoLayout, name, QString(), geometry);
    SetFont(label, QStringLiteral("Arial"), 14);
    return label;
}

QComboBox* SwInfoPage::AddComboBox(const QString& name, const QRect& geometry)
{
    // A language file names its language as it likes: a name wider than the box is cut, whole in the hint.
    auto* box = MakeControl<StringComboBox>(swInfoLayout, name, QStringLiteral("ComboBoxStyle"), geometry);
    SetFont(box, QStringLiteral("Arial"), 16);
    return box;
}

void SwInfoPage::LoadTexts()
{
    const auto set = [](auto* control, const char16_t* key, const char16_t* text) {
        control->setText(UiText(kSwInfo, QString::fromUtf16(key), QString::fromUtf16(text)));
    };
    // The tab's title is set by its index on the tab control, not through the tab item.
    tabControl->SetItemText(tabSwInfo, UiText(kSwInfo, QStringLiteral("HeaderTitle"),
                                              QStringLiteral("Software configuration")));
    set(versionTagLabel, u"Version", u"Version :");
    swUpdateLayout->LoadTexts();
    set(languageLabel, u"Language", u"Language :");
    set(swInfoSaveButton, u"SaveButton", u"Save");
    // The title is the active tab's text, in the language just chosen.
    swInfo->ShowTitle();
}

void SwInfoPage::FormCreate()
{
    for (const TUiTextHandler::TLanguage& language : m_uiTexts.Languages())
        languageComboBox->addItem(language.name, int(language.id));
}

void SwInfoPage::ShowVersionAndLanguage(const QString& productName, const QString& version)
{
    versionLabel->setText(productName + QStringLiteral(": ") + version);
    // findData returns -1 for an id that is not listed, and setCurrentIndex(-1) then leaves the
    // box with no selection.
    languageComboBox->setCurrentIndex(languageComboBox->findData(int(m_uiTexts.LanguageId())));
}

bool SwInfoPage::SelectChosenLanguage()
{
    const int index = languageComboBox->currentIndex();
    // -1 when the box is empty or ShowVersionAndLanguage found no match, so nothing is selected
    // then.
    if (index < 0)
        return false;
    // FormCreate stored the ids as int, so they are narrowed back to the handler's 16-bit id type.
    // For example, item data 3 gives id 3.
    const auto id = uint16_t(languageComboBox->itemData(index).toInt());
    // Choosing the language already in use changes nothing and reports false, so the caller does
    // not reload texts.
    if (id == m_uiTexts.LanguageId())
        return false;
    m_uiTexts.SelectLanguage(id, true);
    return true;
}

} // namespace ui
