// The loopback capture file: the bytes it writes, every field read back, the files it refuses,
// records cut short or claiming more than the file holds, and a failed save.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/tools/lcap_file.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

TLBSessionItem Packet(uint32_t pid, std::string name, std::string payload, TFlowDirection d) {
  TLBSessionItem item = TLBSessionItem::CreateFromBuffer(
      reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  item.FTimeStamp = 46000.5 + pid / 1000.0;
  item.FProcessID = pid;
  item.FProcessName = std::move(name);
  // The protocol alternates with the pid's parity, so a file of mixed packets carries both
  // protocol values.
  item.FProtocol = pid % 2 ? 6 : 17;
  TIPAddr::Parse("127.0.0.1", item.FLocalAddr);
  item.FLocalPort = static_cast<uint16_t>(40000 + pid);
  TIPAddr::Parse("127.0.0.2", item.FRemoteAddr);
  item.FRemotePort = 8080;
  item.FDirection = d;
  return item;
}

// Appends under the list's lock, the same lock the writers and readers take.
void Fill(TLBSessionList& list, std::initializer_list<TLBSessionItem> items) {
  TListLock<TLBSessionList> lock(list);
  for (const TLBSessionItem& item : items) list.Items().push_back(item);
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Copies the four bytes in the order the host stores them, and the expected files below are built
// from these bytes.
std::string LE32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// A record as the format lays it out, with lengths that may lie.
std::string Record(int32_t nameLength, const std::string& name, int32_t payloadLength,
                   const std::string& payload, double time = 46000.25) {
  // The fields in order: time as an 8-byte double, pid 4242, name length, name, direction byte,
  // protocol, addresses, ports, payload length and payload. The lengths are written as given and
  // not counted from the strings, so a case can claim more or fewer bytes than follow.
  std::string r(8, '\0');
  std::memcpy(r.data(), &time, 8);
  r += LE32(4242) + LE32(nameLength) + name;
  r += '\1';
  // The addresses have no family byte in front of them, as in a version 2 file.
  r += LE32(6) + std::string("\x7F\0\0\x01\x7F\0\0\x01", 8) + std::string("\x90\x1F\x39\xC8", 4);
  r += LE32(payloadLength) + payload;
  return r;
}

// Eight bytes: a 3-byte signature, a version byte and the packet count.
std::string Header(uint32_t count, char version = 2, const char* signature = "LCP") {
  return std::string(signature, 3) + version + LE32(static_cast<int32_t>(count));
}

TEST(LcapFile, WritesTheDocumentedBytes) {
  TLBSessionList list;
  Fill(list, {Packet(7, "/usr/bin/a", "hi", fdSTOC)});
  const std::string bytes = LcapBytes(list);
  double time = 46000.5 + 7 / 1000.0;
  // The header fills the first 8 bytes, so the time stamp is copied in at offset 8.
  std::string expected = Header(1) + std::string(8, '\0');
  std::memcpy(expected.data() + 8, &time, 8);
  // Name length 10 is the length of "/usr/bin/a". The direction byte 1 stands for fdSTOC, as
  // `Record` writes it. Pid 7 is odd, so the protocol is 6.
  expected += LE32(7) + LE32(10) + "/usr/bin/a" + '\1' + LE32(6);
  expected += std::string("\x7F\0\0\x01\x7F\0\0\x02", 8) + std::string("\x47\x9C\x90\x1F", 4);
  expected += LE32(2) + "hi";
  EXPECT_EQ(bytes, expected);
}

TEST(LcapFile, IPv6PacketsMakeAVersionThreeFile) {
  TLBSessionList list;
  TLBSessionItem v6 = Packet(9, "curl", "hi", fdCTOS);
  TIPAddr::Parse("::1", v6.FLocalAddr);
  TIPAddr::Parse("fe80::2", v6.FRemoteAddr);
  Fill(list, {Packet(7, "a", "x", fdSTOC), v6});
  const std::string bytes = LcapBytes(list);
  // A single IPv6 packet makes the whole file version 3, with the header counting both packets.
  EXPECT_EQ(bytes.substr(0, 8), Header(2, 3));
  // The IPv4 record's addresses: family 4 and 4 bytes each.
  const size_t first = 8 + 8 + 4 + 4 + 1 + 1 + 4;
  // Offset 30 = header 8 + time 8 + pid 4 + name length 4 + name "a" 1 + direction 1 + protocol 4,
  // which is where the first record's family byte sits.
  EXPECT_EQ(bytes.substr(first, 9), std::string("\x04\x7F\0\0\x01\x7F\0\0\x02", 9));
  TLBSessionList loaded;
  const std::vector<uint8_t> raw = Bytes(bytes);
  ASSERT_TRUE(ReadLcapBytes(raw, loaded).Ok);
  ASSERT_EQ(loaded.Count(), 2u);
  EXPECT_EQ(loaded[0].FLocalAddr, list[0].FLocalAddr);
  EXPECT_EQ(loaded[1].FLocalAddr, v6.FLocalAddr);
  EXPECT_EQ(loaded[1].FRemoteAddr, v6.FRemoteAddr);
  EXPECT_EQ(loaded[1].FRemotePort, 8080);
  EXPECT_EQ(loaded[1].FBytes, v6.FBytes);
  // A family that is neither is refused with its record.
  std::string bad = bytes;
  // Changes only the family byte of the first record, so the refusal is pinned to that byte and
  // the message names Record 1.
  bad[first] = 5;
  TLBSessionList none;
  const TLcapLoad result = ReadLcapBytes(Bytes(bad), none);
  EXPECT_FALSE(result.Ok);
  EXPECT_NE(result.Error.find("Record 1: the address family 5"), std::string::npos) << result.Error;
}

TEST(LcapFile, RoundTripKeepsEveryFieldAndNumbersFromOne) {
  TTempDir dir;
  const std::string file = (dir.Path() / "three.lcap").string();
  TLBSessionList saved;
  // 300 bytes counting up and wrapping: every byte value, zero included, must survive the round
  // trip.
  std::string binary(300, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i);
  // An empty name, an empty payload and pid 0 check that zero-length fields round-trip.
  Fill(saved, {Packet(3, "/usr/bin/python3.11", "GET / HTTP/1.0\r\n\r\n", fdCTOS),
               Packet(4, "", binary, fdSTOC), Packet(0, "System", "", fdCTOS)});
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  WriteLcapFile(file, saved,
                [&](uint32_t done, uint32_t total) { progress.emplace_back(done, total); });
  // The last progress call reports all three packets as done.
  EXPECT_EQ(progress.back(), std::make_pair(3u, 3u));

  TLBSessionList loaded;
  const TLcapLoad result = ReadLcapFile(file, loaded);
  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(result.HeaderCount, 3u);
  ASSERT_EQ(loaded.Count(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TLBSessionItem& a = saved[i];
    const TLBSessionItem& b = loaded[i];
    // Record numbers start at 1 in a list that was empty.
    EXPECT_EQ(b.FRecNo, i + 1);
    EXPECT_EQ(b.FTimeStamp, a.FTimeStamp);
    EXPECT_EQ(b.FProcessID, a.FProcessID);
    EXPECT_EQ(b.FProcessName, a.FProcessName);
    EXPECT_EQ(b.FProtocol, a.FProtocol);
    EXPECT_EQ(b.FLocalAddr, a.FLocalAddr);
    EXPECT_EQ(b.FLocalPort, a.FLocalPort);
    EXPECT_EQ(b.FRemoteAddr, a.FRemoteAddr);
    EXPECT_EQ(b.FRemotePort, a.FRemotePort);
    EXPECT_EQ(b.FDirection, a.FDirection);
    EXPECT_EQ(b.FBytes, a.FBytes);
  }
  // Loading into a list that holds packets numbers on from its count.
  EXPECT_TRUE(ReadLcapFile(file, loaded).Ok);
  // A second load appends after the three records already there, so those are numbered 4 to 6, and
  // index 5 holds 6.
  EXPECT_EQ(loaded[5].FRecNo, 6u);
  EXPECT_EQ(LcapLoadProgressText(2, 3), "Processing, 2 of 3 packets loaded");
  EXPECT_EQ(LcapSaveProgressText(2, 3), "Saving, 2 of 3 packets stored");
}

struct TReadCase {
  const char* Name;
  std::string Bytes;
  // How many packets the list holds after the read, error or not; records read before a bad one
  // are kept.
  size_t Loaded;
  std::string Error;  // part of the message; empty: loads without error
};

// The header count neither limits nor checks the records that follow: 7 records load under a count
// of 5. But a count of 0 is refused, and a count of 3 with no records loads nothing without error.
TEST(LcapFile, ReaderCases) {
  const std::string good = Record(3, "abc", 2, "hi");
  const std::string sevenRecords = [&] {
    std::string s;
    for (int i = 0; i < 7; ++i) s += good;
    return s;
  }();
  const TReadCase cases[] = {
      {"version byte 1", Header(1, 1) + good, 0, kLcapUnsupportedText},
      {"count 0 with records after it", Header(0) + good, 0, kLcapUnsupportedText},
      {"other signature", Header(1, 2, "LCX") + good, 0, kLcapUnsupportedText},
      {"header cut short", Header(1).substr(0, 6), 0, kLcapUnsupportedText},
      {"count 5 with 7 records", Header(5) + sevenRecords, 7, ""},
      {"header only", Header(3), 0, ""},
      {"lengths 0 and below carry no bytes", Header(2) + Record(0, "", -5, "") + good, 2, ""},
      {"cut in the fixed fields", Header(2) + good + good.substr(0, 10), 1,
       "Record 2 is cut short"},
      {"cut in the payload", Header(2) + good + good.substr(0, good.size() - 1), 1,
       "Record 2: the payload length 2 is larger than the rest of the file (1 bytes)"},
      {"name longer than the file", Header(2) + good + Record(1000, "abc", 2, "hi"), 1,
       "Record 2: the process name length 1000 is larger than the rest of the file"},
      {"name length near 2^31", Header(1) + Record(0x7FFFFFF0, "abc", 0, ""), 0,
       "is larger than the rest of the file"},
      {"payload longer than the file", Header(1) + Record(3, "abc", 50, "hi"), 0,
       "the payload length 50 is larger than the rest of the file"},
      {"payload above 65535", Header(1) + Record(0, "", 70000, std::string(70000, 'x')), 0,
       "the payload length 70000 is larger than 65535 bytes"},
      {"time stamp not a number", Header(1) + Record(0, "", 0, "", std::nan("")), 0,
       "the time stamp is not a date"},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLBSessionList list;
    const std::vector<uint8_t> bytes = Bytes(c.Bytes);
    const TLcapLoad result = ReadLcapBytes(bytes, list);
    EXPECT_EQ(list.Count(), c.Loaded);
    EXPECT_EQ(result.Ok, c.Error.empty());
    // `find` of an empty string returns 0, so for cases without an expected error only the `Ok`
    // check above tests them.
    EXPECT_NE(result.Error.find(c.Error), std::string::npos) << result.Error;
    if (!c.Error.empty()) {
      EXPECT_FALSE(result.Error.empty());
    }
  }
}

// The second record claims a 9-byte name. That name swallows its direction, its protocol and one
// address byte, so the fields after it run out before the payload length, and only the first
// record loads.
TEST(LcapFile, ReadsAFileAsItsBytesAndNamesAMissingOne) {
  TTempDir dir;
  const std::string file = (dir.Path() / "cut.lcap").string();
  std::ofstream(file, std::ios::binary)
      << Header(9) << Record(3, "abc", 2, "hi") << Record(9, "abc", 2, "hi");
  TLBSessionList list;
  TLcapLoad result = ReadLcapFile(file, list);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_NE(result.Error.find("Record 2"), std::string::npos) << result.Error;
  // A missing file is reported with its name.
  result = ReadLcapFile((dir.Path() / "none.lcap").string(), list);
  EXPECT_FALSE(result.Ok);
  EXPECT_NE(result.Error.find("none.lcap"), std::string::npos) << result.Error;
}

// Sorted names, so a save that leaves a temporary or partial file beside the target fails the
// comparison.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves with a file-size limit of `limit` bytes (a full disk), in the death test's child.
void SaveWithFileSizeLimit(const std::string& file, TLBSessionList& list, rlim_t limit) {
  // Writes past `limit` bytes fail from here on, standing in for a full disk.
  rlimit r{limit, limit};
  setrlimit(RLIMIT_FSIZE, &r);
  // With SIGXFSZ ignored, an oversized write fails with EFBIG ("File too large") instead of
  // killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    WriteLcapFile(file, list);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    // Exit code 3 with the message on standard error is what `EXPECT_EXIT` matches. A save that
    // does not throw exits 0 and fails the test.
    std::exit(3);
  }
  std::exit(0);
}

TEST(LcapFile, AFailedSaveKeepsThePreviousFile) {
  TTempDir dir;
  const std::string file = (dir.Path() / "kept.lcap").string();
  TLBSessionList small;
  Fill(small, {Packet(1, "/bin/a", "old", fdCTOS)});
  WriteLcapFile(file, small);
  const std::string before = LcapBytes(small);

  // The disk "fills" after 4 KiB (the file-size limit), in a child process.
  TLBSessionList big;
  // Twenty payloads of 1000 bytes go well past the 4096-byte limit.
  for (int i = 0; i < 20; ++i) Fill(big, {Packet(2, "/bin/b", std::string(1000, 'x'), fdCTOS)});
  // The death test runs the save in a child process, so the file-size limit never applies to the
  // test process.
  EXPECT_EXIT(SaveWithFileSizeLimit(file, big, 4096), testing::ExitedWithCode(3),
              "Unable to write .*kept.lcap \\(File too large\\)");
  std::ifstream in(file, std::ios::binary);
  // The earlier file must still hold exactly the single packet saved first.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"kept.lcap"});

  // An empty list is not saved either.
  TLBSessionList empty;
  // Saving an empty list throws, and neither replaces the file nor leaves another one beside it.
  EXPECT_THROW(WriteLcapFile(file, empty), std::exception);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"kept.lcap"});
}

}  // namespace
}  // namespace tw::test
