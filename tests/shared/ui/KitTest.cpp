// The page kit's modal form, message pop-up and file dialogs.
#include "shared/ui/Application.h"
#include "shared/ui/FileChooser.h"
#include "shared/ui/MessagePopup.h"
#include "shared/ui/ModalForm.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PageHost.h"
#include "shared/ui/PanelHost.h"
#include "shared/UiText.h"
#include "tests/shared/ui/TestPageHost.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/PageChecks.h"
#include "tests/support/PageDriving.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using Host = testsupport::TestPageHost;

// A modal form whose close button aborts while it works and confirms otherwise, as the firmware page's does.
class TestForm : public ui::ModalForm {
public:
    explicit TestForm(ui::PageHost& host)
        : ui::ModalForm(host, QStringLiteral("TestForm"), QSize(400, 300), QStringLiteral("RootHudWindowStyle"))
    {
        OkButton = ui::MakeButton(Background, QStringLiteral("OkButton"), QString(), {300, 250, 80, 28});
        connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(ui::mrOk); });
    }
    void LoadTexts() override
    {
        Caption->setText(UiText(QStringLiteral("Test"), QStringLiteral("Title"), QStringLiteral("Test title")));
        OkButton->setText(UiText(QStringLiteral("Test"), QStringLiteral("OkButton"), QStringLiteral("OK")));
        ++texts;
    }
    void CloseButtonClick() override
    {
        ++closes;
        if (!working)
            ui::ModalForm::CloseButtonClick();
    }
    QPushButton* OkButton = nullptr;
    bool working = false;
    int closes = 0;
    int texts = 0;
};

// Runs act once the form is up, then whatever it left open is closed with OK after it.
int RunModal(TestForm& form, const std::function<void()>& act)
{
    QTimer::singleShot(0, &form, [&] {
        act();
        if (form.isVisible())
            form.OkButton->click();
    });
    return form.ShowModal();
}

void Press(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST(ModalForm, CloseButtonEscapeAndTheWindowsCloseAllRunCloseButtonClick)
{
    Host host;
    auto* form = ui::CreateForm<TestForm>(host);
    EXPECT_EQ(form->texts, 1) << "its texts from creation";
    EXPECT_EQ(form->Caption->text(), QStringLiteral("Test title"));
    EXPECT_EQ(form->Caption->objectName(), QStringLiteral("caption"));
    EXPECT_EQ(form->CloseButton->objectName(), QStringLiteral("closebutton"));

    struct Case {
        const char* what;
        std::function<void(TestForm&)> act;
        bool working;
        int result;
    };
    const Case cases[] = {
        {"close button", [](TestForm& f) { f.CloseButton->click(); }, false, ui::mrCancel},
        {"Escape", [](TestForm& f) { Press(&f, Qt::Key_Escape); }, false, ui::mrCancel},
        {"window closed", [](TestForm& f) { f.close(); }, false, ui::mrCancel},
        {"OK", [](TestForm& f) { f.OkButton->click(); }, false, ui::mrOk},
        {"Escape while working keeps it open", [](TestForm& f) { Press(&f, Qt::Key_Escape); }, true, ui::mrOk},
        {"close while working keeps it open", [](TestForm& f) { f.close(); }, true, ui::mrOk},
    };
    for (const Case& c : cases) {
        form->working = c.working;
        form->closes = 0;
        const int result = RunModal(*form, [&] { c.act(*form); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(form->ModalResult(), c.result) << c.what;
        EXPECT_EQ(form->closes, c.result == ui::mrOk && !c.working ? 0 : 1) << c.what;
    }
    ui::SendToAllForms(ui::kTextsChangedMessage);
    EXPECT_EQ(form->texts, 2);
}

TEST(ModalForm, OpensCentredOnTheMainWindow)
{
    Host host;
    host.move(100, 50);
    host.show();
    auto* form = ui::CreateForm<TestForm>(host);
    QPoint at;
    RunModal(*form, [&] { at = form->geometry().center(); });
    const QPoint off = at - host.geometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << off.x() << ", " << off.y();
}

// A program's page style (its resource 400) on the whole application while it lives.
class PageStyle {
public:
    explicit PageStyle(const char* program)
    {
        QFile file(qEnvironmentVariable("SUITE_SOURCE_DIR")
                   + QStringLiteral("/resources/%1/data/400").arg(QLatin1String(program)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << program;
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    }
    ~PageStyle() { qApp->setStyleSheet(QString()); }
    PageStyle(const PageStyle&) = delete;
    PageStyle& operator=(const PageStyle&) = delete;
};

// Where a label's text may stand within its window.
QRect TextArea(const QLabel* label)
{
    return label->contentsRect().translated(label->mapTo(label->window(), QPoint()));
}

TEST(MessagePopup, TitleAndMessageStandClearOfTheIconUnderEachPageStyle)
{
    Host host;
    for (const char* program : {"tolvane", "dravik"}) {
        const PageStyle style(program);
        for (int kind : {ui::mtWarning, ui::mtError, ui::mtInformation, ui::mtConfirmation}) {
            QRect icon, title, message;
            OnNextPopup(&host, [&](QDialog& popup) {
                icon = popup.findChild<QWidget*>(QStringLiteral("MessageIcon"))->geometry();
                title = TextArea(popup.findChild<QLabel*>(QStringLiteral("MessageTitle")));
                message = TextArea(popup.findChild<QLabel*>(QStringLiteral("MessageText")));
                PressPopupButton(popup, "buttonOk");
            });
            ui::RunMessagePopup(&host, nullptr, kind, ui::mbOK, QStringLiteral("Product"),
                                QStringLiteral("An error occured saving device configuration.\nThe disk is full."));
            SCOPED_TRACE(std::string(program) + " kind " + std::to_string(kind));
            EXPECT_EQ(icon, QRect(30, 10, 64, 64));
            for (const QRect& text : {title, message}) {
                EXPECT_EQ(text.left(), 104);
                EXPECT_EQ(text.right(), 500 - 30 - 1);
            }
        }
    }
}

// A message with a word wider than the pop-up (a long path) wraps within it, every character shown in order; one
// taller than the screen keeps the lines the screen holds, the last one cut, and shows whole in its hint.
TEST(MessagePopup, ALongPathWrapsWithinThePopupAndATextTallerThanTheScreenIsCut)
{
    Host host;
    const PageStyle style("dravik");
    const QString path = QStringLiteral("/home/site/") + QString(600, u'x') + QStringLiteral("/project.xml");
    const QString tall = QStringLiteral("/home/site/") + QString(60000, u'y') + QStringLiteral(".xml");
    for (const QString& folder : {path, tall}) {
        const QString text = QStringLiteral("Do you want to save project to\n%1?").arg(folder);
        const bool cut = folder == tall;
        SCOPED_TRACE(cut ? "taller than the screen" : "a long path");
        QString drawn, hint;
        QRect area, window;
        int outside = 0;
        OnNextPopup(&host, [&](QDialog& popup) {
            auto* message = popup.findChild<QLabel*>(QStringLiteral("MessageText"));
            area = message->contentsRect();
            window = popup.geometry();
            hint = message->toolTip();
            for (const testsupport::DrawnText& piece : testsupport::DrawnTexts(
                     *message, [&](QPainter& painter) { message->render(&painter); })) {
                drawn += piece.text;
                if (piece.baseline.x() < area.left() - 1 || piece.baseline.x() + piece.width > area.right() + 2)
                    ++outside;
            }
            PressPopupButton(popup, "buttonNo");
        });
        EXPECT_EQ(ui::RunMessagePopup(&host, nullptr, ui::mtConfirmation, ui::mbYes | ui::mbNo,
                                      QStringLiteral("Product"), text),
                  ui::mrNo);
        EXPECT_EQ(outside, 0) << "pieces of the message drawn past its edges";
        EXPECT_EQ(window.width(), 500);
        EXPECT_LE(window.height(), host.screen()->availableGeometry().height());
        const QString shown = drawn.remove(u'\n').remove(u' ');
        const QString whole = QString(text).remove(u'\n').remove(u' ');
        if (cut) {
            ASSERT_TRUE(shown.endsWith(u'\u2026'));
            EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
            EXPECT_EQ(hint.remove(u'\n').remove(u' '), whole);
        } else {
            EXPECT_EQ(shown, whole);
            EXPECT_EQ(hint, QString());
        }
    }
}

// Under each page style a check box's and a radio button's indicator tell apart at a glance checked from unchecked,
// disabled from enabled (a disabled one still showing whether it is checked) and focused from not.
TEST(PageStyle, IndicatorsShowEachStatePlainly)
{
    struct State {
        bool checked, enabled, focused;
    };
    struct Pair {
        const char* what;
        State one, other;
    };
    const Pair pairs[] = {
        {"checked", {true, true, false}, {false, true, false}},
        {"checked while disabled", {true, false, false}, {false, false, false}},
        {"disabled", {false, false, false}, {false, true, false}},
        {"disabled while checked", {true, false, false}, {true, true, false}},
        {"focused", {false, true, true}, {false, true, false}},
        {"focused while checked", {true, true, true}, {true, true, false}},
    };
    for (const char* program : {"tolvane", "dravik"}) {
        const PageStyle style(program);
        QWidget window;
        window.resize(200, 90);
        auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
        elsewhere->setGeometry(10, 50, 100, 30);
        auto* check = new QCheckBox(QStringLiteral("Check"), &window);
        auto* radio = new QRadioButton(QStringLiteral("Radio"), &window);
        radio->setAutoExclusive(false);
        const QList<QAbstractButton*> buttons{check, radio};
        for (QAbstractButton* button : buttons) {
            button->setGeometry(10, 10, 150, 30);
            button->hide();
        }
        window.show();
        QApplication::setActiveWindow(&window);
        for (QAbstractButton* button : buttons) {
            button->show();
            const auto colourIn = [&](const State& state) {
                button->setChecked(state.checked);
                button->setEnabled(state.enabled);
                (state.focused ? static_cast<QWidget*>(button) : elsewhere)->setFocus();
                EXPECT_EQ(button->hasFocus(), state.focused);
                return IndicatorColour(window.grab().toImage(), window, *button);
            };
            for (const Pair& pair : pairs)
                EXPECT_GE(ColourDistance(colourIn(pair.one), colourIn(pair.other)), kPlainlyApart)
                    << program << ' ' << button->metaObject()->className() << ' ' << pair.what;
            button->hide();
        }
    }
}

// The lightness (0..255) of a colour as the eye weighs it.
int Lightness(QRgb colour) { return (qRed(colour) * 299 + qGreen(colour) * 587 + qBlue(colour) * 114) / 1000; }

// The pop-up's icon of each kind under each program's page style carries a sign of its own that stands out of the
// disc: the kinds are told apart without their colours. The sign is what differs from the disc's own colour inside
// it; the unknown kind keeps a bare place.
TEST(MessagePopup, EachKindsIconCarriesItsSignUnderEachPageStyle)
{
    Host host;
    const auto iconOf = [&host](int kind) {
        QImage picture;
        OnNextPopup(&host, [&](QDialog& popup) {
            picture = popup.findChild<QWidget*>(QStringLiteral("MessageIcon"))->grab().toImage();
            PressPopupButton(popup, "buttonOk");
        });
        ui::RunMessagePopup(&host, nullptr, kind, ui::mbOK, QStringLiteral("Product"), QStringLiteral("Text"));
        return picture.convertToFormat(QImage::Format_RGB32);
    };
    // The sign's pixels in a 16 x 16 grid of the disc's inner square, and its contrast to the disc.
    struct Sign {
        QString cells;
        int contrast = 0;
    };
    const auto signOf = [](const QImage& icon) {
        std::map<QRgb, int> counts;
        const QRect inner = QRect(QPoint(), icon.size()).adjusted(12, 12, -12, -12);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                ++counts[icon.pixel(x, y)];
        const QRgb disc =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        Sign sign;
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < 16; ++column) {
                const QRgb pixel = icon.pixel(inner.left() + column * inner.width() / 16 + inner.width() / 32,
                                              inner.top() + row * inner.height() / 16 + inner.height() / 32);
                const int contrast = std::abs(Lightness(pixel) - Lightness(disc));
                sign.contrast = std::max(sign.contrast, contrast);
                sign.cells += contrast > 40 ? u'#' : u'.';
            }
        }
        return sign;
    };
    for (const char* program : {"tolvane", "dravik", "pelorn"}) {
        const PageStyle style(program);
        std::map<QString, int> kindOfSign;
        for (int kind : {ui::mtWarning, ui::mtError, ui::mtInformation, ui::mtConfirmation}) {
            SCOPED_TRACE(std::string(program) + " kind " + std::to_string(kind));
            const Sign sign = signOf(iconOf(kind));
            EXPECT_TRUE(sign.cells.contains(u'#')) << "no sign";
            EXPECT_GE(sign.contrast, 120) << "a sign hard to read on its disc";
            const auto [other, added] = kindOfSign.emplace(sign.cells, kind);
            EXPECT_TRUE(added) << "the same sign as kind " << other->second;
        }
        EXPECT_FALSE(signOf(iconOf(9)).cells.contains(u'#')) << program << ": a sign on the unknown kind";
    }
}

// How far the text of a label stands out of its background in a picture of its window: the most frequent colour
// of its place is the background, the farthest one in lightness its text.
int TextContrast(const QImage& picture, const QLabel* label)
{
    const QRect area = TextArea(label) & picture.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    if (counts.empty())
        return 0;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int contrast = 0;
    for (const auto& [colour, count] : counts)
        contrast = std::max(contrast, std::abs(Lightness(colour) - Lightness(background)));
    return contrast;
}

// Under each page style an edit box that its page has disabled is greyed, text and field, so that it is told apart
// from an enabled one at a glance; its value stays readable. Each kind of box is drawn with every look the pages
// give it.
TEST(PageStyle, DisabledEditBoxesAreGreyedAndStayReadable)
{
    struct Kind {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        QStringList looks;
    };
    const auto combo = [](bool dropDown) {
        return [dropDown](QWidget* parent) -> QWidget* {
            auto* box = new ui::StringComboBox(parent);
            box->AddItem(QStringLiteral("Input 1"));
            box->SetItemIndex(0);
            if (dropDown)
                box->SetDropDown(QStringLiteral("ComboListboxStyle"), 26);
            return box;
        };
    };
    const QString none;
    const Kind kinds[] = {
        {"combo box", combo(false), {none, QStringLiteral("ComboBoxStyle")}},
        {"combo box with a list below", combo(true), {QStringLiteral("ComboBoxStyle")}},
        {"plain combo box",
         [](QWidget* parent) -> QWidget* {
             auto* box = new QComboBox(parent);
             box->addItem(QStringLiteral("English"));
             return box;
         },
         {none, QStringLiteral("ComboBoxStyle")}},
        {"spin box",
         [](QWidget* parent) -> QWidget* {
             auto* box = new ui::SpinBox(parent);
             box->setRange(1, 247);
             box->SetValue(12);
             return box;
         },
         {none, QStringLiteral("SpinBoxStyle"), QStringLiteral("SpinBoxTableStyle")}},
        {"real spin box",
         [](QWidget* parent) -> QWidget* {
             auto* box = new ui::RealSpinBox(parent);
             box->SetRange(0, 100);
             box->SetValue(12.5);
             return box;
         },
         {none}},
        {"text box",
         [](QWidget* parent) -> QWidget* {
             auto* box = new ui::TextBox(parent);
             box->setText(QStringLiteral("Hall"));
             return box;
         },
         {none, QStringLiteral("TextBoxStyle")}},
        {"plain text box", [](QWidget* parent) -> QWidget* { return new QLineEdit(QStringLiteral("Hall"), parent); },
         {none}},
        {"date box",
         [](QWidget* parent) -> QWidget* {
             auto* box = new ui::CalendarBox(parent);
             box->setDate(QDate(2024, 3, 1));
             return box;
         },
         {none}},
    };
    for (const char* program : {"tolvane", "dravik"}) {
        const PageStyle style(program);
        for (const Kind& kind : kinds) {
            for (const QString& look : kind.looks) {
                SCOPED_TRACE(std::string(program) + ", " + kind.what + " \"" + look.toStdString() + '"');
                QFrame scene;
                ui::SetStyleLookup(&scene, QStringLiteral("RootDefaultStyle"));
                scene.resize(420, 50);
                QWidget* enabled = kind.make(&scene);
                QWidget* disabled = kind.make(&scene);
                for (QWidget* box : {enabled, disabled}) {
                    if (!look.isEmpty())
                        ui::SetStyleLookup(box, look);
                    ui::SetFont(box, QStringLiteral("Arial"), 16);
                }
                enabled->setGeometry(10, 8, 190, 34);
                disabled->setGeometry(220, 8, 190, 34);
                disabled->setEnabled(false);
                scene.show();
                const QImage picture = scene.grab().toImage();
                const BoxFace on = EditBoxFace(picture, scene, *enabled);
                const BoxFace off = EditBoxFace(picture, scene, *disabled);
                EXPECT_GE(ColourDistance(on.text, off.text), kPlainlyApart) << "text";
                EXPECT_GE(ColourDistance(on.background, off.background), kNoticeablyApart) << "field";
                EXPECT_GE(std::abs(Lightness(off.text.rgb()) - Lightness(off.background.rgb())), 60)
                    << "a disabled value hard to read";
            }
        }
    }
}

// Under the pages' style, whose labels are light for dark scenes, the folder dialog's labels stay readable on its
// own background; and Choose right after a typed path takes that folder: no completion list is left open to take
// the click for itself.
TEST(FolderDialog, ReadableLabelsAndChooseTakesATypedPath)
{
    Host host;
    const PageStyle style("tolvane");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("monthly data")));
    const QString typed = dir.filePath(QStringLiteral("monthly data"));

    std::map<QString, int> contrasts;
    QWidget* popupAfterTyping = nullptr;
    bool completions = false;
    OnNextPopup(&host, [&](QDialog& dialog) {
        const QImage picture = dialog.grab().toImage();
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                contrasts[label->text()] = TextContrast(picture, label);

        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The user types into the dialog's name box, which has the focus of the active window.
        QApplication::setActiveWindow(&dialog);
        name->setFocus();
        ASSERT_TRUE(name->hasFocus());
        Type(name, typed.chopped(1));
        // The folder's listing comes from a thread: once it offers the typed folder, the last key would open the list.
        const QDeadlineTimer deadline(5000);
        while (!(completions = name->completer()->completionCount() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Type(name, typed.right(1));
        popupAfterTyping = QApplication::activePopupWidget();
        if (popupAfterTyping)
            popupAfterTyping->hide();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        if (dialog.isVisible())
            dialog.reject();
    });
    QString folder;
    const bool chosen = ui::TDialogFolderChooser().ChooseFolder(&host, QStringLiteral("Folder"), dir.path(), folder);

    EXPECT_FALSE(contrasts.empty());
    for (const auto& [text, contrast] : contrasts)
        EXPECT_GE(contrast, 100) << text.toStdString();
    EXPECT_TRUE(completions) << "the folder's listing never offered the typed folder";
    EXPECT_EQ(popupAfterTyping, nullptr) << "a completion list took the click";
    EXPECT_TRUE(chosen);
    EXPECT_EQ(folder, QDir::toNativeSeparators(typed));
}

// How wide a tree view's column needs to be to show all it holds.
struct ContentsWidth : QTreeView {
    static int Of(const QTreeView* view, int column) { return (view->*(&ContentsWidth::sizeHintForColumn))(column); }
};

// The folder dialog's columns fit within it under each page style: each as wide as what it shows (a date is not
// cut short), together within the view (none is cut at its right edge).
TEST(FolderDialog, ColumnsShowTheirWholeContentsWithinTheDialog)
{
    Host host;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("monthly data")));
    for (const char* program : {"tolvane", "dravik"}) {
        const PageStyle style(program);
        std::map<int, std::pair<int, int>> widths; // column: its width, the width of its contents
        int sectionsEnd = 0;
        int viewportWidth = 0;
        OnNextPopup(&host, [&](QDialog& dialog) {
            auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(view, nullptr);
            // The folder's listing comes from a thread.
            const QDeadlineTimer deadline(5000);
            while (view->model()->rowCount(view->rootIndex()) == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::processEvents();
            QHeaderView* header = view->header();
            ASSERT_FALSE(header->isSectionHidden(3)) << "the date column";
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                widths[i] = {header->sectionSize(i), ContentsWidth::Of(view, i)};
                sectionsEnd = std::max(sectionsEnd, header->sectionViewportPosition(i) + header->sectionSize(i));
            }
            viewportWidth = view->viewport()->width();
            dialog.reject();
        });
        QString folder;
        ui::TDialogFolderChooser().ChooseFolder(&host, QStringLiteral("Folder"), dir.path(), folder);
        ASSERT_FALSE(widths.empty()) << program;
        for (const auto& [column, width] : widths)
            EXPECT_GE(width.first, width.second) << program << " column " << column;
        EXPECT_LE(sectionsEnd, viewportWidth) << program;
    }
}

// A first dialog starts in the Documents folder, which a fresh profile may not have: the dialog opens in the
// nearest folder that exists and proposes only the name it was given, never the missing folder's name.
TEST(FileDialog, AMissingStartFolderIsNotProposedAsTheFileName)
{
    Host host;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    qputenv("HOME", oldHome);
    ASSERT_EQ(documents, QDir(home.path()).filePath(QStringLiteral("Documents")));
    ASSERT_FALSE(QFileInfo::exists(documents));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Projects")));
    const QString projects = QDir(home.path()).filePath(QStringLiteral("Projects"));

    struct Case {
        const char* what;
        ui::TFileDialog::Kind kind;
        QString initialDir;
        QString fileName;
        QString shownDir;
        QString shownName;
    };
    const Case cases[] = {
        {"open, missing folder", ui::TFileDialog::Kind::Open, documents, QString(), home.path(), QString()},
        {"save, missing folder", ui::TFileDialog::Kind::Save, documents, QString(), home.path(), QString()},
        {"save, missing folder two deep", ui::TFileDialog::Kind::Save,
         documents + QStringLiteral("/Projects"), QString(), home.path(), QString()},
        {"save, missing folder and a name", ui::TFileDialog::Kind::Save, documents, QStringLiteral("plant.xml"),
         home.path(), QStringLiteral("plant.xml")},
        {"open, existing folder", ui::TFileDialog::Kind::Open, projects, QString(), projects, QString()},
        {"save, existing folder and a name", ui::TFileDialog::Kind::Save, projects, QStringLiteral("plant.xml"),
         projects, QStringLiteral("plant.xml")},
    };
    for (const Case& c : cases) {
        QString shownDir, shownName;
        OnNextPopup(&host, [&](QDialog& popup) {
            auto& dialog = static_cast<QFileDialog&>(popup);
            shownDir = dialog.directory().absolutePath();
            if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                shownName = name->text();
            dialog.reject();
        });
        ui::TFileDialog dialog;
        dialog.kind = c.kind;
        dialog.InitialDir = c.initialDir;
        dialog.FileName = c.fileName;
        EXPECT_FALSE(ui::TDialogFileChooser().Execute(&host, dialog)) << c.what;
        EXPECT_EQ(shownDir.toStdString(), c.shownDir.toStdString()) << c.what;
        EXPECT_EQ(shownName.toStdString(), c.shownName.toStdString()) << c.what;
    }
}

TEST(FileDialogFilters, EachEntryWithItsPatternsInEitherCase)
{
    EXPECT_EQ(ui::NameFilters(QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*")),
              (QStringList{QStringLiteral("XML files (*.xml) (*.XML *.xml)"), QStringLiteral("Any file (*.*) (*.*)")}));
    EXPECT_EQ(ui::NameFilters(QStringLiteral("Packages|*.fwz;*.ZIP|dangling")),
              QStringList{QStringLiteral("Packages (*.fwz *.FWZ *.ZIP *.zip)")});
    EXPECT_EQ(ui::NameFilters(QString()), QStringList());
}

// A form that lends its "MainLayout" and notes every device message it receives (0 for none).
class LendingForm : public QWidget {
public:
    explicit LendingForm(const char* name, bool withLayout = true)
    {
        setObjectName(QString::fromLatin1(name));
        inner = new QWidget(this);
        if (withLayout) {
            layout = new QWidget(inner);
            layout->setObjectName(QStringLiteral("MainLayout"));
            layout->move(3, 4);
        }
    }
    bool event(QEvent* e) override
    {
        if (e->type() == kMessage) {
            auto* m = static_cast<ui::TAppMessage*>(e);
            log->append(QStringLiteral("%1:%2").arg(objectName()).arg(m->wParam));
            m->result = m->wParam != 0 ? 1 : 0;
            return true;
        }
        return QWidget::event(e);
    }
    static constexpr QEvent::Type kMessage = QEvent::Type(ui::WM_APP + 3);
    QWidget* inner = nullptr;
    QWidget* layout = nullptr;
    QStringList* log = nullptr;
};

TEST(PanelHost, LendsOneLayoutAtATimeAndGivesItBackWhereItWas)
{
    QStringList log;
    QWidget page;
    auto* area = new QWidget(&page);
    LendingForm first("First"), second("Second"), bare("Bare", false);
    for (LendingForm* f : {&first, &second, &bare})
        f->log = &log;
    ui::PanelHost host(area, LendingForm::kMessage);

    EXPECT_EQ(host.Show(&first, 11), 1);
    EXPECT_EQ(first.layout->parentWidget(), area);
    EXPECT_EQ(first.layout->pos(), QPoint(0, 0));
    EXPECT_EQ(host.Panel(), first.layout);
    EXPECT_EQ(host.FormerParent(), first.inner);

    // The same form again: not moved, only told the new object.
    EXPECT_EQ(host.Show(&first, 12), 1);
    EXPECT_EQ(host.FormerParent(), first.inner);

    // Another form: the first hears 0 and has its layout back before the second's moves in.
    host.Show(&second, 13);
    EXPECT_EQ(first.layout->parentWidget(), first.inner);
    EXPECT_EQ(first.layout->pos(), QPoint(3, 4));
    EXPECT_EQ(second.layout->parentWidget(), area);

    // A form without a layout, and no form at all: what was lent goes back, nothing comes in.
    EXPECT_EQ(host.Show(&bare, 14), 0);
    EXPECT_EQ(second.layout->parentWidget(), second.inner);
    EXPECT_EQ(host.Panel(), nullptr);
    EXPECT_EQ(host.Show(nullptr, 15), 0);

    host.Show(&second, 16);
    host.Release();
    host.Release();
    EXPECT_EQ(second.layout->parentWidget(), second.inner);
    EXPECT_EQ(host.Form(), nullptr);
    EXPECT_EQ(log.join(u' '), QStringLiteral("First:11 First:12 First:0 Second:13 Second:0 Second:16 Second:0"));
}

} // namespace

// The program's title heads its exception box and no window title: the platforms end every window title with
// Qt's display name when one is set.
TEST(ApplicationTitleTest, HeadsTheExceptionBoxAndStaysOutOfWindowTitles)
{
    const QString displayName = QGuiApplication::applicationDisplayName();
    TApplication::SetTitle(QStringLiteral("Tevra configurator"));
    const auto reset = qScopeGuard([] { TApplication::SetTitle(QString()); });
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName);

    QString title;
    QString text;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    poll.start();
    TApplication::ShowException(QStringLiteral("Out of range"));
    EXPECT_EQ(title, QStringLiteral("Tevra configurator"));
    EXPECT_EQ(text, QStringLiteral("Out of range"));
}
