// The Options dialog: controls loaded from the settings, their rules, and OK / Cancel.
#include <gtest/gtest.h>

#include "tests/gui/gui_test_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "gui/app/options.h"
#include "gui/widgets/color_box.h"

namespace tw::gui {
namespace {

// The slider keeps whole thousands of packets, rounding down, so 12345 becomes 12000. The
// megabytes in the label grow in step with the count: twelve times 1000's 1.44 MB gives 17.33 MB.
TEST(Options, MemorySliderRoundsDownAndLabelsTheSize) {
  TOptionsForm form(TSettings{}, true, TOptionsForm::pgGeneral);
  EXPECT_EQ(form.windowTitle(), "Tarnwick Options");
  EXPECT_EQ(form.tbMemory->value(), 1000);
  EXPECT_EQ(form.lblMemory->text(), "Memory buffer (1000 pkts, 1.44 MB)");
  form.tbMemory->setValue(12345);
  EXPECT_EQ(form.tbMemory->value(), 12000);
  EXPECT_EQ(form.lblMemory->text(), "Memory buffer (12000 pkts, 17.33 MB)");
  form.tbMemory->setValue(600000);
  EXPECT_EQ(form.lblMemory->text(), "Memory buffer (600000 pkts, 866.32 MB)");
  form.tbMemory->setValue(0);  // below the range: the slider's minimum
  EXPECT_EQ(form.tbMemory->value(), 1000);
  // accept() is enough to copy the slider back into Values().
  form.accept();
  EXPECT_EQ(form.Values().MemAllocated, 1000);
}

// With default settings the overflow policy is "stop capture", so the folder, browse, remove and
// keep controls start disabled. Choosing "save to file" enables them, and choosing "reset buffer"
// disables the keep-files box again.
TEST(Options, ControlsAreEnabledByTheirChoices) {
  TSettings s;
  TOptionsForm form(s, false, TOptionsForm::pgGeneral);
  EXPECT_FALSE(form.cbResolveMacAddr->isEnabled());  // no vendor list
  EXPECT_TRUE(form.rbStopCapture->isChecked());
  EXPECT_FALSE(form.edFolderSaveBuffer->isEnabled());
  EXPECT_FALSE(form.btnBrowseFolder->isEnabled());
  EXPECT_FALSE(form.cbRemoveOldFiles->isEnabled());
  EXPECT_FALSE(form.edKeepFiles->isEnabled());
  form.rbSaveToFile->setChecked(true);
  EXPECT_TRUE(form.edFolderSaveBuffer->isEnabled());
  EXPECT_TRUE(form.btnBrowseFolder->isEnabled());
  EXPECT_TRUE(form.cbRemoveOldFiles->isEnabled());
  EXPECT_TRUE(form.edKeepFiles->isEnabled());
  form.rbResetBuffer->setChecked(true);
  EXPECT_FALSE(form.edKeepFiles->isEnabled());

  // The payload display follows the "Payload" column's box (hidden by default).
  EXPECT_FALSE(form.cbColumns[colPayload]->isChecked());
  // Both payload-mode buttons are enabled only while the Payload column's box is checked.
  EXPECT_FALSE(form.rbPayloadMode[0]->isEnabled());
  form.cbColumns[colPayload]->setChecked(true);
  EXPECT_TRUE(form.rbPayloadMode[0]->isEnabled());
  EXPECT_TRUE(form.rbPayloadMode[1]->isEnabled());

  // Present, never shown.
  EXPECT_TRUE(form.cbAutoStart->isHidden());
}

TEST(Options, OkCopiesEveryValueBack) {
  TSettings s;
  s.EnableAutoStart = true;
  s.MRUCapture = {"/x.cap"};
  s.Width = 900;
  TOptionsForm form(s, true, TOptionsForm::pgTcpReconstruction);
  // pgTcpReconstruction opens the third tab.
  EXPECT_EQ(form.Pages->currentIndex(), 2);
  EXPECT_EQ(form.Pages->tabText(2), "TCP Reconstruction");

  // 250500 is stored as 250000 after rounding down to the thousand.
  form.tbMemory->setValue(250500);
  form.rbSaveToFile->setChecked(true);
  form.edFolderSaveBuffer->setText("/var/tmp/buffers");
  QTemporaryDir folder;  // the folder must exist for OK to take it
  // ChooseFolder stands in for the folder dialog. It receives the edit's current text, and the
  // path it returns replaces that text; that path is what OK saves.
  form.ChooseFolder = [&](const QString& initial) {
    EXPECT_EQ(initial, "/var/tmp/buffers");
    return folder.path();
  };
  form.btnBrowseFolder->click();
  form.cbRemoveOldFiles->setChecked(true);
  form.edKeepFiles->setText("25");
  form.cbInstallWAN->setChecked(true);
  form.cbMinToTray->setChecked(true);
  form.cbResolveMacAddr->setChecked(true);
  form.cbColumns[colTime]->setChecked(false);
  form.cbColumns[colPayload]->setChecked(true);
  form.rbTimestamp[1]->setChecked(true);
  form.rbPayloadMode[1]->setChecked(true);
  form.cbAutoScroll->setChecked(true);
  form.cbClientColor->SetColor(Qt::red);
  // ChooseCustom stands in for the colour dialog. Entry 0 is "Custom...", and activated is emitted
  // by hand because setCurrentIndex alone does not emit it.
  form.cbServerColor->ChooseCustom = [](const QColor&) { return QColor(0x12, 0x34, 0x56); };
  form.cbServerColor->setCurrentIndex(0);
  emit form.cbServerColor->activated(0);  // "Custom..."
  form.cbAcceptBadIPcs->setChecked(false);
  form.cbAcceptBadTCPcs->setChecked(false);
  bool fixedPitchAsked = false;
  // The text font button asks for any font and the hex font button asks for a fixed-pitch one, so
  // the two branches check that each button passes the right flag.
  form.ChooseFont = [&](const QFont& initial, bool fixedPitch) -> std::optional<QFont> {
    QFont f = initial;
    if (fixedPitch) {
      fixedPitchAsked = true;
      f.setPointSize(11);
      f.setItalic(true);
    } else {
      f.setFamily("DejaVu Serif");
      f.setBold(true);
    }
    return f;
  };
  form.btnFontSample->click();
  form.btnHexFontSample->click();
  EXPECT_TRUE(fixedPitchAsked);
  EXPECT_EQ(form.btnFontSample->font().family(), "DejaVu Serif");
  form.Buttons->button(QDialogButtonBox::Ok)->click();

  const TSettings& v = form.Values();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(v.MemAllocated, 250000);
  EXPECT_EQ(v.MemOverflowAction, moSaveToFile);
  EXPECT_EQ(v.FolderSaveBuffer, folder.path().toStdString());
  EXPECT_TRUE(v.RemoveOldFiles);
  EXPECT_EQ(v.KeepFiles, 25);
  EXPECT_TRUE(v.InstallWAN);
  EXPECT_TRUE(v.MinToTray);
  EXPECT_TRUE(v.ResolveMacAddr);
  EXPECT_FALSE(v.Columns[colTime].State);
  EXPECT_TRUE(v.Columns[colPayload].State);
  EXPECT_EQ(v.TimestampFormat, 1);
  EXPECT_EQ(v.DisplayPayloadMode, 1);
  EXPECT_TRUE(v.AutoScroll);
  EXPECT_EQ(v.ClientDataColor, 0x0000FFu);  // red as 0x00BBGGRR
  // The chosen RGB 12 34 56 is stored with its bytes in reverse, as 0x00BBGGRR.
  EXPECT_EQ(v.ServerDataColor, 0x563412u);
  EXPECT_FALSE(v.AcceptBadIPcs);
  EXPECT_FALSE(v.AcceptBadTCPcs);
  EXPECT_EQ(v.Font.Name, "DejaVu Serif");
  EXPECT_EQ(v.Font.Style, fsBold);
  // Size 10 and charset 1 come from the initial fonts, because the hook changes only family, style
  // and point size.
  EXPECT_EQ(v.Font.Size, 10);
  EXPECT_EQ(v.HexFont.Size, 11);
  EXPECT_EQ(v.HexFont.Style, fsItalic);
  EXPECT_EQ(v.HexFont.Charset, 1);
  // What the dialog does not edit passes through.
  EXPECT_TRUE(v.EnableAutoStart);
  EXPECT_EQ(v.MRUCapture, s.MRUCapture);
  EXPECT_EQ(v.Width, 900);
}

// An empty entry, text that is not a number, or 0 all give 100, even though the settings held 7.
TEST(Options, KeepFilesIsAHundredWhenNotANumber) {
  for (const char* text : {"", "abc", "0"}) {
    TSettings s;
    s.KeepFiles = 7;
    TOptionsForm form(s, true, TOptionsForm::pgGeneral);
    form.edKeepFiles->setText(text);
    form.accept();
    EXPECT_EQ(form.Values().KeepFiles, 100) << text;
  }
}

TEST(Options, CancelChangesNothing) {
  TSettings s;
  s.MemAllocated = 42000;
  s.ClientDataColor = 0x00ABCDEF;  // a colour without a name gets its own entry
  TOptionsForm form(s, true, TOptionsForm::pgReport);
  EXPECT_EQ(form.Pages->currentIndex(), 1);
  // 0x00ABCDEF read as 0x00BBGGRR gives red EF, green CD and blue AB.
  EXPECT_EQ(form.cbClientColor->Color(), QColor(0xEF, 0xCD, 0xAB));
  EXPECT_EQ(form.cbServerColor->currentText(), "Green");
  form.tbMemory->setValue(90000);
  form.cbColumns[colN]->setChecked(false);
  form.cbServerColor->ChooseCustom = [](const QColor&) { return std::nullopt; };
  // A cancelled custom choice leaves the previous entry selected.
  emit form.cbServerColor->activated(0);  // custom colour cancelled: the old one stays
  EXPECT_EQ(form.cbServerColor->currentText(), "Green");
  form.Buttons->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  // Cancel leaves Values() holding the settings the dialog was opened with.
  EXPECT_EQ(form.Values().MemAllocated, 42000);
  EXPECT_TRUE(form.Values().Columns[colN].State);
  EXPECT_EQ(form.Values().ClientDataColor, 0x00ABCDEFu);
}

}  // namespace
}  // namespace tw::gui
