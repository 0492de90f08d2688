/*
 * Builds and runs a modal form for picking a universal module's wiring configuration, a value from
 * 0 to 15. The constructor lays out two tab pages, one for state and one for command
 * configurations. Each page holds a grid that BuildGrid fills from a fixed option table: per
 * configuration, a layout with a radio button named from the page prefix and hex digit, tagged
 * with the value, beside a WiringPicture of its four channels. Execute switches to the wanted
 * page, checks the matching button and shows the form, and OkButtonClick reads the checked button
 * back into m_selected. Both find buttons by object name through FindOption, which searches only
 * the page now shown, so the tab must be set first.
 */
#include "dravik/editor/UnivCfg.h"

#include "dravik/app/Main.h"
#include "shared/UiText.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace dravik {

namespace {

// Section key under which LoadTexts looks up every text of the form.
const QString kSection = QStringLiteral("Univ. config");
// The state page is added first and the command page second; Prefix maps the shown index back to
// the name prefix, and Execute maps a grid back to its index.
constexpr int kStateTab = 0;
constexpr int kCommandTab = 1;
// Size of one grid cell; three columns of 254 fill the grid's 762-pixel width.
constexpr int kOptionWidth = 254;
constexpr int kOptionHeight = 75;
// Marks an empty cell in an option table; -1 can never be a configuration, since all of them are 0
// to 15.
constexpr int kPlaceholder = -1;

// The options of each grid in their order, column by column; placeholders keep the columns apart.
constexpr std::array kStateOptions = {0x4, 0xC, 0x1, 0x2, kPlaceholder, 0x3, 0xB, 0x7,
                                      0xF, kPlaceholder, 0x5, 0x6, 0xE, kPlaceholder, 0x0};
// The state table's 15 cells fill three columns of five and leave out 8, 9, A and D. This table's
// 17 cells fill columns of six (indexes 0-5, 6-11 and 12-16) and hold each value from 0 to F
// exactly once.
constexpr std::array kCommandOptions = {0xF, 0xE, 0xD, 0xC, 0x1, 0x9, 0x2, 0x8, 0x5,
                                        0x6, 0xA, 0xB, 0x7, 0x3, 0x4, kPlaceholder, 0x0};

// Uppercase hex text of n, a single character for 0 to 15; it forms object names such as
// "StateBRadioButton" and each button's label.
QString HexDigit(int n) { return QString::number(n, 16).toUpper(); }

// The wiring of one configuration: four channels from the supply rail to the module's terminals, each drawn by its
// bit of the configuration number. Inputs are a maintained switch or a push button, outputs a coil or a lamp.
class WiringPicture : public QFrame {
public:
    // command selects output symbols over input symbols; the low four bits of configuration choose
    // the symbol of each channel.
    WiringPicture(bool command, int configuration, QWidget* parent)
        : QFrame(parent), m_command(command), m_configuration(configuration)
    {
        setObjectName(QStringLiteral("WiringPicture"));
        ui::SetStyleLookup(this, QStringLiteral("PanelWiringStyle"));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base frame is painted first so the style's frame lies under the wiring.
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The lines take the palette's text colour, so they follow the applied style.
        const QColor ink = palette().color(QPalette::WindowText);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal w = width();
        const qreal h = height();
        // Module box 36 pixels wide and 10 in from the right edge, spanning the height less 6
        // pixels at top and bottom.
        const QRectF module(w - 46, 6, 36, h - 12);
        painter.drawRoundedRect(module, 3, 3);
        painter.drawLine(QPointF(12, 8), QPointF(12, h - 8)); // the supply rail
        for (int k = 0; k < 4; ++k) {
            // Channels are spread evenly from y=12 to h-12; with h=65 (cell height 75 less 10)
            // they fall at 12, about 25.7, about 39.3 and 53.
            const qreal y = 12 + k * (h - 24) / 3;
            // Bit k picks the second symbol, a push button or a lamp; for example 0xB (binary
            // 1011) gives it to channels 0, 1 and 3, and the first symbol to channel 2.
            const bool bit = (m_configuration >> k) & 1;
            painter.drawEllipse(QPointF(module.left(), y), 2.5, 2.5);
            // Odd channels start their symbol 8 pixels further right (48 instead of 40),
            // staggering neighbouring symbols.
            const qreal symbol = 40 + k % 2 * 8;
            painter.drawLine(QPointF(12, y), QPointF(symbol, y));
            // Each symbol spans 30 pixels; the wire resumes at symbol+30 and stops at the edge of
            // the terminal circle of radius 2.5.
            painter.drawLine(QPointF(symbol + 30, y), QPointF(module.left() - 2.5, y));
            if (m_command)
                DrawOutput(painter, symbol, y, bit);
            else
                DrawInput(painter, symbol, y, bit);
        }
    }

private:
    static void DrawInput(QPainter& painter, qreal x, qreal y, bool pushButton)
    {
        // The blade rises 7 pixels from the left wire end toward the fixed contact drawn at x+30.
        painter.drawLine(QPointF(x, y), QPointF(x + 24, y - 7)); // the contact's blade
        painter.drawLine(QPointF(x + 30, y), QPointF(x + 30, y - 3));
        // A push button adds a stem and a crossbar above the middle of the blade.
        if (pushButton) {
            painter.drawLine(QPointF(x + 12, y - 4), QPointF(x + 12, y - 9));
            painter.drawLine(QPointF(x + 8, y - 9), QPointF(x + 16, y - 9));
        }
    }

    static void DrawOutput(QPainter& painter, qreal x, qreal y, bool lamp)
    {
        if (lamp) {
            // The lamp is a circle of radius 6 around x+15, so its leads stop at x+9 and start
            // again at x+21, with a cross inside.
            const QPointF centre(x + 15, y);
            painter.drawLine(QPointF(x, y), QPointF(x + 9, y));
            painter.drawLine(QPointF(x + 21, y), QPointF(x + 30, y));
            painter.drawEllipse(centre, 6, 6);
            painter.drawLine(centre + QPointF(-4, -4), centre + QPointF(4, 4));
            painter.drawLine(centre + QPointF(-4, 4), centre + QPointF(4, -4));
        } else {
            // The coil is a 14 by 10 box between leads that end at x+8 and start at x+22.
            painter.drawLine(QPointF(x, y), QPointF(x + 8, y));
            painter.drawRect(QRectF(x + 8, y - 5, 14, 10));
            painter.drawLine(QPointF(x + 22, y), QPointF(x + 30, y));
        }
    }

    bool m_command;
    int m_configuration;
};

// The options of a grid: a layout per configuration (placeholders stay empty), column after column of rows.
void BuildGrid(QWidget* grid, const QString& prefix, const int* options, int count, int rows)
{
    // The grid kind comes from the prefix: only exactly "Command" draws outputs.
    const bool command = prefix == u"Command";
    for (int i = 0; i < count; ++i) {
        // The cell is at column i/rows and row i%rows; for example state index 7 with 5 rows gives
        // column 1, row 2, at (254, 150).
        const QRect place((i / rows) * kOptionWidth, (i % rows) * kOptionHeight, kOptionWidth, kOptionHeight);
        const int configuration = options[i];
        if (configuration == kPlaceholder) {
            // A placeholder still gets an unnamed layout in its cell, and FindOption can never
            // find it.
            ui::MakeControl<ui::Layout>(grid, QString(), QString(), place);
            continue;
        }
        const QString digit = HexDigit(configuration);
        auto* option = ui::MakeControl<ui::Layout>(grid, prefix + digit + QStringLiteral("Layout"), QString(), place);
        auto* radio = new ui::RadioButton(prefix, option);
        // This name pattern is the one FindOption rebuilds; changing it here alone would break
        // every lookup.
        ui::PlaceControl(radio, prefix + digit + QStringLiteral("RadioButton"), QString(), {8, 0, 56, kOptionHeight});
        radio->setText(digit);
        // The tag is the value that Execute compares against and that OkButtonClick returns.
        ui::SetTag(radio, configuration);
        auto* picture = new WiringPicture(command, configuration, option);
        // The picture sits right of the radio button's 64 pixels, with 5-pixel margins.
        picture->setGeometry(64, 5, kOptionWidth - 74, kOptionHeight - 10);
    }
}

} // namespace

TUnivModuleConfigForm::TUnivModuleConfigForm(TMainForm& mainForm)
    : ui::ModalForm(mainForm, kUnivConfigFormName, {810, 580}, QStringLiteral("RootHudWindowStyle"))
{
    TabControl = ui::MakeControl<ui::TabControl>(Background, QStringLiteral("TabControl"), QString(),
                                                 {24, 46, 762, 480});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    StateModuleTabItem = TabControl->AddTab(QStringLiteral("StateModuleTabItem"), QString(),
                                            QStringLiteral("StateModuleLayout"), hidden);
    CommandModuleTabItem = TabControl->AddTab(QStringLiteral("CommandModuleTabItem"), QString(),
                                              QStringLiteral("CommandModuleLayout"), hidden);
    StateModuleLayout = StateModuleTabItem->ItemLayout();
    CommandModuleLayout = CommandModuleTabItem->ItemLayout();

    StateLabel = ui::MakeLabel(StateModuleLayout, QStringLiteral("StateLabel"), QString(), {0, 0, 762, 28});
    StateGridLayout = ui::MakeControl<ui::Layout>(StateModuleLayout, QStringLiteral("StateGridLayout"), QString(),
                                                  {0, 30, 762, 5 * kOptionHeight});
    // The state grid has five rows (375 pixels) and the command grid six (450), both starting
    // below the 28-pixel hint label.
    BuildGrid(StateGridLayout, QStringLiteral("State"), kStateOptions.data(), int(kStateOptions.size()), 5);
    CommandLabel = ui::MakeLabel(CommandModuleLayout, QStringLiteral("CommandLabel"), QString(), {0, 0, 762, 28});
    CommandGridLayout = ui::MakeControl<ui::Layout>(CommandModuleLayout, QStringLiteral("CommandGridLayout"),
                                                    QString(), {0, 30, 762, 6 * kOptionHeight});
    BuildGrid(CommandGridLayout, QStringLiteral("Command"), kCommandOptions.data(), int(kCommandOptions.size()), 6);

    OkButton = ui::MakeButton(Background, QStringLiteral("OkButton"), QString(), {530, 532, 120, 36});
    CancelButton = ui::MakeButton(Background, QStringLiteral("CancelButton"), QString(), {666, 532, 120, 36});
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    // The state page stays shown until Execute chooses a page.
    TabControl->SetItemIndex(kStateTab);
}

TUnivModuleConfigForm::~TUnivModuleConfigForm() = default;

void TUnivModuleConfigForm::FormCreate()
{
    // The window's own background: the scene is transparent around the rounded background.
    setAttribute(Qt::WA_TranslucentBackground);
    // Room for the close sign's line height in the page style's font.
    CloseButton->setGeometry(width() - 46, 6, 34, 34);
}

void TUnivModuleConfigForm::LoadTexts()
{
    // Each text is looked up by key, with the English text as the default.
    Caption->setText(UiText(kSection, QStringLiteral("Title"), QStringLiteral("Universal module configuration")));
    StateLabel->setText(UiText(kSection, QStringLiteral("StateHint"),
                               QStringLiteral("Select in which configuration you want to use the universal state "
                                              "module")));
    CommandLabel->setText(UiText(kSection, QStringLiteral("CommandHint"),
                                 QStringLiteral("Select in which configuration you want to use the universal "
                                                "command module")));
    OkButton->setText(UiText(kSection, QStringLiteral("OkButton"), QStringLiteral("OK")));
    CancelButton->setText(UiText(kSection, QStringLiteral("CancelButton"), QStringLiteral("Cancel")));
}

QString TUnivModuleConfigForm::Prefix() const
{
    // Any index other than the state tab counts as the command page.
    return TabControl->ItemIndex() == kStateTab ? QStringLiteral("State") : QStringLiteral("Command");
}

QRadioButton* TUnivModuleConfigForm::FindOption(int configuration) const
{
    // Searches the whole scene by object name, but only under the shown page's prefix; null when
    // that grid has no such configuration.
    return vgScene->findChild<QRadioButton*>(Prefix() + HexDigit(configuration) + QStringLiteral("RadioButton"));
}

int TUnivModuleConfigForm::Execute(bool command, int value)
{
    // The tab is set before any FindOption call, because FindOption takes its prefix from the
    // shown tab.
    TabControl->SetItemIndex(command ? kCommandTab : kStateTab);
    bool matched = false;
    // Tries the buttons of configurations 0 to 15 and stops at the first whose tag equals value; a
    // value outside 0-15, or one the state grid lacks (8, 9, A, D), matches none.
    for (int n = 0; n < 16 && !matched; ++n) {
        QRadioButton* option = FindOption(n);
        if (option && ui::Tag(option) == value) {
            option->setChecked(true);
            matched = true;
        }
    }
    // The fallback is the table's first entry, 0x4 for state and 0xF for command; both are always
    // in their grid, so the lookup finds a button.
    if (!matched)
        FindOption(command ? kCommandOptions.front() : kStateOptions.front())->setChecked(true);
    // The selection is recorded only when OK is clicked; the modal result alone tells the caller
    // which button closed the form.
    return ShowModal();
}

void TUnivModuleConfigForm::OkButtonClick()
{
    // Stays -1 when no button on the shown page is checked.
    m_selected = -1;
    for (int n = 0; n < 16 && m_selected < 0; ++n)
        if (const QRadioButton* option = FindOption(n); option && option->isChecked())
            m_selected = int(ui::Tag(option));
    SetModalResult(ui::mrOk);
}

// Cancel, and the close button that calls it, leave m_selected as the last OK set it.
void TUnivModuleConfigForm::CancelButtonClick() { SetModalResult(ui::mrCancel); }

} // namespace dravik
