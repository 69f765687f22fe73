/*
 * Checks the two reference tables: the vendor list keyed by the first three MAC bytes, and the
 * port list. Both are loaded from CRLF-separated text or from the built-in lists. The file also
 * checks the compact vendor names and the MAC text built from them. The built-in lists are checked
 * only by their size and a few entries.
 */
#include <gtest/gtest.h>

#include "core/shared/errors.h"
#include "core/shared/reference_db.h"
#include "core/shared/settings.h"

using namespace tw;

TEST(EthernetDB, CompactNames) {
  // Each word keeps its capital and lowers the rest, blanks and punctuation are dropped, and the
  // result is cut to eleven characters. "Cisco Systems, Inc" becomes "CiscoSystemsInc", then
  // "CiscoSystem".
  EXPECT_EQ(TEthernetDB::CompactName("XEROX CORPORATION"), "XeroxCorpor");
  EXPECT_EQ(TEthernetDB::CompactName("ACME INC"), "AcmeInc");
  EXPECT_EQ(TEthernetDB::CompactName("Cisco Systems, Inc"), "CiscoSystem");
  EXPECT_EQ(TEthernetDB::CompactName(""), "");
}

TEST(EthernetDB, LoadsAndLooksUp) {
  TEthernetDB db("00000C ACME INC\r\n000001 XEROX CORPORATION\r\n0050BF Some Vendor\r\n");
  ASSERT_EQ(db.Count(), 3u);
  // Entries are sorted by prefix, so 000001 comes first though it is listed second.
  EXPECT_EQ(db.Items()[0].MACAddr.AsLong, 1u) << "sorted ascending";
  std::string name, comment;
  EXPECT_TRUE(db.Lookup(0x00, 0x00, 0x0C, name, comment));
  EXPECT_EQ(name, "AcmeInc");
  EXPECT_EQ(comment, "ACME INC");
  EXPECT_FALSE(db.Lookup(0x12, 0x34, 0x56, name, comment));
  // A failed lookup also clears the name.
  EXPECT_EQ(name, "");
}

TEST(EthernetDB, BuiltInList) {
  const TEthernetDB& db = EthernetDB();
  EXPECT_GT(db.Count(), 18000u);
  std::string name, comment;
  ASSERT_TRUE(db.Lookup(0x00, 0x00, 0x00, name, comment));
  EXPECT_EQ(name, "XeroxCorpor");
}

TEST(PortDB, LoadsSplitsAtCommasAndLooksUp) {
  // Each line is name, port and description, split only at commas, and the description may be
  // empty. The index is the entry's place in port order: 1, 7, 25, so 25 is at index 2.
  TPortDB db("smtp,25,Simple Mail Transfer\r\ntcpmux,1,TCP Port Service Multiplexer\r\nx y,7,\r\n");
  ASSERT_EQ(db.Count(), 3u);
  std::string s, l;
  size_t index;
  EXPECT_TRUE(db.Lookup(25, s, l, index));
  EXPECT_EQ(s, "smtp");
  EXPECT_EQ(l, "Simple Mail Transfer");
  EXPECT_EQ(index, 2u);
  EXPECT_TRUE(db.Lookup(7, s, l, index));
  EXPECT_EQ(s, "x y") << "blanks are not separators";
  EXPECT_FALSE(db.Lookup(0, s, l, index));
  // A port that is not a number makes the whole load throw.
  EXPECT_THROW(TPortDB("bad,port,x\r\n"), TError);
}

TEST(PortDB, BuiltInList) {
  EXPECT_GT(PortDB().Count(), 5000u);
  EXPECT_EQ(PortCaption(1), "tcpmux");
  EXPECT_EQ(PortCaption(80), "http");
  EXPECT_EQ(PortCaption(0), "");
}

TEST(MacAddressText, VendorResolution) {
  const uint8_t xerox[6] = {0x00, 0x00, 0x00, 0x3C, 0x4D, 0x5E};
  const uint8_t unlisted[6] = {0xFE, 0xFF, 0xFF, 0x01, 0x02, 0x03};
  EXPECT_EQ(MacAddressText(xerox, false), "00-00-00-3C-4D-5E");
  // With resolution on, the upper-cased compact vendor name replaces the first three bytes. An
  // unlisted prefix stays in full.
  EXPECT_EQ(MacAddressText(xerox, true), "XEROXCORPOR 3C-4D-5E");
  EXPECT_EQ(MacAddressText(unlisted, true), "FE-FF-FF-01-02-03");
  // The one-argument form reads the global setting, which is set back to false afterwards.
  Settings().ResolveMacAddr = true;
  EXPECT_EQ(MacAddressText(xerox), "XEROXCORPOR 3C-4D-5E");
  Settings().ResolveMacAddr = false;
  EXPECT_EQ(MacAddressText(xerox), "00-00-00-3C-4D-5E");
}
