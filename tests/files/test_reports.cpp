// The three reports: layouts, widths, labels and the column choice.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files/reports.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"

using namespace tw;
using namespace tw::test;

namespace {

// Ethernet / IPv4 / TCP 10.0.0.1:1234 -> 10.0.0.2:80, SEQ 1000, ACK 2000, with "GET /" as data.
TByteVector TcpFrame() {
  // The frame is 59 bytes: 14 of Ethernet, 20 of IPv4, 20 of TCP and the 5 data bytes. This is the
  // "59" in the Size column of every report below.
  return Hex(
      "00 1b 21 3c 4d 5e 00 50 56 c0 00 01 08 00"
      "45 00 00 2d 00 01 00 00 40 06 00 00 0a 00 00 01 0a 00 00 02"
      "04 d2 00 50 00 00 03 e8 00 00 07 d0 50 18 20 00 00 00 00 00"
      "47 45 54 20 2f");
}

// An ARP request: no IP addresses, no ports.
TByteVector ArpFrame() {
  // The frame is 42 bytes: 14 of Ethernet and 28 of ARP. The reports give it the Size 42.
  return Hex(
      "ff ff ff ff ff ff 00 50 56 c0 00 01 08 06"
      "00 01 08 00 06 04 00 01 00 50 56 c0 00 01 0a 00 00 01"
      "00 00 00 00 00 00 0a 00 00 02");
}

// The fixture holds the two stored frames (TCP first, ARP second), the report options each test
// edits, and a temporary directory that each report is written into.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture list is shared, so it is emptied first. That makes the two frames below records
    // 0 and 1.
    ClearCaptureBuffer();
    TByteVector tcp = TcpFrame(), arp = ArpFrame();
    TDateTime t = EncodeDateTime(2024, 3, 10, 8, 30, 1, 250);
    StorePacket(tcp.data(), static_cast<uint16_t>(tcp.size()), t);
    // TDateTime counts days, so 0.5 / 86400 adds half a second. The reports show 08:30:01.250 and
    // then 08:30:01.750.
    StorePacket(arp.data(), static_cast<uint16_t>(arp.size()), t + 0.5 / 86400);
    FOptions.Shown.fill(true);
    // Every column is shown except the payload. The default layouts below expect no Payload
    // column.
    FOptions.Shown[colPayload] = false;
    // The lock is held while the items are read. FProto copies their protocol text into strings,
    // so the TCP text can be used in expectations without being hard-coded.
    TListLock<TCaptureList> lock(CaptureList());
    for (int i = 0; i < 2; ++i) FProto[i] = std::string(CaptureList()[i].ProtoText());
  }
  void TearDown() override { ClearCaptureBuffer(); }
  // Each call overwrites the same file "report" and returns its whole content, so one test can
  // compare several layouts in turn.
  std::string Report(TReportKind kind) {
    SaveReport(kind, (FDir / "report").string(), CaptureList(), FOptions);
    TByteVector bytes = ReadFile(FDir / "report");
    return std::string(bytes.begin(), bytes.end());
  }
  TReportOptions FOptions;
  TTempDir FDir;
  std::string FProto[2];
};

}  // namespace

TEST_F(ReportTest, ColumnedTextLayout) {
  // The protocol column is as wide as the longest protocol path ("ARP->Request") plus one; the
  // address columns 16 + 1; a longer title ("Acknowledge") runs into the next.
  ASSERT_EQ(FProto[1], "ARP->Request");
  // The TCP protocol text is padded to 13 characters: the 12 of "ARP->Request" plus one separating
  // space.
  std::string proto0 = FProto[0] + std::string(13 - FProto[0].size(), ' ');
  EXPECT_EQ(
      Report(TReportKind::ColumnedText),
      "Number  Time         Source MAC addr.  Destin. MAC addr. Frame Proto        "
      "Source IP        Destin. IP       Src port Dst port Sequence   AcknowledgeSize \r\n"
      "======= ============ ================= ================= ===== ============ "
      "================ ================ ======== ======== ========== ========== ====\r\n"
      "0       08:30:01.250 00-50-56-C0-00-01 00-1B-21-3C-4D-5E IP    " +
          proto0 +
          "10.0.0.1         10.0.0.2         1234     80       1000       2000       59   \r\n"
          "1       08:30:01.750 00-50-56-C0-00-01 FF-FF-FF-FF-FF-FF ARP   ARP->Request "
          "0.0.0.0          0.0.0.0          0        0        0          0          42   \r\n");

  // Only "N" shown: its title, seven "=" and the numbers.
  FOptions.Shown.fill(false);
  // The N column is 7 wide plus one space. "Number" is therefore padded to 8, and its underline is
  // seven "=".
  EXPECT_EQ(Report(TReportKind::ColumnedText), "Number  \r\n=======\r\n0       \r\n1       \r\n");

  // Time and date, and the payload as the last column.
  FOptions.Shown[colTime] = FOptions.Shown[colPayload] = true;
  // Format 1 adds the date before the time, which widens the column to 23. Payload mode 1 prints
  // the data as text: "GET /" for the TCP frame and nothing for the ARP frame.
  FOptions.Text.TimestampFormat = 1;
  FOptions.Text.DisplayPayloadMode = 1;
  EXPECT_EQ(Report(TReportKind::ColumnedText),
            "Number  Time                    Payload\r\n"
            "======= ======================= =======\r\n"
            "0       2024-03-10 08:30:01.250 GET /\r\n"
            "1       2024-03-10 08:30:01.750 \r\n");
}

TEST_F(ReportTest, CsvIsThePacketListText) {
  // With ';' set, every field is quoted and followed by the separator, including the last one on
  // each row.
  FOptions.ListSeparator = ';';
  FOptions.Shown[colTime] = false;  // hidden columns other than "Payload" are written all the same
  std::string expected =
      "\"N\";\"Time\";\"MAC Source\";\"MAC Destination\";\"Frame\";\"Protocol\";\"IP Source\";"
      "\"IP Destination\";\"Port Source\";\"Port Destination\";\"SEQ\";\"ACK\";\"Size\";\r\n"
      "\"0\";\"08:30:01.250\";\"00-50-56-C0-00-01\";\"00-1B-21-3C-4D-5E\";\"IP\";\"" +
      FProto[0] +
      "\";\"10.0.0.1\";\"10.0.0.2\";\"1234\";\"80\";\"1000\";\"2000\";\"59\";\r\n"
      "\"1\";\"08:30:01.750\";\"00-50-56-C0-00-01\";\"FF-FF-FF-FF-FF-FF\";\"ARP\";\"ARP->Request\";"
      "\"---\";\"---\";\"---\";\"---\";\"---\";\"---\";\"42\";\r\n";
  EXPECT_EQ(Report(TReportKind::Csv), expected);

  // "Payload" when shown, quotes doubled; only the rows the list shows.
  TByteVector quoted = TcpFrame();
  // The last data byte, '/', becomes a double quote. The payload text then holds a quote, which
  // the CSV must double.
  quoted[quoted.size() - 1] = '"';
  StorePacket(quoted.data(), static_cast<uint16_t>(quoted.size()), 1.0);
  FOptions.Shown[colPayload] = true;
  FOptions.Text.DisplayPayloadMode = 1;
  // Rows limits the report to the first three records. The fourth, stored on the next line, must
  // not appear.
  FOptions.Rows = 3;
  StorePacket(quoted.data(), static_cast<uint16_t>(quoted.size()), 1.0);  // not shown yet
  std::string csv = Report(TReportKind::Csv);
  EXPECT_NE(csv.find("\"Size\";\"Payload\";\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\"59\";\"GET /\";\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\"59\";\"GET \"\"\";\r\n"), std::string::npos);
  // Four line ends: the header and three rows.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
}

TEST_F(ReportTest, PacketDataBlocks) {
  ClearCaptureBuffer();
  // The frame is 20 bytes. In the dump below, bytes 12 and 13 are 08 00, which the report reads as
  // IP.
  TByteVector frame = EthernetFrame(0x41, 20);
  StorePacket(frame.data(), 20, EncodeDateTime(2024, 3, 10, 8, 30, 1, 250));
  FOptions.Shown.fill(false);
  FOptions.Shown[colFrame] = FOptions.Shown[colIPSource] = FOptions.Shown[colSize] = true;
  // Each data line holds 19 bytes, and offsets are hexadecimal: the second line starts at 0013,
  // which is 19. A short last line is padded so its text column lines up. Bytes that cannot be
  // printed show as '.'. A line of 82 '=' closes the block.
  EXPECT_EQ(Report(TReportKind::PacketData),
            "Packet number:      0\r\n"
            "Frame:              IP\r\n"
            "IP Source:          0.0.0.0\r\n"
            "Packet length:      20\r\n"
            "\r\n"
            "Data:\r\n"
            "0000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 08 00 4F 50 51 52 53 ABCDEFGHIJKL..OPQRS\r\n"
            "0013: 54                                                       T\r\n"
            "\r\n" +
                std::string(82, '=') + "\r\n");
}

TEST_F(ReportTest, TextReportsRefuseAnEmptyCaptureAndWriteFailuresAreReported) {
  ClearCaptureBuffer();
  // Both text layouts throw TError with kMsgNoData on an empty list.
  for (TReportKind kind : {TReportKind::ColumnedText, TReportKind::PacketData}) {
    try {
      Report(kind);
      ADD_FAILURE() << "an empty capture was written";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), kMsgNoData);
    }
  }
  // CSV still writes its header for an empty list. The default separator here is ','.
  EXPECT_EQ(Report(TReportKind::Csv).substr(0, 4), "\"N\",");
  // A path inside a directory that does not exist makes SaveReport throw.
  EXPECT_THROW(
      SaveReport(TReportKind::Csv, (FDir / "no" / "dir").string(), CaptureList(), FOptions),
      TError);
}
