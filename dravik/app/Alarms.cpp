/*
 * Reads the interface's alarm table and shows it as rows of labels on a scrolling panel. The
 * constructor builds the fixed title and header row and a 3 s timer but does not start the timer.
 * FormShow, the Refresh button and each tick all go through RefreshButtonClick. It stops the
 * timer, stops a running variables loop, reads 100 registers, then either reports the error or
 * hands the registers to ShowAlarms, and restarts the timer on both paths. ShowAlarms deletes the
 * previous cell labels, found by their style lookup, and adds one row for each record that holds
 * an alarm.
 */
#include "dravik/app/Alarms.h"

#include "dravik/app/Main.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Globals.h"
#include "platform/LocaleText.h"
#include "platform/RwLock.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <array>

namespace dravik {

namespace {

const QString kSection = QStringLiteral("Alarms");
const QString kCellStyle = QStringLiteral("LabelTableCellStyle");
// Twenty records of five words give the 100 registers read in one go: date, time, group and class,
// code.
constexpr int kRecords = 20;
constexpr int kRecordWords = 5;
// A year byte of this value marks a slot with no alarm; such a record gives no row.
constexpr uint8_t kEmptySlot = 0x80;
// The interface's own configuration alarms.
constexpr uint8_t kInterfaceClass = 5;

// Model types whose events can raise an alarm through a link, named by the module's "Event n Tag" setting.
bool NamesLinkEvents(int32_t modelType)
{
    // Only types 22, 35, 36, 44 and 49 through 54 match; on any other module a link whose trigger
    // code matches gives no description.
    return modelType == 22 || modelType == 35 || modelType == 36 || modelType == 44 ||
           (modelType >= 49 && modelType <= 54);
}

// The description a link of the set gives an alarm code; nullopt when none does.
std::optional<QString> LinkDescription(const TModuleSet& set, uint16_t code)
{
    // The read lock is held for the whole walk over modules and links. The first matching link, in
    // the set's order, decides the text.
    platform::ReadLockGuard guard(set.Lock);
    for (const TModule* module : set.Modules) {
        for (const TModulesLink* link : module->Links) {
            // A code that matches on a module of another type is passed over, and the search goes
            // on through the rest of the set.
            if (link->TriggerCode == code && NamesLinkEvents(module->ModelType()))
                return module->GetSetting(QStringLiteral("Event %1 Tag").arg(link->TriggerEntity));
        }
    }
    return std::nullopt;
}

} // namespace

TAlarmsForm::TAlarmsForm(TMainForm& mainForm) : TPage(mainForm, kAlarmsFormName, QStringLiteral("RootDefaultStyle"))
{
    // Rows are added to the panel inside the box, so a long table scrolls vertically within these
    // 850 by 435 pixels.
    UsbErrorsScrollBox = MakeControl<QScrollArea>(vgScene, QStringLiteral("UsbErrorsScrollBox"), QString(),
                                                   {20, 120, 850, 435});
    UsbErrorsScrollBox->setFrameShape(QFrame::NoFrame);
    UsbErrorsScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    UsbErrorsScrollBox->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // With the viewport left unfilled and the area transparent, the page background shows behind
    // the table.
    UsbErrorsScrollBox->viewport()->setAutoFillBackground(false);
    TablePanel = new ui::Panel;
    TablePanel->setObjectName(QStringLiteral("TablePanel"));
    ui::SetStyleLookup(TablePanel, QStringLiteral("PanelTableStyle"));
    // As wide as the box beside its scroll bar, so the rows never scroll sideways.
    TablePanel->resize(850 - UsbErrorsScrollBox->verticalScrollBar()->sizeHint().width(), 55);
    UsbErrorsScrollBox->setWidget(TablePanel);

    TableTitleLabel = MakeLabel(TablePanel, QStringLiteral("TableTitleLabel"), QStringLiteral("LabelTableTitleStyle"),
                                {0, 0, TablePanel->width(), 26}, Qt::AlignCenter);
    const auto title = [this](const char16_t* name, int x, int width) {
        return MakeLabel(TablePanel, QString::fromUtf16(name), QStringLiteral("LabelTableHeaderStyle"),
                         {x, 26, width, 27});
    };
    TitleDateTimeLabel = title(u"TitleDateTimeLabel", 2, 130);
    TitleSetNameLabel = title(u"TitleSetNameLabel", 132, 180);
    TitleSetAddressLabel = title(u"TitleSetAddressLabel", 312, 80);
    // The description takes the rest of the row.
    TitleDescriptionLabel = title(u"TitleDescriptionLabel", 392, TablePanel->width() - 392 - 2);

    RefreshButton = MakeButton(vgScene, QStringLiteral("RefreshButton"), QString(), {747, 570, 123, 34});
    connect(RefreshButton, &QPushButton::clicked, this, [this] { RefreshButtonClick(); });
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // The timer is started only by RefreshButtonClick, first reached through FormShow.
    UpdateTimer->setInterval(3000);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

TAlarmsForm::~TAlarmsForm() = default;

void TAlarmsForm::LoadTexts()
{
    TPage::LoadTexts();
    const auto text = [](const char16_t* key, const char16_t* english) {
        return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
    };
    HeaderTitleLabel->setText(text(u"HeaderTitle", u"Errors"));
    TableTitleLabel->setText(text(u"TableTitle", u"Errors detected"));
    TitleDateTimeLabel->setText(text(u"TableTitleDateTime", u"Date and time"));
    TitleSetNameLabel->setText(text(u"TableTitleSetName", u"Set name"));
    TitleSetAddressLabel->setText(text(u"TableTitleSetAddress", u"Set address"));
    TitleDescriptionLabel->setText(text(u"TableTitleDescription", u"Description"));
    RefreshButton->setText(text(u"RefreshButton", u"Refresh"));
}

void TAlarmsForm::FormShow() { RefreshButtonClick(); }

void TAlarmsForm::UpdateTimerTimer()
{
    // A tick after the page was hidden stops the polling; showing the page again restarts it
    // through FormShow.
    if (isVisible())
        RefreshButtonClick();
    else
        UpdateTimer->stop();
}

void TAlarmsForm::RefreshButtonClick()
{
    // While the timer is stopped, no tick can start a second reading during this one or during its
    // error message.
    UpdateTimer->stop();
    std::array<uint16_t, kRecords * kRecordWords> values{};
    uint32_t result;
    {
        ui::WaitCursor wait;
        // The port is exclusive: a running variables loop gives it up first.
        if (ModuleSets.CommThread.load())
            ModuleSets.VariablesLoop(false, 0, 0, QString());
        // A nonzero result is an error code and is shown as its two 16-bit halves. Example:
        // 0x00020015 shows as 0002-0015.
        result = ModuleSets.GetFieldAlarms(values.data(), global::Preferences.comPort);
    }
    if (result != 0) {
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(kSection, QStringLiteral("CommunicationError"),
                                          QStringLiteral("Unable to read alarms from interface.\nError: %04X-%04X"),
                                          result >> 16, result & 0xFFFF));
        // The rows of the previous reading stay as they were, and polling goes on.
        UpdateTimer->start();
        return;
    }
    ShowAlarms(values.data());
    UpdateTimer->start();
}

void TAlarmsForm::ShowAlarms(const uint16_t* values)
{
    // Only labels with the cell style are deleted, so the title and the header labels stay.
    const QList<QLabel*> labels = TablePanel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (auto it = labels.rbegin(); it != labels.rend(); ++it)
        if (ui::StyleLookup(*it) == kCellStyle)
            delete *it;

    // Indexed by code - 1 for the interface's own class, codes 1 to 6, in this order.
    const QString classTexts[] = {
        UiText(kSection, QStringLiteral("DuplicatedObject"), QStringLiteral("Wrong configuration (duplicated object)")),
        UiText(kSection, QStringLiteral("InconsistentAddressing"),
               QStringLiteral("Wrong configuration (inconsistent addressing)")),
        UiText(kSection, QStringLiteral("NoCommunication"), QStringLiteral("No communication")),
        UiText(kSection, QStringLiteral("DuplicatedFunction"), QStringLiteral("Duplicated function")),
        UiText(kSection, QStringLiteral("TooManyDevices"), QStringLiteral("Maximum device number exceeded")),
        UiText(kSection, QStringLiteral("BrokenLink"), QStringLiteral("Broken link")),
    };

    const int rowHeight = TitleDateTimeLabel->height();
    int top = TitleDateTimeLabel->geometry().bottom() + 1;
    for (int r = 0; r < kRecords; ++r) {
        const uint16_t* record = values + r * kRecordWords;
        // Each word holds two bytes. Word 0 is the year since 2000 and the month, word 1 the day
        // and the hour, word 2 the minute and the second, word 3 the group and the class, and word
        // 4 the code.
        const uint8_t year = record[0] >> 8;
        if (year == kEmptySlot)
            continue;
        const uint8_t group = record[3] >> 8;
        const uint8_t alarmClass = record[3] & 0xFF;
        const uint16_t code = record[4];
        const TModuleSet* set = ModuleSets.FindSetByGroupAddress(group);

        QString when = QStringLiteral("-");
        // A field out of range, such as month 13 or hour 25, makes the date or time invalid, and
        // the cell keeps "-".
        const QDate date(2000 + year, record[0] & 0xFF, record[1] >> 8);
        const QTime time(record[1] & 0xFF, record[2] >> 8, record[2] & 0xFF);
        if (date.isValid() && time.isValid())
            when = platform::shortDateLongTimeText(QDateTime(date, time));

        // Example: class 0x03 with code 0x12 gives "03:0x0012". That text also serves as the
        // translation key when no link names the alarm.
        QString description = QString::asprintf("%02X:0x%04X", alarmClass, code);
        // Code 7 or code 0 of the interface class is not in the table and falls through to the
        // link lookup.
        if (alarmClass == kInterfaceClass && code >= 1 && code <= 6) {
            description = classTexts[code - 1];
        } else {
            // A group address that matches no set gets no link lookup and shows "-" as its set
            // name.
            std::optional<QString> named = set ? LinkDescription(*set, code) : std::nullopt;
            description = named ? *named : UiText(kSection, description, description);
        }

        const std::pair<QLabel*, QString> cells[] = {
            {TitleDateTimeLabel, when},
            {TitleSetNameLabel, set ? set->Name : QStringLiteral("-")},
            {TitleSetAddressLabel, QString::number(group)},
            {TitleDescriptionLabel, description},
        };
        // The cells' font, the titles' family and size, comes from the page style: a font set on each cell
        // would cost it a second style pass.
        for (const auto& [column, text] : cells) {
            auto* cell = new QLabel(TablePanel);
            ui::SetStyleLookup(cell, kCellStyle);
            cell->setTextFormat(Qt::PlainText);
            // Each cell takes its column's x position and width from the header above it, so the
            // rows line up with the titles.
            cell->setGeometry(column->x(), top, column->width(), rowHeight);
            // A group name and a link's message are the user's own, of any length.
            ui::ShowFittedText(cell, text);
            cell->show();
        }
        // Rows step by the header height. With the header ending at y = 52, the first row is at 53
        // and the second at 80.
        top += rowHeight;
    }

    // Example: three rows give 53 + 3 × 27 + 2 = 136 px. A table with no rows shrinks back to 55.
    TablePanel->resize(TablePanel->width(), top + 2);
    TablePanel->update();
}

} // namespace dravik
