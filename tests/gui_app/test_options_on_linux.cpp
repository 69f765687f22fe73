// The Options dialog on this system: the WAN monitor that does nothing here, the buffer folder
// that must exist, and the fixed-pitch fonts where the default family is not installed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>

#include "gui/app/options.h"
#include "gui/base/font_setting.h"
#include "tests/gui/gui_test_support.h"

namespace tw::gui {
namespace {

// Letters of one width, as the font is matched on this machine (fontconfig's own flag misses
// some monospaced families).
bool LettersOfOneWidth(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance("MMMMMMMMMM");
  for (const char* text : {"iiiiiiiiii", "llllllllll", "..........", "WWWWWWWWWW"})
    if (std::abs(metrics.horizontalAdvance(text) - width) > 0.5) return false;
  return width > 0;
}

TEST(OptionsOnLinux, TheWanMonitorIsOfferedDisabledAndItsValuePassesThrough) {
  for (bool installWan : {false, true}) {
    TSettings s;
    s.InstallWAN = installWan;
    TOptionsForm form(s, true, TOptionsForm::pgGeneral);
    EXPECT_FALSE(form.cbInstallWAN->isEnabled());
    EXPECT_TRUE(
        form.cbInstallWAN->toolTip().startsWith("This option has no effect on this system"));
    EXPECT_EQ(form.cbInstallWAN->isChecked(), installWan);
    form.accept();
    EXPECT_EQ(form.Values().InstallWAN, installWan);
  }
}

TEST(OptionsOnLinux, SavingTheBufferNeedsAFolderThatExists) {
  test::TScriptedPrompts prompts;
  QTemporaryDir folder;
  struct TCase {
    QString Folder;
    QString Message;  // empty: accepted
  };
  const TCase cases[] = {
      {"", "Choose the folder to save the buffer to"},
      {"   ", "Choose the folder to save the buffer to"},
      {folder.filePath("gone"), "The folder " + folder.filePath("gone") + " does not exist"},
      {folder.path(), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    prompts.Messages.clear();
    TOptionsForm form(TSettings{}, true, TOptionsForm::pgReport);
    form.rbSaveToFile->setChecked(true);
    form.edFolderSaveBuffer->setText(c.Folder);
    form.Buttons->button(QDialogButtonBox::Ok)->click();
    if (c.Message.isEmpty()) {
      EXPECT_TRUE(prompts.Messages.isEmpty());
      EXPECT_EQ(form.result(), QDialog::Accepted);
      EXPECT_EQ(form.Values().MemOverflowAction, moSaveToFile);
      continue;
    }
    ASSERT_EQ(prompts.Messages.size(), 1);
    EXPECT_EQ(prompts.LastText(), c.Message);
    EXPECT_EQ(prompts.Messages.last().Icon, QMessageBox::Warning);
    // The dialog stays, on the page with the folder, and nothing was taken over.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.Pages->currentIndex(), TOptionsForm::pgGeneral);
    EXPECT_EQ(form.Values().MemOverflowAction, moStopCapture);
  }
  // Other policies do not care about the folder.
  TOptionsForm form(TSettings{}, true, TOptionsForm::pgGeneral);
  form.rbResetBuffer->setChecked(true);
  form.Buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(prompts.Messages.isEmpty());
}

TEST(OptionsOnLinux, FontsThatAreNotInstalledBecomeTheSystemsFixedPitchFont) {
  // Whatever fonts this machine has: the stand-in is fixed-pitch as matched, in the size asked
  // for, and bold wherever some fixed-pitch family has a bold face (a system monospace font with
  // a regular face only must not give way to a proportional font).
  bool boldFixedFace = false;
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(family))
      for (const QString& style : QFontDatabase::styles(family))
        boldFixedFace = boldFixedFace || QFontDatabase::bold(family, style);
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  for (const char* name : {"Courier New", "No Such Family 20"}) {
    SCOPED_TRACE(name);
    if (QFontDatabase::hasFamily(name)) continue;  // installed here: it is used as it is
    for (uint8_t style : {uint8_t(0), uint8_t(fsBold), uint8_t(fsBold | fsItalic)}) {
      SCOPED_TRACE(style);
      QFont font = FontFromSetting({name, style, 1, 9});
      EXPECT_TRUE(LettersOfOneWidth(font)) << QFontInfo(font).family().toStdString();
      EXPECT_EQ(font.pointSize(), 9);
      if (style == 0) {
        EXPECT_EQ(font.family(), fixed);
      }
      if (style & fsBold && boldFixedFace) {
        EXPECT_TRUE(font.bold());
      }
    }
  }
  // A family that matches a proportional font is passed over for the next one.
  QString proportional;
  for (const QString& family : QFontDatabase::families())
    if (!QFontDatabase::isFixedPitch(family) && !LettersOfOneWidth(QFont(family))) {
      proportional = family;
      break;
    }
  if (!proportional.isEmpty()) {
    QFont wanted;
    wanted.setPointSize(11);
    wanted.setBold(true);
    QFont font = FixedPitchFont(wanted, {proportional, fixed});
    EXPECT_TRUE(LettersOfOneWidth(font));
    EXPECT_NE(QFontInfo(font).family(), proportional);
    EXPECT_EQ(font.pointSize(), 11);
    // Nothing fixed-pitch among the candidates: the system's fixed-pitch font all the same.
    EXPECT_TRUE(LettersOfOneWidth(FixedPitchFont(wanted, {proportional})));
  }
  // An installed family is kept, fixed-pitch or not.
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) continue;
    EXPECT_EQ(FontFromSetting({family.toStdString(), 0, 1, 10}).family(), family);
    break;
  }
  // The samples of the dialog show the stand-in and name it.
  TOptionsForm form(TSettings{}, true, TOptionsForm::pgTcpReconstruction);
  EXPECT_TRUE(LettersOfOneWidth(form.btnHexFontSample->font()));
  EXPECT_TRUE(form.btnHexFontSample->toolTip().startsWith(form.btnHexFontSample->font().family()));
}

}  // namespace
}  // namespace tw::gui
