// Help as a user meets it: F1, the Help menu's pages and every dialog's Help button open the
// pages in a browser, and say where to read them when no browser can show them.
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "gui/analysis/analysis_hosts_activity.h"
#include "gui/analysis/analysis_traffic_flow.h"
#include "gui/base/user_prompts.h"
#include "tests/gui_window/shell_fixture.h"

namespace tw::test {

namespace {

class HelpTest : public ShellWindowTest {
 protected:
  // Opens a dialog with `open` and presses its Help button.
  void PressHelpIn(const std::function<void()>& open) {
    FPrompts.OnDialog = [](QDialog* dialog) {
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "&Help") button->click();
      return static_cast<int>(QDialog::Rejected);
    };
    open();
    FPrompts.OnDialog = nullptr;
  }
};

TEST_F(HelpTest, WithoutABrowserHelpSaysWhereThePagesAre) {
  FPrompts.BrowserFound = false;
  const QString manual = QString::fromLatin1(gui::kHelpManualUrl);
  struct TCase {
    const char* What;
    std::function<void()> Act;
    QString Address;
  };
  const TCase cases[] = {
      {"F1", [&] { QTest::keyClick(FWindow.get(), Qt::Key_F1); }, manual},
      {"Help, Contents", [&] { Trigger(Child(*FWindow, "acContents")); }, manual},
      {"Help, Homepage", [&] { Trigger(Child(*FWindow, "acHomepage")); },
       QString::fromLatin1(gui::kHomePageUrl)},
      {"Help, Contact us", [&] { Trigger(Child(*FWindow, "acContactUs")); },
       QString::fromLatin1(gui::kSupportUrl)},
      {"the Options dialog", [&] { PressHelpIn([&] { FShell->acOptionsExecute(); }); }, manual},
      {"the filter editor", [&] { PressHelpIn([&] { Trigger(Child(*FWindow, "acFilter")); }); },
       manual},
      {"the merge and split dialog",
       [&] { PressHelpIn([&] { Trigger(Child(*FWindow, "acMergeSplitCapture")); }); }, manual},
      {"the traffic flow window",
       [&] {
         gui::TAnalysisTrafficFlowForm window({});
         ASSERT_TRUE(window.acHelp->isVisible());
         window.acHelp->trigger();
       },
       manual},
      {"the host activity window",
       [&] {
         gui::TAnalysisHostsActivityForm window({});
         ASSERT_TRUE(window.acHelp->isVisible());
         window.acHelp->trigger();
       },
       manual},
  };
  for (const TCase& c : cases) {
    FPrompts.Messages.clear();
    FPrompts.Urls.clear();
    c.Act();
    EXPECT_EQ(FPrompts.Urls, QStringList{c.Address}) << c.What;
    ASSERT_EQ(FPrompts.Messages.size(), 1) << c.What;
    EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Information) << c.What;
    EXPECT_TRUE(
        FPrompts.LastText().startsWith("No web browser could be started to show " + c.Address))
        << c.What << ": " << FPrompts.LastText().toStdString();
    // The manual is also on this machine.
    EXPECT_EQ(FPrompts.LastText().contains("man tarnwick"), c.Address == manual) << c.What;
  }

  // With a browser the page opens and nothing else is said.
  FPrompts.BrowserFound = true;
  FPrompts.Messages.clear();
  FPrompts.Urls.clear();
  Trigger(Child(*FWindow, "acContents"));
  EXPECT_EQ(FPrompts.Urls, QStringList{manual});
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

// The desktop's handler (xdg-open) that finds no browser exits with an error, a moment later:
// that is a failure too. Fake handlers on the PATH stand in for the desktop's.
TEST(WebPages, AHandlerThatGivesUpIsAFailure) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QByteArray path = qgetenv("PATH");
  for (int code : {0, 3}) {
    QFile opener(bin.filePath("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write(QStringLiteral("#!/bin/sh\nexit %1\n").arg(code).toLatin1());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.path().toLocal8Bit());
    gui::TUserPrompts standard;
    bool failed = false;
    standard.OpenUrl(QUrl("https://example.org/"), [&] { failed = true; });
    // The handler runs on its own; its end is seen from the event loop.
    (void)QTest::qWaitFor([&] { return failed; }, code == 0 ? 500 : 5000);
    qputenv("PATH", path);
    EXPECT_EQ(failed, code != 0) << "xdg-open exiting with " << code;
  }
}

}  // namespace

}  // namespace tw::test
