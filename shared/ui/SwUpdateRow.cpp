/*
 * Shows the software-update state in a settings row and drives it from the settings tabs.
 * TUpdaterThreadEngine adapts the update thread to TUpdateEngine, so SwInfoTabs can use it or an
 * injected engine. While the software tab is active, UpdateTimer polls the engine every 250 ms and
 * passes changed states to SwUpdateRow::ShowState. That method sets the row's text, icons, link
 * and Install button. The notes link loads the release notes into a text browser on the notes tab,
 * and Install asks for confirmation, runs the installer and closes the main window.
 */
#include "shared/ui/SwUpdateRow.h"

#include "shared/SwUpdatr.h"
#include "shared/UiText.h"
#include "shared/ui/Tabs.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// The adapter only holds a reference, so the thread must outlive it.
int32_t TUpdaterThreadEngine::State() const { return m_thread.State(); }
int32_t TUpdaterThreadEngine::CheckResult() const { return m_thread.CheckResult(); }
QString TUpdaterThreadEngine::StateText() const { return m_thread.StateText(); }
void TUpdaterThreadEngine::Request(int32_t action, int32_t targets) { m_thread.Request(action, targets); }
QString TUpdaterThreadEngine::GetInstallerVersionText(int format) const
{
    return m_thread.GetInstallerVersionText(QString(), format);
}
QString TUpdaterThreadEngine::GetReleaseNotesFile() const { return m_thread.GetReleaseNotesFile(QString()); }
bool TUpdaterThreadEngine::RunInstaller(bool runAfterwards) { return m_thread.RunInstaller(QString(), runAfterwards); }

namespace ui {

namespace {

// Section of every UiText and UiFormat lookup in this file.
const QString kSwInfo = QStringLiteral("SW Info");

// Also used as the last part of the notes tab's title.
QString NotesText() { return UiText(kSwInfo, QStringLiteral("SwUpdateNotes"), QStringLiteral("What's new")); }

// Glyphs of the result icon in a unit square: a tick when the check went well, a cross when it failed.
QPainterPath Tick()
{
    // The coordinates lie in the unit square, from 0 to 1 in both directions.
    QPainterPath path;
    path.moveTo(0.15, 0.55);
    path.lineTo(0.4, 0.8);
    path.lineTo(0.85, 0.25);
    return path;
}

QPainterPath Cross()
{
    QPainterPath path;
    path.moveTo(0.2, 0.2);
    path.lineTo(0.8, 0.8);
    path.moveTo(0.8, 0.2);
    path.lineTo(0.2, 0.8);
    return path;
}

// The title of the release notes names the product and its long version: rather than cut it, the header takes a
// smaller font for it. Other titles keep the page style's font.
void SetHeaderTitle(QLabel* header, const QString& title)
{
    // Dropping the earlier font-size override first lets a shorter title return to the style's
    // font.
    header->setStyleSheet(QString());
    header->setText(title);
    // The style sheet's font and margins must be applied before they are measured.
    header->ensurePolished();
    const int room = header->contentsRect().width() - 2 * header->margin();
    const int needed = QFontMetrics(header->font()).horizontalAdvance(title);
    // A room of 0 or less (not yet laid out) leaves the font as it is.
    if (needed <= room || room <= 0)
        return;
    const int size = QFontInfo(header->font()).pixelSize();
    // For a 20 px font, 300 px of room and a title needing 400 px, the size becomes 15 px; it
    // never goes below 10 px.
    header->setStyleSheet(QStringLiteral("font-size: %1px;").arg(std::max(10, size * room / needed)));
}

} // namespace

SwUpdateRow::SwUpdateRow(QWidget* parent, SwUpdateTexts texts) : Layout(parent), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("SwUpdateLayout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    SwUpdateIconCheckingPanel = new IconPanel(true, this);
    SwUpdateIconCheckingPanel->setObjectName(QStringLiteral("SwUpdateIconCheckingPanel"));
    SwUpdateIconCheckingPanel->setFixedSize(16, 16);
    SetStyleLookup(SwUpdateIconCheckingPanel, QStringLiteral("PathSoftwareUpdateCheckingStyle"));

    SwUpdateIconResultPanel = new IconPanel(false, this);
    SwUpdateIconResultPanel->setObjectName(QStringLiteral("SwUpdateIconResultPanel"));
    SwUpdateIconResultPanel->setFixedSize(24, 24);
    SetStyleLookup(SwUpdateIconResultPanel, QStringLiteral("PathSoftwareUpdateOkStyle"));
    // The result icon starts as the tick in the Ok style until ShowState sets it.
    SwUpdateIconResultPanel->SetGlyph(Tick());

    SwUpdateStateLabel = new QLabel(this);
    SwUpdateStateLabel->setObjectName(QStringLiteral("SwUpdateStateLabel"));
    SwUpdateStateLabel->setTextFormat(Qt::PlainText);
    SwUpdateStateLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SetFont(SwUpdateStateLabel, QStringLiteral("Arial"), 14);
    QFont italic = SwUpdateStateLabel->font();
    italic.setItalic(true);
    SwUpdateStateLabel->setFont(italic);

    SwUpdateNotesLabel = new QPushButton(this);
    SwUpdateNotesLabel->setObjectName(QStringLiteral("SwUpdateNotesLabel"));
    SetStyleLookup(SwUpdateNotesLabel, QStringLiteral("LabelUpdateHintLink"));
    SwUpdateNotesLabel->setFlat(true);
    SwUpdateNotesLabel->setAutoDefault(false);
    SwUpdateNotesLabel->setCursor(Qt::PointingHandCursor);
    QFont underlined = SwUpdateNotesLabel->font();
    underlined.setUnderline(true);
    SwUpdateNotesLabel->setFont(underlined);

    SwUpdateInstallButton = new QPushButton(this);
    SwUpdateInstallButton->setObjectName(QStringLiteral("SwUpdateInstallButton"));
    SetStyleLookup(SwUpdateInstallButton, QStringLiteral("ButtonStyle"));
    SwUpdateInstallButton->setAutoDefault(false);
    SwUpdateInstallButton->setFixedSize(105, 28);

    SwUpdateCheckButton = new QPushButton(this);
    SwUpdateCheckButton->setObjectName(QStringLiteral("SwUpdateCheckButton"));
    SetStyleLookup(SwUpdateCheckButton, QStringLiteral("ButtonStyle"));
    SwUpdateCheckButton->setText(QStringLiteral("Check"));
    // Built hidden, and ShowState hides it again on every call.
    SwUpdateCheckButton->hide();

    for (QWidget* control : {static_cast<QWidget*>(SwUpdateIconCheckingPanel),
                             static_cast<QWidget*>(SwUpdateIconResultPanel), static_cast<QWidget*>(SwUpdateStateLabel),
                             static_cast<QWidget*>(SwUpdateNotesLabel)})
        row->addWidget(control, 0, Qt::AlignVCenter);
    // With a spacing of 6, the spacer is 8, and 6 + 8 + 6 gives the 20 pixels.
    row->addSpacing(20 - 2 * row->spacing()); // Install stands 20 pixels after the link
    row->addWidget(SwUpdateInstallButton, 0, Qt::AlignVCenter);
    // The stretch keeps all controls packed to the left.
    row->addStretch(1);
    LoadTexts();
}

void SwUpdateRow::LoadTexts()
{
    SwUpdateNotesLabel->setText(NotesText());
    SwUpdateInstallButton->setText(UiText(kSwInfo, QStringLiteral("SwUpdateInstall"), QStringLiteral("Install")));
}

void SwUpdateRow::ShowState(const TUpdateEngine& engine, int32_t state)
{
    // Hidden when idle, but the controls below are still updated.
    setVisible(state != usIdle);
    // A check result of 2 is treated as a failed check, both in the texts and in the result icon.
    const bool failed = engine.CheckResult() == 2;
    const QString remoteError = UiText(kSwInfo, QStringLiteral("SwUpdateRemoteError"),
                                       QStringLiteral("An error occurred while connecting to the update server"));
    // A state matching none of the branches leaves the previous text in place.
    if (state == usProductDataError) {
        SwUpdateStateLabel->setText(engine.StateText());
    } else if (state == usNoInstaller) {
        SwUpdateStateLabel->setText(failed ? remoteError
                                           : UiText(kSwInfo, QStringLiteral("SwUpdateUpdated"), m_texts.upToDate));
    } else if (state == usChecking) {
        SwUpdateStateLabel->setText(UiText(kSwInfo, QStringLiteral("SwUpdateChecking"), QStringLiteral("Checking...")));
    } else if (state == usInstallerReady) {
        const QString version = engine.GetInstallerVersionText(1);
        const QString ready =
            failed ? UiFormat(kSwInfo, QStringLiteral("SwUpdateReadyInstallKo"),
                              QStringLiteral("A pre-downloaded version %s is ready to be installed"), version)
                   : UiFormat(kSwInfo, QStringLiteral("SwUpdateReadyInstallOk"),
                              QStringLiteral("Version %s is ready to be installed"), version);
        // After a failed check the remote error comes first, on its own line above the ready text.
        SwUpdateStateLabel->setText((failed ? remoteError + u'\n' : QString()) + ready);
    } else if (state >= usDownloading) {
        // Download progress is encoded above usDownloading; usDownloading + 42 reads
        // "Downloading... 42%", because "%%" prints a literal percent sign.
        SwUpdateStateLabel->setText(UiFormat(kSwInfo, QStringLiteral("SwUpdateDownloading"),
                                             QStringLiteral("Downloading... %u%%"), uint32_t(state - usDownloading)));
    }

    const bool busy = state == usChecking || state >= usDownloading;
    SwUpdateIconCheckingPanel->setVisible(busy);
    SwUpdateIconResultPanel->setVisible(!busy && state != usProductDataError);
    // isHidden tests only the panel's own flag, so this still works while the whole row is hidden
    // and isVisible would be false.
    if (!SwUpdateIconResultPanel->isHidden()) {
        SetStyleLookup(SwUpdateIconResultPanel, failed ? QStringLiteral("PathSoftwareUpdateKoStyle")
                                                       : QStringLiteral("PathSoftwareUpdateOkStyle"));
        SwUpdateIconResultPanel->SetGlyph(failed ? Cross() : Tick());
    }
    SwUpdateCheckButton->hide();
    SwUpdateStateLabel->show();
    SwUpdateStateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SwUpdateInstallButton->setVisible(state == usInstallerReady);
    // The link appears only when the engine names a release-notes file.
    SwUpdateNotesLabel->setVisible(state == usInstallerReady && !engine.GetReleaseNotesFile().isEmpty());
}

SwInfoTabs::SwInfoTabs(QWidget* page, SwUpdateRow& row, QWidget* notesLayout, TPageLinks links)
    : QObject(page), m_row(row), m_links(std::move(links))
{
    // Parented to the page and left stopped; TabControlChange starts it on the software tab.
    UpdateTimer = new QTimer(page);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(250);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(umTick); });

    SwUpdateNotesNonVGLayout = new QWidget(notesLayout);
    SwUpdateNotesNonVGLayout->setObjectName(QStringLiteral("SwUpdateNotesNonVGLayout"));
    // Fills notesLayout as it is at construction; SwUpdateNotesLabelClick refits it before each
    // load.
    SwUpdateNotesNonVGLayout->setGeometry(notesLayout->rect());
    auto* host = new QVBoxLayout(SwUpdateNotesNonVGLayout);
    host->setContentsMargins(0, 0, 0, 0);
    SwUpdateNotesWebBrowser = new QTextBrowser(SwUpdateNotesNonVGLayout);
    SwUpdateNotesWebBrowser->setObjectName(QStringLiteral("SwUpdateNotesWebBrowser"));
    // The notes come with the installer: shown, never followed anywhere.
    SwUpdateNotesWebBrowser->setOpenLinks(false);
    host->addWidget(SwUpdateNotesWebBrowser);
    // The font is applied again on every source change, because each load brings a new document.
    connect(SwUpdateNotesWebBrowser, &QTextBrowser::sourceChanged, this,
            [this] { SwUpdateNotesWebBrowserDocumentComplete(); });
}

SwInfoTabs::~SwInfoTabs() = default;

TUpdateEngine* SwInfoTabs::UpdateEngine()
{
    // An injected engine always takes precedence over the thread.
    if (m_engine)
        return m_engine;
    // While the updater returns null this is retried on every call; once made, the thread engine
    // is kept.
    if (!m_threadEngine && m_links.updater)
        if (TSoftwareUpdaterThread* thread = m_links.updater())
            m_threadEngine = std::make_unique<TUpdaterThreadEngine>(*thread);
    return m_threadEngine.get();
}

void SwInfoTabs::SelectTab(int index, bool noCheck)
{
    // TabControlChange reads this flag after the tab changes, so it must be set first.
    m_checkOnShow = !noCheck;
    m_links.tabControl->SetTabIndex(index);
    TabControlChange();
}

void SwInfoTabs::ShowTitle()
{
    SetHeaderTitle(m_links.headerTitle, m_links.tabControl->ItemText(m_links.tabControl->TabIndex()));
}

void SwInfoTabs::TabControlChange()
{
    ShowTitle();
    // Leaving the software tab stops polling.
    if (m_links.tabControl->TabIndex() != m_links.swInfoTab) {
        UpdateTimer->stop();
        return;
    }
    if (!UpdateTimer->isActive())
        UpdateTimer->start();
    if (m_checkOnShow)
        UpdateTimerTimer(umOpening);
}

void SwInfoTabs::UpdateTimerTimer(TUpdateMode mode)
{
    TUpdateEngine* engine = UpdateEngine();
    if (!engine)
        return;
    // The flag is cleared in any mode once an engine exists; while none exists, a requested check
    // stays pending.
    m_checkOnShow = false;
    if (mode == umOpening) {
        // The answer goes to the other programs only: this page shows it itself.
        engine->Request(uaUserCheck, 2);
        m_lastShownState = 0;
    }
    const int32_t state = engine->State();
    // Only umTick skips an unchanged state; umOpening and umRedraw always redraw.
    if (mode == umTick && state == m_lastShownState)
        return;
    m_lastShownState = state;
    m_row.ShowState(*engine, state);
}

void SwInfoTabs::SwUpdateNotesLabelClick()
{
    TUpdateEngine* engine = UpdateEngine();
    if (!engine)
        return;
    // The tab reads, for example, "Product 1.2.3 - What's new"; productName must be set.
    m_links.tabControl->SetItemText(
        m_links.notesTab,
        QStringLiteral("%1 %2 - %3").arg(m_links.productName(), engine->GetInstallerVersionText(0), NotesText()));
    // Refits the browser host to its parent's current size before loading.
    SwUpdateNotesNonVGLayout->setGeometry(SwUpdateNotesNonVGLayout->parentWidget()->rect());
    SwUpdateNotesWebBrowser->setSource(QUrl::fromLocalFile(engine->GetReleaseNotesFile()));
    // With noCheck false and the notes tab selected, TabControlChange returns before the flag is
    // consumed, so a check stays pending for the software tab's next activation through
    // TabControlChange.
    SelectTab(m_links.notesTab, false);
}

void SwInfoTabs::SwUpdateNotesWebBrowserDocumentComplete()
{
    // The rule html {font-family:"Verdana"}: the notes' own rules for their elements still win.
    QFont font = SwUpdateNotesWebBrowser->document()->defaultFont();
    font.setFamily(QStringLiteral("Verdana"));
    SwUpdateNotesWebBrowser->document()->setDefaultFont(font);
}

void SwInfoTabs::SwUpdateInstallButtonClick()
{
    TUpdateEngine* engine = UpdateEngine();
    if (!engine)
        return;
    const QString question = UiFormat(
        kSwInfo, QStringLiteral("SwUpdateInstallHint"),
        QStringLiteral("Program will be closed and %s %s will be installed. Would you like to continue?"),
        m_links.productName(), engine->GetInstallerVersionText(0));
    // A refused question leaves everything as it was.
    if (!m_links.confirmInstall(question))
        return;
    // The main window is closed only when the installer started.
    if (engine->RunInstaller(true))
        m_links.closeMainWindow();
}

bool SwInfoTabs::BackButtonClick()
{
    // On any tab other than the notes tab the page handles Back itself.
    if (m_links.tabControl->TabIndex() != m_links.notesTab)
        return false;
    // noCheck true clears any pending check, so returning from the notes triggers no new check.
    SelectTab(m_links.swInfoTab, true);
    return true;
}

} // namespace ui
