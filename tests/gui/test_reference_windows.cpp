/*
 * Covers the MAC manufacturer lookup and the port reference window, both reading the program's
 * shared reference databases. Expected texts are taken from those databases rather than fixed in
 * the test. A scripted prompt object stands in for message boxes and input dialogs and records
 * them. The port window is a single instance, and it forgets itself once its deferred deletion has
 * run.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "core/shared/reference_db.h"
#include "gui/tools/mac_lookup.h"
#include "gui/tools/port_reference.h"
#include "tests/gui/gui_test_support.h"

using namespace tw::gui;

namespace {

TEST(MacLookup, AcceptsTwoSeparatorsAndRejectsOtherForms) {
  std::string name, comment;
  // The expected text is built from the database's own comment for this prefix, so the test does
  // not depend on the table's wording.
  ASSERT_TRUE(tw::EthernetDB().Lookup(0x00, 0x00, 0x0C, name, comment));
  QString expected = "Manufacturer: " + QString::fromStdString(comment);
  EXPECT_EQ(ManufacturerLookupText("00:00:0C"), expected);
  EXPECT_EQ(ManufacturerLookupText("00-00-0C"), expected);
  EXPECT_EQ(ManufacturerLookupText("00 00 0C"), expected);  // any separator character
  // These forms are rejected: no separators, a non-hex digit, a trailing separator, misplaced
  // separators, and empty input. Each one must give an empty text.
  for (const char* bad : {"00000C", "00:5G:BF", "00:00:0C:", "0:00:0C0", ""})
    EXPECT_EQ(ManufacturerLookupText(bad), "") << bad;

  tw::test::TScriptedPrompts prompts;
  TMacLookupForm form;
  EXPECT_EQ(form.Result()->text(), "Manufacturer:");
  // Eight characters is exactly the XX:XX:XX form.
  EXPECT_EQ(form.Edit()->maxLength(), 8);
  form.show();
  // Typed letters become upper case, so a lower-case prefix is accepted.
  QTest::keyClicks(form.Edit(), "00:00:0c");
  EXPECT_EQ(form.Edit()->text(), "00:00:0C");
  form.Lookup();
  EXPECT_EQ(form.Result()->text(), expected);
  EXPECT_TRUE(prompts.Messages.isEmpty());

  // A prefix without separators is refused with a message, and the result label keeps the previous
  // answer.
  form.Edit()->setText("0050BF");
  form.Lookup();
  ASSERT_EQ(prompts.Messages.size(), 1);
  EXPECT_EQ(prompts.LastText(),
            "Incorrect MAC address. Please enter\na correct MAC address as XX:XX:XX");
  EXPECT_EQ(form.Result()->text(), expected);  // unchanged
}

TEST(PortReference, OneWindowFindsPortsByNumber) {
  tw::test::TScriptedPrompts prompts;
  TPortRefernceForm* form = TPortRefernceForm::ShowInstance(nullptr);
  // A second call returns the existing window instead of creating another.
  EXPECT_EQ(TPortRefernceForm::ShowInstance(nullptr), form);  // brought to the front, not doubled
  EXPECT_EQ(form->windowTitle(), "Port Reference");
  QAbstractItemModel* model = form->List()->model();
  EXPECT_EQ(model->rowCount(), static_cast<int>(tw::PortDB().Count()));
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Port #");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Comment");

  // A listed port: its row becomes the current and selected one.
  std::string shortName, longName;
  size_t index = 0;
  // The database index of port 80 is also its row in the list, which is what the current-row check
  // relies on.
  ASSERT_TRUE(tw::PortDB().Lookup(80, shortName, longName, index));
  prompts.Inputs = {QString("80")};
  form->FindPort();
  EXPECT_EQ(form->List()->currentIndex().row(), static_cast<int>(index));
  EXPECT_EQ(model->data(model->index(static_cast<int>(index), 1)).toString(),
            QString::fromStdString(shortName));
  EXPECT_EQ(prompts.InputTitles.last(), "Find Port");
  EXPECT_TRUE(prompts.Messages.isEmpty());

  // Unlisted: a message with the program's caption; empty or cancelled: nothing.
  prompts.Inputs = {QString("0"), QString(""), std::nullopt};
  form->FindPort();
  ASSERT_EQ(prompts.Messages.size(), 1);
  EXPECT_EQ(prompts.LastText(), "Port is not found");
  EXPECT_EQ(prompts.Messages.last().Caption, "Tarnwick");
  form->FindPort();
  form->FindPort();
  EXPECT_EQ(prompts.Messages.size(), 1);
  // Not a number: a conversion error for the general error handler.
  prompts.Inputs = {QString("http")};
  // The text is converted to a number without a check, so non-numeric input surfaces as an
  // exception.
  EXPECT_THROW(form->FindPort(), std::exception);

  form->close();
  // Close schedules deletion; only after the deferred delete runs does the instance pointer return
  // to null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TPortRefernceForm::Instance(), nullptr);
}

}  // namespace
