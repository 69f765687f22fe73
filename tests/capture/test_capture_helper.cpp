// The capture helper: its stream, its command line, and capturing as an ordinary user that
// holds no capability (the helper holds them), in a network namespace of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/capture/adapter.h"
#include "core/capture/capture_stream.h"
#include "core/capture/ps_manager.h"
#include "core/files/capture_reader.h"
#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/platform/socket_events.h"
#include "core/shared/capture_list.h"
#include "core/shared/date_time.h"
#include "core/shared/sdk_result.h"
#include "tests/capture/live_support.h"
#include "tests/common/granted_helper.h"
#include "tests/common/test_support.h"

using namespace tw;
using namespace tw::test;
namespace cs = tw::capstream;

namespace {

std::string HelperProgram() {
  // Both programs are looked up under the build directory; the tests that use them skip when they
  // are not executable there.
  return std::string(TW_BINARY_DIR) + "/libexec/tarnwick/tarnwick-capture";
}

std::string CliProgram() {
  return std::string(TW_BINARY_DIR) + "/cli/tarnwick-cli";
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> f(size);
  // Byte i is i*13+seed, wrapping at 256 (seed 1 gives 1, 14, 27 ...), so frames with different
  // seeds differ and a mix-up shows.
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(i * 13 + seed);
  return f;
}

// Splits every block of `stream`, in order; fails the test on a damaged one.
std::vector<cs::TBlock> Blocks(const std::vector<uint8_t>& stream) {
  std::vector<cs::TBlock> blocks;
  size_t at = 0;
  while (at < stream.size()) {
    cs::TBlock block;
    size_t size = 0;
    // A block that splits as Incomplete or Broken fails the calling test here; splitting still
    // goes on from whatever size was reported.
    EXPECT_EQ(cs::SplitBlock({stream.data() + at, stream.size() - at}, block, size),
              cs::TSplit::Complete);
    // A zero size would never advance, so the loop stops instead of spinning.
    if (size == 0) break;
    blocks.push_back(block);
    at += size;
  }
  return blocks;
}

}  // namespace

TEST(CaptureStream, IsPcapngThatOurReaderTakesWithTheLocalBlocksSkipped) {
  std::vector<uint8_t> stream;
  cs::AppendSectionHeader(stream, "tarnwick-capture test");
  cs::AppendInterface(stream, 1, 65535, "vb");
  // A nanosecond timestamp; frame i gets t0 + i, which the reader must turn back into the same
  // seconds and nanoseconds.
  const uint64_t t0 = 1700000000ull * 1000000000ull + 123456789;
  const std::vector<size_t> sizes = {14, 61, 1514};
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto f = Pattern(sizes[i], static_cast<uint8_t>(i));
    // The original length exceeds the captured one by 100*i: 14/14, 61/161 and 1514/1714.
    cs::AppendPacket(stream, t0 + i, f.data(), static_cast<uint32_t>(f.size()),
                     static_cast<uint32_t>(f.size() + 100 * i));
    // Status blocks between packets must be passed over by the general reader, not read as frames.
    cs::AppendStatus(stream, {7, cs::TRequest::Filter, cs::TStatusCode::Ok, "between frames"});
  }
  cs::AppendStatistics(stream, t0, {3, 1});

  TTempDir dir;
  const std::string file = (dir / "stream.pcapng").string();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  // The stream written to disk is opened by the program's general capture reader, not the stream's
  // own decoders.
  auto reader = OpenCaptureReader(file);
  EXPECT_EQ(reader->FileFormat(), TCaptureFormat::PcapNg);
  TFrameView frame;
  for (size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_TRUE(reader->Next(frame)) << i;
    EXPECT_EQ(std::vector<uint8_t>(frame.Data, frame.Data + frame.Length),
              Pattern(sizes[i], static_cast<uint8_t>(i)));
    EXPECT_DOUBLE_EQ(frame.Time,
                     DateTimeFromUnix(1700000000, 123456789 + static_cast<uint32_t>(i)));
  }
  // Only the three packet blocks are frames; status and statistics blocks yield none.
  EXPECT_FALSE(reader->Next(frame));

  // And the stream's own decoders give back what went in.
  const auto blocks = Blocks(stream);
  // Nine blocks: section header, interface, three packet/status pairs and statistics, so index 4
  // is the second packet, 5 its status and 8 the statistics.
  ASSERT_EQ(blocks.size(), 9u);
  EXPECT_TRUE(cs::DecodeSectionHeader(blocks[0].Body));
  cs::TInterface link;
  ASSERT_TRUE(cs::DecodeInterface(blocks[1].Body, link));
  EXPECT_EQ(link.LinkType, 1u);
  EXPECT_EQ(link.SnapLength, 65535u);
  EXPECT_EQ(link.Name, "vb");
  // A resolution of 9 means the interface's timestamps are in nanoseconds, matching t0.
  EXPECT_EQ(link.TimeResolution, 9);
  cs::TPacket packet;
  ASSERT_TRUE(cs::DecodePacket(blocks[4].Body, packet));
  EXPECT_EQ(packet.Time, t0 + 1);
  EXPECT_EQ(packet.CapturedLength, 61u);
  EXPECT_EQ(packet.OriginalLength, 161u);
  EXPECT_EQ(std::vector<uint8_t>(packet.Data, packet.Data + 61), Pattern(61, 1));
  cs::TStatus status;
  ASSERT_TRUE(cs::DecodeStatus(blocks[5].Body, status));
  EXPECT_EQ(status.Sequence, 7u);
  EXPECT_EQ(status.Text, "between frames");
  cs::TStatistics stats;
  ASSERT_TRUE(cs::DecodeStatistics(blocks[8].Body, stats));
  EXPECT_EQ(stats.Received, 3u);
  EXPECT_EQ(stats.Dropped, 1u);
}

TEST(CaptureStream, RequestsRoundTripAndDamagedBlocksAreRefused) {
  std::vector<uint8_t> requests;
  cs::TFilterRequest filter;
  filter.Sequence = 3;
  filter.Promiscuous = true;
  // A two-instruction classic BPF program, each instruction given as code, jt, jf, k.
  filter.Program = {{0x28, 0, 0, 12}, {0x6, 0, 0, 0xFFFF}};
  cs::AppendSetFilter(requests, filter);
  const auto frame = Pattern(61, 5);
  cs::AppendSendFrame(requests, 4, frame.data(), static_cast<uint32_t>(frame.size()));
  const auto blocks = Blocks(requests);
  ASSERT_EQ(blocks.size(), 2u);
  cs::TFilterRequest back;
  ASSERT_TRUE(cs::DecodeSetFilter(blocks[0].Body, back));
  EXPECT_EQ(back.Sequence, 3u);
  EXPECT_TRUE(back.Promiscuous);
  ASSERT_EQ(back.Program.size(), 2u);
  EXPECT_EQ(back.Program[1].K, 0xFFFFu);
  uint32_t sequence = 0;
  std::span<const uint8_t> sent;
  ASSERT_TRUE(cs::DecodeSendFrame(blocks[1].Body, sequence, sent));
  EXPECT_EQ(sequence, 4u);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.end()), frame);

  // Block lengths that make no sense, and every cut of a good block.
  auto block = [](uint32_t type, uint32_t total, uint32_t trailer) {
    // The buffer is at least 12 bytes so the type, length and trailer words fit even when the
    // declared total is 8.
    std::vector<uint8_t> b(std::max<uint32_t>(total, 12));
    std::memcpy(b.data(), &type, 4);
    std::memcpy(b.data() + 4, &total, 4);
    std::memcpy(b.data() + b.size() - 4, &trailer, 4);
    return b;
  };
  // Each case breaks one framing rule while the rest of the block is left as it is.
  struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } broken[] = {
      {"below 12", block(cs::kStatus, 8, 8)},
      {"not a multiple of 4", block(cs::kStatus, 18, 18)},
      {"trailer differs", block(cs::kStatus, 16, 20)},
      {"beyond the largest block", block(cs::kStatus, cs::kMaxBlockSize + 4, 0)},
  };
  for (const auto& c : broken) {
    cs::TBlock b;
    size_t size = 0;
    EXPECT_EQ(cs::SplitBlock(c.Bytes, b, size), cs::TSplit::Broken) << c.What;
  }
  // The first block's total length is its body plus 12 bytes (type, length and trailer words);
  // every shorter prefix must be Incomplete and every longer one Complete, since the first block
  // is then whole.
  const size_t first = blocks[0].Body.size() + 12;
  for (size_t cut = 0; cut < requests.size(); ++cut) {
    cs::TBlock b;
    size_t size = 0;
    EXPECT_EQ(cs::SplitBlock({requests.data(), cut}, b, size),
              cut < first ? cs::TSplit::Incomplete : cs::TSplit::Complete)
        << cut;
  }

  // Bodies whose inner lengths point past their end.
  auto body = [](std::initializer_list<uint32_t> words) {
    // Words are copied in host byte order, the order in which the block helper above writes its
    // fields.
    std::vector<uint8_t> b;
    for (uint32_t w : words) {
      const auto* p = reinterpret_cast<const uint8_t*>(&w);
      b.insert(b.end(), p, p + 4);
    }
    return b;
  };
  cs::TPacket packet;
  // Each body below is built so that one inner count or length disagrees with the bytes present,
  // as its message says.
  EXPECT_FALSE(cs::DecodePacket(body({0, 0, 0, 100, 100}), packet)) << "caplen past the body";
  EXPECT_FALSE(cs::DecodePacket(body({1, 0, 0, 0, 0}), packet)) << "another interface";
  cs::TStatus status;
  EXPECT_FALSE(cs::DecodeStatus(body({1, 1, 0, 50}), status));
  EXPECT_FALSE(cs::DecodeSetFilter(body({1, 0, 3, 0, 0}), back)) << "three instructions, one there";
  // 5000 instructions is more than the 4096 that the helper's --filter check also allows.
  EXPECT_FALSE(cs::DecodeSetFilter(body({1, 0, 5000}), back)) << "beyond the kernel's limit";
  EXPECT_FALSE(cs::DecodeSendFrame(body({1, 9, 0}), sequence, sent));
  cs::TInterface link;
  EXPECT_FALSE(cs::DecodeInterface(body({1, 65535, 0x00400002}), link)) << "option past the end";
}

TEST(CaptureStream, SocketReportsRoundTripInBlocksAndDamagedOnesAreRefused) {
  std::vector<TSocketEvent> events(3);
  for (size_t i = 0; i < events.size(); ++i) {
    TSocketEvent& e = events[i];
    // Each event gets distinct values in every field so that a field swapped or dropped in
    // encoding shows up.
    e.Time = 1'000'000'000'123ull + i;
    e.Cookie = 0xC0FFEE00 + i;
    e.Pid = 4000 + static_cast<uint32_t>(i);
    e.Direction = i == 1 ? TSocketEventDirection::Received : TSocketEventDirection::Sent;
    e.Inherited = i == 2;
    e.Family = i == 2 ? 6 : 4;
    e.Protocol = i == 0 ? 17 : 6;
    e.SourcePort = static_cast<uint16_t>(40000 + i);
    e.DestinationPort = 8080;
    e.Source[0] = 127;
    e.Source[3] = 1;
    e.Destination[15] = static_cast<uint8_t>(i);
    // All 16 bytes are used with no terminating NUL, so the name is compared with memcmp rather
    // than as a string.
    std::memcpy(e.Comm, "a-full-16-chars!", 16);  // not terminated, as the kernel may give it
  }
  std::vector<uint8_t> stream;
  cs::AppendSocketEvents(stream, 7, events);
  // An empty event list still produces a block, carrying only the lost count.
  cs::AppendSocketEvents(stream, 9, {});
  cs::AppendPollEvents(stream, 12);
  const auto blocks = Blocks(stream);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].Type, cs::kSocketEvents);
  std::vector<TSocketEvent> back;
  uint64_t lost = 0;
  ASSERT_TRUE(cs::DecodeSocketEvents(blocks[0].Body, lost, back));
  EXPECT_EQ(lost, 7u);
  ASSERT_EQ(back.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(std::memcmp(&back[i].Time, &events[i].Time, 8), 0);
    EXPECT_EQ(back[i].Cookie, events[i].Cookie);
    EXPECT_EQ(back[i].Pid, events[i].Pid);
    EXPECT_EQ(back[i].Direction, events[i].Direction);
    EXPECT_EQ(back[i].Inherited, events[i].Inherited);
    EXPECT_EQ(back[i].Family, events[i].Family);
    EXPECT_EQ(back[i].Protocol, events[i].Protocol);
    EXPECT_EQ(back[i].SourcePort, events[i].SourcePort);
    EXPECT_EQ(back[i].DestinationPort, events[i].DestinationPort);
    EXPECT_EQ(std::memcmp(back[i].Source, events[i].Source, 16), 0);
    EXPECT_EQ(std::memcmp(back[i].Destination, events[i].Destination, 16), 0);
    EXPECT_EQ(std::memcmp(back[i].Comm, events[i].Comm, 16), 0);
  }
  ASSERT_TRUE(cs::DecodeSocketEvents(blocks[1].Body, lost, back)) << "none, but the lost count";
  EXPECT_EQ(lost, 9u);
  // back was not cleared, so an unchanged size of three shows that a block with no reports adds
  // nothing.
  EXPECT_EQ(back.size(), events.size());
  uint32_t sequence = 0;
  ASSERT_TRUE(cs::DecodePollEvents(blocks[2].Body, sequence));
  EXPECT_EQ(sequence, 12u);

  // A block holds at most kMaxEventsPerBlock; a damaged one adds nothing.
  std::vector<uint8_t> full;
  // Five more events than one block may hold; decoding the first block must stop at the limit.
  cs::AppendSocketEvents(full, 0, std::vector<TSocketEvent>(cs::kMaxEventsPerBlock + 5));
  back.clear();
  ASSERT_TRUE(cs::DecodeSocketEvents(Blocks(full)[0].Body, lost, back));
  EXPECT_EQ(back.size(), cs::kMaxEventsPerBlock);
  const std::vector<uint8_t> good(blocks[0].Body.begin(), blocks[0].Body.end());
  // Each case changes one byte of a copy of the good three-event body.
  auto damaged = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  struct {
    const char* What;
    std::vector<uint8_t> Body;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"more reports than there", damaged(8, 4)},
      {"a direction of 2", damaged(16 + 20, 2)},
      {"family 5", damaged(16 + 76 + 22, 5)},
  };
  for (const auto& c : cases) {
    back.clear();
    EXPECT_FALSE(cs::DecodeSocketEvents(c.Body, lost, back)) << c.What;
    // A refused body must leave back empty: decoding adds nothing unless the whole block is good.
    EXPECT_TRUE(back.empty()) << c.What;
  }
}

TEST(CaptureHelperProgram, RefusesWhatItDoesNotNeed) {
  // Skipped rather than failed when the helper was not built.
  if (access(HelperProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "the helper is not built";
  struct {
    const char* Arguments;
    const char* Says;
  } cases[] = {
      {"", "--interface and --fd are needed"},
      {"-i lo", "--interface and --fd are needed"},
      {"-i lo --fd 3 --output /tmp/x", "unknown argument --output"},
      {"-i lo --fd 3 -i eth0", "--interface is given twice"},
      {"-i ../etc --fd 3", "not an interface name"},
      {"-i averyveryverylongname --fd 3", "not an interface name"},
      {"-i lo --fd 2", "--fd takes a descriptor number other than 0 and 2"},
      {"-i lo --fd 3 --snaplen 0", "--snaplen takes 1 to 262144"},
      {"-i lo --fd 3 --buffer-size 99999999999", "--buffer-size takes"},
      {"-i lo --fd 3 --timeout -5", "--timeout takes"},
      {"-i lo --fd 3 --filter '2,6 0 0 1'", "four numbers for each of its 2 instructions"},
      {"-i lo --fd 3 --filter '1,6 0 0 x'", "instruction 1 of the filter program is not a number"},
      {"-i lo --fd 3 --filter '5000'", "instruction count (1 to 4096)"},
      {"-i lo --fd 3 --promiscuous=yes", "--promiscuous takes no value"},
      {"-i lo --fd", "--fd needs a value"},
      {"-i lo --fd 9", "descriptor 9 is not open"},
      {"-i lo --fd 1 --control", "--control needs a socket"},
      {"--processes sent --fd 3", "--processes needs --fd and --control"},
      {"--processes every --fd 3 --control", "--processes takes sent or all"},
      {"--processes all -i lo --fd 3 --control", "--processes opens no interface"},
      {"--processes all --fd 1 --control", "--control needs a socket"},
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string out =
        RunCommand(HelperProgram() + " " + c.Arguments + " 2>&1 >/dev/null", &status);
    // Every refused command line must end with exit status 2.
    EXPECT_EQ(status, 2) << c.Arguments << ": " << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << c.Arguments << ": " << out;
  }
}

// ---- Live, as an ordinary user ----

#define TW_HELPER_TEST(Name)                                                             \
  TEST(HelperLive, Name) {                                                               \
    TW_SKIP_WITHOUT_ROOT();                                                              \
    TGrantedHelper helper;                                                               \
    if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error(); \
    TVethNamespace ns;                                                                   \
    RunTestInNamespaceAsUser(ns, "InNamespace.DISABLED_" #Name, helper);                 \
  }                                                                                      \
  TEST(InNamespace, DISABLED_##Name)

TW_HELPER_TEST(AUserWithoutAnyCapabilityCapturesAndSendsThroughTheHelper) {
  // The test body runs as the ordinary user inside the namespace, so it must hold no effective
  // capability of its own.
  ASSERT_EQ(EffectiveCapabilitiesOf("self"), 0u) << "the test runs as an ordinary user";
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  auto va = manager.FindAdapter("va");
  auto vb = manager.FindAdapter("vb");
  ASSERT_TRUE(va && vb);

  THNAdapter sender;
  sender.SetConfig(va);
  ASSERT_EQ(sender.OpenAdapter(), HNERR_OK) << sender.LastError();
  TFrameCollector collected(
      [](const uint8_t* d, uint32_t n) { return n >= 14 && d[12] == 0x88 && d[13] == 0xB5; });
  THNAdapter receiver;
  receiver.SetConfig(vb);
  receiver.SetOnPacketRecv(collected.Handler());
  ASSERT_EQ(receiver.OpenAdapter(), HNERR_OK) << receiver.LastError();
  // Both adapters must have opened through the helper, as the user could not open them directly.
  ASSERT_TRUE(sender.ThroughHelper());
  ASSERT_TRUE(receiver.ThroughHelper());

  // The helpers hold nothing once the interface is open, and can gain nothing.
  for (pid_t helper : {sender.HelperPid(), receiver.HelperPid()}) {
    const std::string pid = std::to_string(helper);
    EXPECT_EQ(EffectiveCapabilitiesOf(pid), 0u) << "helper " << pid;
    std::ifstream status("/proc/" + pid + "/status");
    std::string text((std::istreambuf_iterator<char>(status)), {});
    // NoNewPrivs set to 1 means no later execve can give the helper more privileges.
    EXPECT_NE(text.find("NoNewPrivs:\t1"), std::string::npos) << text;
  }

  std::vector<uint8_t> frame(60, 0);
  // Destination is vb's MAC and source va's, so the frame goes across the veth pair to the
  // receiver.
  std::memcpy(frame.data(), vb->MACAddress().FValue, 6);
  std::memcpy(frame.data() + 6, va->MACAddress().FValue, 6);
  frame[12] = 0x88;
  frame[13] = 0xB5;
  for (uint8_t i = 0; i < 20; ++i) {
    // Byte 14 numbers the frames 0 to 19 so that loss and order can be checked on arrival.
    frame[14] = i;
    ASSERT_EQ(sender.SyncSend(frame.data(), frame.size()), HNERR_OK) << sender.LastError();
  }
  ASSERT_TRUE(WaitFor([&] { return collected.Count() >= 20; }));
  const auto frames = collected.Frames();
  // Frames must arrive in the order sent, with none missing in the first 20.
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(frames[i][14], i);
  ASSERT_EQ(receiver.UpdateAdapterStatistics(), HNERR_OK);
  EXPECT_EQ(receiver.CaptureDrops(), 0u);

  // Closing ends the helpers.
  const pid_t helper = receiver.HelperPid();
  EXPECT_EQ(receiver.CloseAdapter(), HNERR_OK);
  EXPECT_FALSE(receiver.ThroughHelper());
  // Signal 0 only tests existence; it fails once the helper has exited and been reaped by the
  // adapter.
  EXPECT_NE(kill(helper, 0), 0) << "the helper is gone and reaped";
}

namespace {

// Starts a program (argv[0] looked up on PATH) with its output in `log`; returns its pid.
pid_t Start(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  // The log is opened as the child's stdout, and stderr is then made a copy of it, so both go into
  // one file.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // argv needs non-const char pointers; the copy stays alive until after the spawn.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 when the spawn failed, which callers check with ASSERT_GT.
  return rc == 0 ? pid : -1;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The pid of a child process of `parent` named `comm` (cut to 15 characters by the kernel), or -1.
pid_t ChildNamed(pid_t parent, const std::string& comm) {
  // This file lists only children of the main thread, which is the thread that started the helper
  // in the programs checked here.
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child;
  while (children >> child)
    if (ReadFile("/proc/" + std::to_string(child) + "/comm").rfind(comm.substr(0, 15), 0) == 0)
      return child;
  return -1;
}

// Gone, or a zombie waiting for a parent that no longer reaps.
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in stat may itself contain ')', so the last one is searched; the state letter
  // comes two characters after it.
  const size_t close = stat.rfind(')');
  // An empty read means the process is gone; state Z means it exited but is not yet reaped.
  return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

}  // namespace

TEST(HelperLive, CliCapturesAsAUserAndItsHelperEndsWithIt) {
  TW_SKIP_WITHOUT_ROOT();
  if (access(CliProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "tarnwick-cli is not built";
  TGrantedHelper helper;
  if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error();
  TVethNamespace ns;
  ASSERT_TRUE(ns.Ready()) << ns.Error();
  const std::string home = helper.Home();
  const std::string cliCopy = helper.Copy(CliProgram());
  ASSERT_FALSE(cliCopy.empty());
  // AsUser() is a command prefix; the same as words for spawning.
  std::vector<std::string> asUser = {"ip", "netns", "exec", ns.Name()};
  for (const std::string& w : Words(helper.AsUser())) {
    std::string word = w;
    // AsUser is meant for a shell and may quote its words; without a shell the quotes would reach
    // the program, so they are removed.
    word.erase(std::remove(word.begin(), word.end(), '\''), word.end());
    asUser.push_back(word);
  }
  auto run = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = asUser;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };

  // 1. Capture 20 frames into a pcapng file; they are sent through the helper too.
  const std::string out = home + "/out.pcapng";
  const std::string log = home + "/capture.log";
  // With -c 20 the capture ends by itself after 20 frames.
  const pid_t cli = Start(run({cliCopy, "capture", "-i", "vb", "-c", "20", "-w", out}), log);
  ASSERT_GT(cli, 0);
  pid_t capturing = -1;
  ASSERT_TRUE(WaitFor([&] { return (capturing = ChildNamed(cli, "tarnwick-capture")) > 0; }));
  // Frames are sent only once the log says the capture runs, so none of the 20 can go out before
  // it starts.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("Capturing on vb") != std::string::npos; },
                      std::chrono::seconds(10)))
      << ReadFile(log);
  // Both the program and its helper child must hold no effective capability while capturing.
  EXPECT_EQ(EffectiveCapabilitiesOf(std::to_string(cli)), 0u) << "tarnwick-cli holds no right";
  EXPECT_EQ(EffectiveCapabilitiesOf(std::to_string(capturing)), 0u) << "nor, by now, its helper";

  const std::string raw = home + "/frame.raw";
  int status = -1;
  // The frame file is built and sent as the ordinary user too; 20 copies go out on va and arrive
  // on vb.
  RunCommand("ip netns exec " + ns.Name() + " " + helper.AsUser() + cliCopy + " build udp -o '" +
                 raw + "' 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  const std::string sent = RunCommand("ip netns exec " + ns.Name() + " " + helper.AsUser() +
                                          cliCopy + " send -i va '" + raw + "' --count 20 2>&1",
                                      &status);
  EXPECT_EQ(status, 0) << sent;
  int exitStatus = -1;
  ASSERT_TRUE(
      WaitFor([&] { return waitpid(cli, &exitStatus, WNOHANG) == cli; }, std::chrono::seconds(10)))
      << ReadFile(log);
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << ReadFile(log);
  // The helper must end with the program that started it.
  EXPECT_TRUE(WaitFor([&] { return Ended(capturing); }));
  auto reader = OpenCaptureReader(out);
  TFrameView frame;
  int frames = 0;
  while (reader->Next(frame)) ++frames;
  // Exactly 20 frames in the file: none lost and none extra.
  EXPECT_EQ(frames, 20) << ReadFile(log);

  // 2. Killed outright, the program leaves no helper behind: it ends within a second.
  const pid_t second = Start(run({cliCopy, "capture", "-i", "vb"}), log);
  ASSERT_GT(second, 0);
  pid_t orphan = -1;
  ASSERT_TRUE(WaitFor([&] { return (orphan = ChildNamed(second, "tarnwick-capture")) > 0; }));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("Capturing on vb") != std::string::npos; },
                      std::chrono::seconds(10)))
      << ReadFile(log);
  // SIGKILL gives the program no chance to stop its helper; the helper has to notice on its own.
  ASSERT_EQ(kill(second, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  // The program is reaped; the orphaned helper may then linger as a zombie of its new parent,
  // which Ended accepts.
  waitpid(second, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return Ended(orphan); }, std::chrono::seconds(3)));
  // Measured from the kill: the helper has to be gone within one second.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
}

TEST(HelperLive, RefusalsNameTheGroupOrTheMissingRights) {
  TW_SKIP_WITHOUT_ROOT();
  if (access(CliProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "tarnwick-cli is not built";
  TGrantedHelper helper;
  if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error();
  const std::string cli = helper.Copy(CliProgram());
  ASSERT_FALSE(cli.empty());
  int status = -1;
  // Only the group may run it (as the install verbs leave it); the user is not in the group.
  ASSERT_EQ(chmod(helper.Path().c_str(), 0750), 0);
  std::string out = RunCommand(helper.AsUser() + cli + " capture -i lo -c 1 2>&1", &status);
  // Both refusals must end with exit status 1 and a message that names the helper's path.
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Only members of the group \"tarnwick\" may capture through the capture "
                     "helper " +
                     helper.Path()),
            std::string::npos)
      << out;
  // Runnable, but without the rights (a copy loses them).
  ASSERT_EQ(chmod(helper.Path().c_str(), 0755), 0);
  // Removes the file capabilities, leaving a helper that can run but has no rights.
  RunCommand("setcap -r '" + helper.Path() + "'");
  out = RunCommand(helper.AsUser() + cli + " capture -i lo -c 1 2>&1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(
      out.find("The capture helper " + helper.Path() + " has not been granted the capture rights"),
      std::string::npos)
      << out;
}

namespace {

// The TCP ports of an IPv4 frame with an Ethernet header (as on lo); false for anything else.
bool TcpPorts(const uint8_t* frame, size_t size, uint16_t& source, uint16_t& destination) {
  // Needs the fixed IPv4 header (34 bytes with Ethernet), EtherType 0x0800 and protocol 6.
  if (size < 34 || frame[12] != 0x08 || frame[13] != 0x00 || frame[23] != 6) return false;
  const size_t transport = 14 + size_t(frame[14] & 0x0F) * 4;
  // Only the four port bytes must lie inside the frame.
  if (transport + 4 > size) return false;
  source = static_cast<uint16_t>(frame[transport] << 8 | frame[transport + 1]);
  destination = static_cast<uint16_t>(frame[transport + 2] << 8 | frame[transport + 3]);
  return true;
}

}  // namespace

// The kernel method of process attribution as an ordinary user: the helper loads the kernel
// programs (it holds cap_bpf and cap_perfmon) and passes their reports on, so tarnwick-cli,
// holding no capability, credits every packet of short-lived curl clients and of a local
// server to the process that sent it.
TEST(HelperLive, KernelAttributionThroughTheHelperAsAUser) {
  TW_SKIP_WITHOUT_ROOT();
  if (access(CliProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "tarnwick-cli is not built";
  if (!HaveProgram("curl") || !HaveProgram("nsenter") || access("/usr/bin/python3", X_OK) != 0)
    GTEST_SKIP() << "needs curl, nsenter and /usr/bin/python3";
  {
    std::string why;
    // The kernel method is first tried with this root process's own rights; if the kernel lacks it
    // the test skips, so a later failure points at the helper path.
    if (!OpenKernelSocketEvents({}, why)) GTEST_SKIP() << "no kernel method here: " << why;
  }
  TGrantedHelper helper;
  if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error();
  TVethNamespace ns;
  ASSERT_TRUE(ns.Ready()) << ns.Error();
  const std::string cliCopy = helper.Copy(CliProgram());
  ASSERT_FALSE(cliCopy.empty());
  const std::string home = helper.Home();
  constexpr uint16_t kServerPort = 8080;
  const std::string filterFile = home + "/port.xml";
  {
    TFilter filter;
    {
      TFilterLock lock(filter);
      filter.Ports().Add(kServerPort);
    }
    // Written by this root process; 0644 lets the ordinary user's program read it.
    filter.SaveToFile(filterFile);
    chmod(filterFile.c_str(), 0644);
  }
  // Only the network namespace: "ip netns exec" would mount a /sys of its own, without the
  // cgroup v2 hierarchy that the kernel programs are attached to.
  std::vector<std::string> inNamespace = {"nsenter", "--net=/run/netns/" + ns.Name()};
  std::vector<std::string> asUser = inNamespace;
  for (const std::string& w : Words(helper.AsUser())) {
    std::string word = w;
    word.erase(std::remove(word.begin(), word.end(), '\''), word.end());
    asUser.push_back(word);
  }
  auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };

  // A server of the user's, running from before the capture: the kernel programs never saw its
  // listener, so the socket table names it (the user's own process), not the client that
  // received its frames.
  const std::string serverLog = home + "/server.log";
  const pid_t server =
      Start(with(asUser, {"/usr/bin/python3", "-u", "-m", "http.server",
                          std::to_string(kServerPort), "--bind", "127.0.0.1", "--directory", home}),
            serverLog);
  ASSERT_GT(server, 0);
  // Ends and reaps the server on every way out of the test, including a failed ASSERT.
  struct TEndServer {
    pid_t Pid;
    ~TEndServer() {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  } endServer{server};
  // python3 runs with -u, so its "Serving" line reaches the log without waiting for a buffer to
  // fill.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(serverLog).find("Serving") != std::string::npos; },
                      std::chrono::seconds(10)))
      << ReadFile(serverLog);
  const std::string out = home + "/processes.pcapng";
  const std::string log = home + "/capture.log";
  const pid_t cli = Start(with(asUser, {cliCopy, "capture", "-i", "lo", "--process", "--filter",
                                        filterFile, "-a", "60", "-w", out}),
                          log);
  ASSERT_GT(cli, 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("Capturing on lo") != std::string::npos; },
                      std::chrono::seconds(10)))
      << ReadFile(log);
  // The log has to name the kernel method, not the socket table fallback.
  EXPECT_NE(ReadFile(log).find("Process attribution: kernel\n"), std::string::npos)
      << ReadFile(log);
  EXPECT_EQ(EffectiveCapabilitiesOf(std::to_string(cli)), 0u) << "tarnwick-cli holds no right";
  {
    // Both helpers (the capture's and the one reporting processes) hold nothing by now.
    std::ifstream children("/proc/" + std::to_string(cli) + "/task/" + std::to_string(cli) +
                           "/children");
    int helpers = 0;
    // Every child is counted and checked; exactly two helpers are expected.
    for (pid_t child; children >> child; ++helpers)
      EXPECT_EQ(EffectiveCapabilitiesOf(std::to_string(child)), 0u) << "helper " << child;
    EXPECT_EQ(helpers, 2);
  }

  // Clients that connect, ask and exit at once, each from a port of its own.
  std::map<uint16_t, pid_t> clients;
  for (uint16_t port = 41001; port <= 41005; ++port) {
    const pid_t curl =
        Start(with(inNamespace, {"curl", "-s", "-o", "/dev/null", "--local-port",
                                 std::to_string(port), "http://127.0.0.1:8080/port.xml"}),
              home + "/curl.log");
    ASSERT_GT(curl, 0);
    int status = -1;
    // Each client is waited for before the next starts, so every one has exited long before the
    // capture ends.
    ASSERT_EQ(waitpid(curl, &status, 0), curl);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "curl from port " << port;
    clients[port] = curl;
  }
  // Gives the last frames time to reach the capture before it is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // SIGINT asks for an orderly stop, which must write the file and exit with 0.
  kill(cli, SIGINT);
  int exitStatus = -1;
  ASSERT_TRUE(
      WaitFor([&] { return waitpid(cli, &exitStatus, WNOHANG) == cli; }, std::chrono::seconds(10)))
      << ReadFile(log);
  ASSERT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << ReadFile(log);

  // The written file is loaded into the emptied main capture list, where the attributions are read
  // back.
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad(out, stMainSession).Ok) << ReadFile(log);
  TListLock<TCaptureList> lock(CaptureList());
  std::map<uint16_t, int> framesOf;
  for (const auto& item : CaptureList()) {
    uint16_t source = 0, destination = 0;
    // The port filter kept only the exchange on 8080, so every frame must be TCP.
    ASSERT_TRUE(TcpPorts(item.BytesPointer(), item.BytesLength(), source, destination));
    const bool fromClient = destination == kServerPort;
    // The client's port is whichever end is not the server's.
    const uint16_t clientPort = fromClient ? source : destination;
    ASSERT_EQ(clients.count(clientPort), 1u) << source << " -> " << destination;
    ++framesOf[clientPort];
    const TFrameProcess* process = CaptureList().ProcessOf(item);
    ASSERT_NE(process, nullptr) << source << " -> " << destination;
    // Frames to the server are credited to the curl that sent them; frames from it to the python3
    // server started before the capture.
    if (fromClient) {
      EXPECT_EQ(process->Pid, static_cast<uint32_t>(clients[clientPort])) << source;
      EXPECT_EQ(process->Name, "curl");
    } else {
      EXPECT_EQ(process->Pid, static_cast<uint32_t>(server)) << destination;
      EXPECT_TRUE(process->Name.starts_with("python3")) << process->Name;
    }
  }
  for (const auto& [port, pid] : clients)
    EXPECT_GE(framesOf[port], 6) << "the exchange of the client on port " << port;
}

// A helper granted the capture rights alone: capture works, the process attribution falls back
// to the socket table and says why.
TEST(HelperLive, WithoutTheRightsForEbpfTheSocketTableAndWhy) {
  TW_SKIP_WITHOUT_ROOT();
  if (access(CliProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "tarnwick-cli is not built";
  TGrantedHelper helper;
  if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error();
  const std::string cli = helper.Copy(CliProgram());
  ASSERT_FALSE(cli.empty());
  int status = -1;
  // Grants only the capture rights, without CAP_BPF and CAP_PERFMON, so the kernel method cannot
  // be loaded.
  RunCommand("setcap cap_net_raw,cap_net_admin=ep '" + helper.Path() + "'", &status);
  ASSERT_EQ(status, 0);
  // Both commands must still succeed and report the socket table fallback with its reason.
  for (const std::string command : {" capture -i lo --process -a 0.3", " loopback -a 0.3"}) {
    const std::string out = RunCommand(helper.AsUser() + cli + command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << ": " << out;
    EXPECT_NE(out.find("Process attribution: socket table (kernel method unavailable: the capture "
                       "helper lacks CAP_BPF and CAP_PERFMON"),
              std::string::npos)
        << command << ": " << out;
  }
}
