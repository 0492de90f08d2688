#pragma once

#include "shared/UiTextHandler.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Logout.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Acts on the next modal pop-up as soon as it is open; returns at once. The watch ends with owner.
inline void OnNextPopup(QObject* owner, std::function<void(QDialog&)> act)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!popup)
            return;
        timer->stop();
        timer->deleteLater();
        act(*popup);
    });
    timer->start();
}

// The text of a pop-up, and a press of one of its buttons by object name ("buttonOk").
inline QString PopupText(QDialog& popup) { return popup.findChild<QLabel*>(QStringLiteral("MessageText"))->text(); }
inline void PressPopupButton(QDialog& popup, const char* name)
{
    popup.findChild<QPushButton*>(QString::fromLatin1(name))->click();
}

// A temporary profile (home, machine and user values), a work folder with a system database holding the three
// built-in users (PINs 11111, 22222, 33333 with permissions 0x1F, 0x1E, 0x1C) and the main window with its pages.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpProfile();
        CreateContext();
    }

    // Home, machine values with the initial PINs, user values and an empty language folder.
    void SetUpProfile()
    {
        ASSERT_TRUE(m_dir.isValid());
        m_home = std::make_unique<testsupport::ScopedEnv>("HOME", m_dir.path().toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path("machine"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("user"));
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/TestCo"),
                          QStringLiteral("Tolvane"));
        machine.setValue(QStringLiteral("InitialPinAdministrator"), QStringLiteral("11111"));
        machine.setValue(QStringLiteral("InitialPinInstaller"), QStringLiteral("22222"));
        machine.setValue(QStringLiteral("InitialPinUser"), QStringLiteral("33333"));
        machine.sync();
        QDir().mkpath(path("lang"));
    }

    // The application context and the text handler over the language folder as it stands now.
    void CreateContext()
    {
        app = std::make_unique<global::TAppContext>();
        app->Config.companyName = QStringLiteral("TestCo");
        app->Config.registryKeyName = QStringLiteral("Tolvane");
        app->Config.productName = QStringLiteral("Tolvane");
        app->Config.dataFolderName = QStringLiteral("Tolvane");
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("tolvane"),
                                                   TUiTextHandler::TOptions{.requireLanguageName = true});
    }

    void TearDown() override
    {
        mainForm.reset();
        uiTexts.reset();
        app.reset();
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The main window and its pages, not shown (so no start-up runs).
    void CreateForms(const QStringList& arguments = {})
    {
        mainForm = std::make_unique<TMainForm>(*app, *uiTexts, arguments);
        menu = new TMenuForm(*mainForm);
        login = new TLoginForm(*mainForm);
        logout = new TLogoutForm(*mainForm);
        mainForm->SetForms(nullptr, menu, login, logout, nullptr);
    }

    // Shows the main window for page tests: its start-up runs (and fails, there being no resource library beside
    // the test), and is then forgotten, so no start-up error pop-up comes.
    void ShowMainWindow()
    {
        mainForm->show();
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        mainForm->startupError.clear();
    }

    // Opens a system database in the work folder, as the start-up would, with a disabled user of PIN 44444.
    void OpenDatabase()
    {
        app->Config.workDir = path("work");
        ASSERT_TRUE(QDir().mkpath(app->Config.workDir));
        QString error;
        ASSERT_TRUE(OpenSystemDatabase(*app, error)) << error.toStdString();
        auto disabled = std::make_unique<TUser>(QStringLiteral("DISABLED"), QStringLiteral("44444"), false, 0x1F, 0);
        ASSERT_EQ(app->Users.Insert(disabled, app->SystemDb), QString());
    }

    std::unique_ptr<global::TAppContext> app;
    std::unique_ptr<TUiTextHandler> uiTexts;
    std::unique_ptr<TMainForm> mainForm;
    TMenuForm* menu = nullptr;
    TLoginForm* login = nullptr;
    TLogoutForm* logout = nullptr;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::ScopedEnv> m_home;
};
