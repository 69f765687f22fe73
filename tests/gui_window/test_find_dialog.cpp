// The "Find Packet" dialog switching between a text and a hex search: the typed text goes with
// the switch as the bytes it stands for, nothing but hex digits stays in a hex search, and the
// dialog keeps its size and its controls' places.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "gui/widgets/find_packet.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

using gui::TFindPacketForm;

class FindDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm = std::make_unique<TFindPacketForm>(gui::TSearchParams{}, QStringList{"GET", "0800"},
                                              nullptr);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  }
  QLineEdit* Edit() { return FForm->FindWhat()->lineEdit(); }
  QString Text() { return FForm->FindWhat()->currentText(); }
  void Type(const QString& keys) {
    Edit()->clear();
    // Letters the test keyboard has no key for come as an input method would deliver them.
    bool ascii = std::all_of(keys.begin(), keys.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
      QTest::keyClicks(Edit(), keys);
    else
      Edit()->insert(keys);
  }
  void Switch(bool hex) {
    QTest::mouseClick(hex ? FForm->HexButton() : FForm->AsciiButton(), Qt::LeftButton);
  }
  // Where everything sits, to compare before and after a switch.
  QList<QRect> Layout() {
    return {FForm->geometry(), FForm->FindWhat()->geometry(), FForm->OptionsBox()->geometry(),
            FForm->HexButton()->parentWidget()->geometry(),
            FForm->UpButton()->parentWidget()->geometry()};
  }

  TScriptedPrompts FPrompts;
  std::unique_ptr<TFindPacketForm> FForm;
};

TEST_F(FindDialogTest, SwitchingCarriesTheTextOverAsItsBytes) {
  struct TCase {
    const char* Typed;
    bool Unicode;
    const char* Hex;   // what the hex search shows
    const char* Back;  // and the text search after switching back
  };
  const TCase cases[] = {
      {"ZQ", false, "5A51", "ZQ"},
      {"GET /", false, "474554202F", "GET /"},
      {"\xC3\xA9t\xC3\xA9", false, "E974E9", "\xC3\xA9t\xC3\xA9"},  // été in Windows-1252
      {"ab", true, "61006200", "ab"},                               // UTF-16LE with "Unicode"
      {"", false, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    Switch(false);
    FForm->UnicodeBox()->setChecked(c.Unicode);
    Type(QString::fromUtf8(c.Typed));
    Switch(true);
    EXPECT_EQ(Text(), c.Hex);
    Switch(false);
    EXPECT_EQ(Text(), QString::fromUtf8(c.Back));
  }
  // Bytes that are no text leave the text search empty rather than showing garbage.
  FForm->UnicodeBox()->setChecked(false);
  Switch(true);
  Type("00FF0A");
  Switch(false);
  EXPECT_EQ(Text(), "");
}

TEST_F(FindDialogTest, AHexSearchHoldsNothingButHexDigits) {
  Switch(true);
  Type("0a:zG-f1");
  EXPECT_EQ(Text(), "0AF1");
  // Pasted text is held to the same rule.
  Edit()->clear();
  Edit()->insert("XYZ");
  EXPECT_EQ(Text(), "");
  // A text entry picked from the history becomes its bytes; a hex entry stays as it is.
  QComboBox* box = FForm->FindWhat();
  box->setCurrentIndex(0);
  emit box->textActivated(box->itemText(0));
  EXPECT_EQ(Text(), "474554");
  box->setCurrentIndex(1);
  emit box->textActivated(box->itemText(1));
  EXPECT_EQ(Text(), "0800");
}

TEST_F(FindDialogTest, TheDialogKeepsItsLayoutOnEverySwitch) {
  const QList<QRect> before = Layout();
  for (int i = 0; i < 3; ++i) {
    Switch(true);
    QTest::qWait(20);
    EXPECT_EQ(Layout(), before);
    EXPECT_TRUE(FForm->OffsetBox()->isVisible());
    EXPECT_FALSE(FForm->MatchCaseBox()->isVisible());
    Switch(false);
    QTest::qWait(20);
    EXPECT_EQ(Layout(), before);
    EXPECT_TRUE(FForm->MatchCaseBox()->isVisible());
    EXPECT_FALSE(FForm->OffsetBox()->isVisible());
  }
}

}  // namespace

}  // namespace tw::test
