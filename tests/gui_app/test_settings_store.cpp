// Settings on disk: defaults of a first start, the reading rules, and every section round trip.
#include <gtest/gtest.h>

#include "tests/gui/gui_test_support.h"

#include <QSettings>
#include <QTemporaryDir>

#include "core/filter/filter_ip.h"
#include "core/tools/address_book.h"
#include "gui/base/settings_store.h"

namespace tw::gui {
namespace {

// Each test gets its own temporary folder. Store() opens a fresh QSettings on the same INI file,
// and writes are flushed when that object is destroyed, so each writing block is scoped to end
// before Load() reads.
class SettingsStore : public ::testing::Test {
 protected:
  QTemporaryDir FDir;
  QString Path() const { return FDir.filePath("Tarnwick.conf"); }
  std::unique_ptr<QSettings> Store() {
    return std::make_unique<QSettings>(Path(), QSettings::IniFormat);
  }
  TSettings Load() {
    TSettings s;
    LoadSettings(*Store(), s);
    return s;
  }
};

// An empty file gives every default and overwrites whatever the TSettings held before: 5000
// becomes 1000, and the Payload column is hidden again.
TEST_F(SettingsStore, FirstStartHasTheDefaults) {
  TSettings s;
  s.MemAllocated = 5000;  // whatever was held before is replaced
  s.Columns[colPayload].State = true;
  LoadSettings(*Store(), s);
  EXPECT_EQ(s.Width, 695);
  EXPECT_EQ(s.Height, 480);
  EXPECT_EQ(s.Left, kCentredPosition);
  EXPECT_EQ(s.Top, kCentredPosition);
  EXPECT_EQ(s.MemAllocated, 1000);
  EXPECT_FALSE(s.Columns[colPayload].State);
  for (int c = 0; c < colPayload; ++c) EXPECT_TRUE(s.Columns[c].State) << c;
  EXPECT_TRUE(s.FilterWarning);
  EXPECT_TRUE(s.AcceptBadIPcs);
  // Colours are 0x00BBGGRR, so the client default is blue and the server default 0x8000 is
  // half-intensity green.
  EXPECT_EQ(s.ClientDataColor, 0xFF0000u);
  EXPECT_EQ(s.ServerDataColor, 0x8000u);
  EXPECT_EQ(s.Font.Name, "Courier New");
  EXPECT_EQ(s.Font.Size, 10);
  EXPECT_EQ(s.HexFont.Size, 9);
  EXPECT_EQ(s.KeepFiles, 100);
}

// Numeric text, even with spaces around it, is read as nonzero meaning true and zero meaning
// false. "true" also counts as true. Any other word, or a missing value, gives the fallback.
TEST_F(SettingsStore, BooleansReadAsStringsOrNumbers) {
  struct TCase {
    QVariant Value;
    bool Fallback;
    bool Expected;
  } cases[] = {
      {QStringLiteral("1"), false, true},
      {1, false, true},
      {QStringLiteral("0"), true, false},
      {0, true, false},
      {QStringLiteral("2"), false, true},
      {QStringLiteral("-1"), false, true},
      {QStringLiteral(" 1 "), false, true},
      {QStringLiteral("true"), false, true},
      {QStringLiteral("yes"), true, true},
      {QStringLiteral("yes"), false, false},
      {QVariant(), true, true},
      {QStringLiteral(""), false, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ReadBool(c.Value, c.Fallback), c.Expected) << c.Value.toString().toStdString();

  // Through the store, as a hand-edited file holds them.
  {
    auto store = Store();
    store->setValue("General/MinToTray", "1");
    store->setValue("General/ResolveMacAddr", 1);
    store->setValue("General/FilterWarning", "0");
    // Text that is not a number leaves AutoScroll at its default of false.
    store->setValue("Report/AutoScroll", "nonsense");
  }
  TSettings s = Load();
  EXPECT_TRUE(s.MinToTray);
  EXPECT_TRUE(s.ResolveMacAddr);
  EXPECT_FALSE(s.FilterWarning);
  EXPECT_FALSE(s.AutoScroll);  // not a number: the default
}

TEST_F(SettingsStore, EverySectionRoundTrips) {
  TSettings s;
  s.SearchHistory = "GET\nHost: x";
  s.InstallWAN = true;
  s.MemAllocated = 12000;
  s.MemOverflowAction = moSaveToFile;
  s.MinToTray = true;
  s.ResolveMacAddr = true;
  s.InterfaceIndex = 3;
  s.FolderSaveBuffer = "/var/tmp/buffer files";
  s.EnableAutoStart = true;
  s.FilterWarning = false;
  s.Maximised = true;
  // A negative position is kept, not clamped.
  s.Left = -20;  // on a screen left of the primary one
  s.Top = 40;
  s.Width = 1000;
  s.Height = 700;
  s.RemoveOldFiles = true;
  s.KeepFiles = 7;
  s.Columns[colTime] = {false, 133};
  s.Columns[colPayload] = {true, 321};
  s.AutoScroll = true;
  s.TimestampFormat = 2;
  s.DisplayPayloadMode = 1;
  s.ClientDataColor = 0x00ABCDEF;
  s.ServerDataColor = 0x00123456;
  s.AcceptBadIPcs = false;
  s.AcceptBadTCPcs = false;
  // The initialiser order is name, style flags, charset, size.
  s.Font = {"DejaVu Sans", fsBold | fsStrikeOut, 0, 12};
  s.HexFont = {"DejaVu Sans Mono", fsItalic | fsUnderline, 204, 8};
  s.MRUCapture = {"/a/one.cap", "/b/two & three.pcap"};
  s.MRUFilter = {"/f/filter.xml"};
  SaveSettings(*Store(), s);

  TSettings r = Load();
  EXPECT_EQ(r.SearchHistory, s.SearchHistory);
  EXPECT_TRUE(r.InstallWAN);
  EXPECT_EQ(r.MemAllocated, 12000);
  EXPECT_EQ(r.MemOverflowAction, moSaveToFile);
  EXPECT_TRUE(r.MinToTray);
  EXPECT_TRUE(r.ResolveMacAddr);
  EXPECT_EQ(r.InterfaceIndex, 3);
  EXPECT_EQ(r.FolderSaveBuffer, s.FolderSaveBuffer);
  EXPECT_TRUE(r.EnableAutoStart);
  EXPECT_FALSE(r.FilterWarning);
  EXPECT_TRUE(r.Maximised);
  EXPECT_EQ(r.Left, -20);
  EXPECT_EQ(r.Top, 40);
  EXPECT_EQ(r.Width, 1000);
  EXPECT_EQ(r.Height, 700);
  EXPECT_TRUE(r.RemoveOldFiles);
  EXPECT_EQ(r.KeepFiles, 7);
  for (int c = 0; c < kPacketListColumnCount; ++c) {
    EXPECT_EQ(r.Columns[c].State, s.Columns[c].State) << c;
    EXPECT_EQ(r.Columns[c].Width, s.Columns[c].Width) << c;
  }
  EXPECT_TRUE(r.AutoScroll);
  EXPECT_EQ(r.TimestampFormat, 2);
  EXPECT_EQ(r.DisplayPayloadMode, 1);
  EXPECT_EQ(r.ClientDataColor, 0x00ABCDEFu);
  EXPECT_EQ(r.ServerDataColor, 0x00123456u);
  EXPECT_FALSE(r.AcceptBadIPcs);
  EXPECT_FALSE(r.AcceptBadTCPcs);
  EXPECT_EQ(r.Font.Name, "DejaVu Sans");
  EXPECT_EQ(r.Font.Style, fsBold | fsStrikeOut);
  EXPECT_EQ(r.Font.Charset, 0);
  EXPECT_EQ(r.Font.Size, 12);
  EXPECT_EQ(r.HexFont.Name, "DejaVu Sans Mono");
  EXPECT_EQ(r.HexFont.Style, fsItalic | fsUnderline);
  EXPECT_EQ(r.HexFont.Charset, 204);
  EXPECT_EQ(r.HexFont.Size, 8);
  EXPECT_EQ(r.MRUCapture, s.MRUCapture);
  EXPECT_EQ(r.MRUFilter, s.MRUFilter);

  // The value names as other tools and older files know them.
  auto store = Store();
  // Booleans are written as "0" or "1". A width the test did not change, such as
  // MACDestinationWidth, is still written, at its default of 120.
  EXPECT_EQ(store->value("Columns/TimeState").toString(), "0");
  EXPECT_EQ(store->value("Columns/MACDestinationWidth").toInt(), 120);
  EXPECT_EQ(store->value("Columns/PortDestinationState").toString(), "1");
  EXPECT_EQ(store->value("Columns/PayloadWidth").toInt(), 321);
  EXPECT_EQ(store->value("Decoder/HexFontStyleItalic").toString(), "1");
  EXPECT_EQ(store->value("General/MinToTray").toString(), "1");
}

// One-byte fields keep only the low byte: 300 becomes 44 and 0x1CC becomes 0xCC. An overflow
// action out of range falls back to stop capture, a width of 0 takes the column's default, and
// "-1" for a colour reads back as 0xFFFFFFFF.
TEST_F(SettingsStore, OneByteValuesAndOutOfRangeChoices) {
  {
    auto store = Store();
    store->setValue("General/InterfaceIndex", 300);
    store->setValue("Decoder/FontCharset", 0x1CC);
    store->setValue("General/MemOverflowAction", 9);
    store->setValue("Columns/SizeWidth", 0);
    store->setValue("Decoder/ClientDataColor", "-1");
  }
  TSettings s = Load();
  EXPECT_EQ(s.InterfaceIndex, 300 & 0xFF);
  EXPECT_EQ(s.Font.Charset, 0xCC);
  EXPECT_EQ(s.MemOverflowAction, moStopCapture);
  EXPECT_EQ(s.Columns[colSize].Width, kPacketListDefaultWidths[colSize]);
  EXPECT_EQ(s.ClientDataColor, 0xFFFFFFFFu);  // a DWORD read back as a signed number
}

// Entries are keyed Name0, MAC0, IPv40 and so on from index 0, with AddrBook/Count holding the
// number. MACs are written as twelve upper-case hex digits with no separators.
TEST_F(SettingsStore, AddressBookEntriesAreNumberedFromZero) {
  TAddressBook s;
  const uint8_t macs[3][6] = {
      {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {1, 2, 3, 4, 5, 6}, {0xFF, 0, 0, 0, 0, 0xAB}};
  const char* ips[3] = {"10.0.0.1", "192.168.1.254", "0.0.0.0"};
  for (int i = 0; i < 3; ++i)
    s.Add({"host " + std::to_string(i), InetAddr(ips[i]), THWAddr::Create(macs[i])});
  SaveAddressBook(*Store(), s);
  {
    auto store = Store();
    EXPECT_EQ(store->value("AddrBook/Count").toInt(), 3);
    EXPECT_EQ(store->value("AddrBook/Name0").toString(), "host 0");
    EXPECT_EQ(store->value("AddrBook/MAC0").toString(), "001A2B3C4D5E");
    EXPECT_EQ(store->value("AddrBook/IPv41").toString(), "192.168.1.254");
    EXPECT_EQ(store->value("AddrBook/Name2").toString(), "host 2");
    EXPECT_FALSE(store->contains("AddrBook/Name3"));
  }
  TAddressBook r;
  LoadAddressBook(*Store(), r);
  EXPECT_EQ(r.Items(), s.Items());

  // A shorter book replaces the longer one whole; the other sections keep their values.
  Store()->setValue("General/Width", 777);
  // The higher index is deleted first so that index 1 still names the second entry.
  s.Delete(2);
  s.Delete(1);
  SaveAddressBook(*Store(), s);
  EXPECT_FALSE(Store()->contains("AddrBook/Name2"));
  LoadAddressBook(*Store(), r);
  EXPECT_EQ(r.Count(), 1u);
  EXPECT_EQ(Load().Width, 777);
}

// Dashes or colons between byte pairs are accepted and lower case is raised. A wrong length, a
// non-hex digit or a sign gives all zeros.
TEST(SettingsStoreText, MacAddressTexts) {
  struct TCase {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"001A2B3C4D5E", "001A2B3C4D5E"},      {"00-1a-2b-3c-4d-5e", "001A2B3C4D5E"},
      {"00:1A:2B:3C:4D:5E", "001A2B3C4D5E"}, {"001A2B3C4D", "000000000000"},
      {"001A2B3C4D5E6F", "000000000000"},    {"0G1A2B3C4D5E", "000000000000"},
      {"+01A2B3C4D5E", "000000000000"},      {"", "000000000000"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BookMacFromText(c.Text).HexText(), c.Expected) << c.Text;
}

// Reading stops at the first empty or missing FileN, so File5 is never reached. A name that
// differs only in letter case is skipped as a duplicate.
TEST_F(SettingsStore, RecentFilesStopAtAGapAndSkipDuplicates) {
  {
    auto store = Store();
    store->setValue("MRUCapture/File1", "/x/a.cap");
    store->setValue("MRUCapture/File2", "/x/A.CAP");  // the same name in other letters
    store->setValue("MRUCapture/File3", "/x/b.cap");
    store->setValue("MRUCapture/File4", "");
    store->setValue("MRUCapture/File5", "/x/c.cap");
    store->setValue("MRUFilter/File2", "/x/f.xml");  // no File1: the list is empty
  }
  TSettings s = Load();
  EXPECT_EQ(s.MRUCapture, (std::vector<std::string>{"/x/a.cap", "/x/b.cap"}));
  EXPECT_TRUE(s.MRUFilter.empty());

  // Writing erases the section: no File5 left behind.
  SaveSettings(*Store(), s);
  auto store = Store();
  store->beginGroup("MRUCapture");
  EXPECT_EQ(store->childKeys(), (QStringList{"File1", "File2"}));
}

// The registered format reads and writes nothing, so the store keeps each value as the QVariant it
// was set with. This lets the test check that SaveSettings writes 3000 back as a string where a
// string was held, while an int stays an int.
TEST_F(SettingsStore, ValuesOfOtherTypesKeepTheirStringForm) {
  // A value already held as a string is written back as a decimal string.
  QSettings::Format format = QSettings::registerFormat(
      "memory", [](QIODevice&, QSettings::SettingsMap&) { return true; },
      [](QIODevice&, const QSettings::SettingsMap&) { return true; });
  QSettings store(FDir.filePath("memory.memory"), format);
  store.setValue("General/MemAllocated", QStringLiteral("2000"));
  store.setValue("General/KeepFiles", 5);
  TSettings s;
  s.MemAllocated = 3000;
  s.KeepFiles = 6;
  SaveSettings(store, s);
  EXPECT_EQ(store.value("General/MemAllocated").typeId(), QMetaType::QString);
  EXPECT_EQ(store.value("General/MemAllocated").toString(), "3000");
  EXPECT_EQ(store.value("General/KeepFiles").typeId(), QMetaType::Int);
  EXPECT_EQ(store.value("General/KeepFiles").toInt(), 6);
}

}  // namespace
}  // namespace tw::gui
