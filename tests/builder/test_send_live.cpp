// Sending, as users run it: tarnwick-cli send and the engine's sender, on a veth pair inside a
// network namespace made for the test, with the frames captured at the other end by the engine.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "core/builder/packet_sender.h"
#include "core/builder/packet_templates.h"
#include "core/builder/raw_packet.h"
#include "core/capture/adapter.h"
#include "core/capture/ps_manager.h"
#include "core/shared/errors.h"
#include "core/shared/sdk_result.h"
#include "tests/builder/builder_fixture.h"
#include "tests/common/veth_pair.h"

using namespace tw;
using namespace tw::test;

// Each send test runs on a veth pair named with the "i16" prefix. Frames go out on i16a and are
// received on i16b.
#define TW_SEND_TEST(Name) TW_VETH_PAIR_TEST(SendLive, Name, "i16")

namespace {

using TFrameBytes = std::vector<uint8_t>;

// Empty when the CLI was not built. Each CLI test skips on an empty path.
std::string Cli() {
  const std::string path = std::string(TW_BINARY_DIR) + "/cli/tarnwick-cli";
  return std::filesystem::exists(path) ? path : std::string();
}

// A frame of `size` bytes from the "a" end's address with a byte pattern marked by `tag`.
TFrameBytes TaggedFrame(size_t size, uint8_t tag) {
  // The pattern i*13+tag makes each byte depend on both position and tag; for example, byte 14 of
  // tag 1 is 183. The header bytes are then overwritten: a broadcast destination, the first source
  // byte and the EtherType.
  TFrameBytes f(size, 0);
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(i * 13 + tag);
  std::memset(f.data(), 0xFF, 6);
  f[6] = 0x02;  // a locally administered source address
  f[12] = 0x88;
  f[13] = 0xB5;  // a local experimental EtherType
  return f;
}

// Stops the test with the receiver's error when the "b" end could not be opened for capture.
#define TW_NEED_RECEIVER(receiver) \
  ASSERT_EQ((receiver).OpenResult(), HNERR_OK) << (receiver).Error()

}  // namespace

// The checks run in order: no frames raises TError, frames but no adapter raises TSdkError with
// HNERR_ADAPTER_CFG_NOT_DEFINED, and an adapter that does not exist gives a message naming it.
TEST(PacketSender, RefusesToStartWithoutFramesOrAdapter) {
  TPacketSender sender;
  try {
    sender.Start(1, 0);
    ADD_FAILURE() << "started with no frames";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "There is nothing to send");
  }
  const TFrameBytes frame = TaggedFrame(60, 1);
  // AppendSession returns the index the frame gets: 0, then 1.
  EXPECT_EQ(sender.AppendSession(frame.data(), frame.size()), 0u);
  EXPECT_EQ(sender.AppendSession(frame.data(), frame.size()), 1u);
  try {
    sender.Start(1, 0);
    ADD_FAILURE() << "started with no adapter";
  } catch (const TSdkError& e) {
    EXPECT_EQ(e.Code(), HNERR_ADAPTER_CFG_NOT_DEFINED);
  }
  auto missing = std::make_shared<THNAdapterConfig>();
  missing->FName = "i16-none";
  ASSERT_EQ(sender.SetConfig(missing), HNERR_OK);
  try {
    sender.Start(1, 0);
    ADD_FAILURE() << "opened an adapter that does not exist";
  } catch (const TSdkError& e) {
    EXPECT_NE(std::string(e.what()).find("i16-none"), std::string::npos) << e.what();
  }
  // None of the failed starts leaves a run going or counts a frame.
  EXPECT_FALSE(sender.Working());
  EXPECT_EQ(sender.SentOkay() + sender.SentWithErr(), 0u);
}

TEST(PacketSender, WithoutTheCaptureRightsTheMessageSaysWhichSendingLacks) {
  // setpriv drops net_raw and net_admin from both the bounding and the inheritable sets. The CLI
  // then runs without the capture rights and must exit with status 1 and an explanation.
  if (!CanMakeNamespaces() || !HaveProgram("setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run the program without the capture rights";
  if (Cli().empty()) GTEST_SKIP() << "tarnwick-cli is not built";
  TTempDir dir;
  const std::string file = (dir / "f.raw").string();
  SaveRawPacket(file, TaggedFrame(60, 1));
  int status = -1;
  const std::string out =
      RunCommand("setpriv --bounding-set=-net_raw,-net_admin --inh-caps=-net_raw,-net_admin " +
                     Cli() + " send -i lo '" + file + "' 2>&1",
                 &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Sending frames needs the same rights as capturing"), std::string::npos)
      << out;
  EXPECT_NE(out.find("has not been granted the capture rights"), std::string::npos) << out;
  EXPECT_EQ(out.find("Sent:"), std::string::npos) << "no run, no totals";
}

TW_SEND_TEST(CliSendsACorrectedTemplateIntact) {
  if (Cli().empty()) GTEST_SKIP() << "tarnwick-cli is not built";
  TTempDir dir;
  const std::string file = (dir / "tcp.raw").string();
  int status = -1;
  // With fixed checksums the TCP template is 54 bytes: 14 of Ethernet, 20 of IPv4 and 20 of TCP.
  RunCommand(Cli() + " build tcp --fix-checksums -o '" + file + "'", &status);
  ASSERT_EQ(status, 0);
  const TFrameBytes frame = LoadRawPacket(file);
  ASSERT_EQ(frame.size(), 54u);

  TFrameReceiver receiver("i16b");
  TW_NEED_RECEIVER(receiver);
  const std::string out = RunCommand(Cli() + " send -i i16a --json '" + file + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "{\"Sent\": 1, \"Errors\": 0, \"Bytes\": 54}\n");
  const std::vector<TFrameBytes> got = receiver.WaitFrames(1);
  ASSERT_EQ(got, std::vector<TFrameBytes>{frame});
  // The received frame is byte for byte the one sent, and both its checksums decode as correct.
  EXPECT_EQ(ChecksumVerdicts(got[0]),
            (std::vector<std::string>{"IPv4 header: Correct", "TCP header: Correct"}));
}

TW_SEND_TEST(CliSendsTheChosenFramesOfACaptureInListOrder) {
  if (Cli().empty()) GTEST_SKIP() << "tarnwick-cli is not built";
  TTempDir dir;
  std::vector<TFrameBytes> frames;
  for (uint8_t i = 0; i < 5; ++i) frames.push_back(TaggedFrame(60 + i, i));
  WriteEthernetPcap(dir / "five.pcap", frames);
  const std::string file = (dir / "five.pcap").string();

  TFrameReceiver receiver("i16b");
  TW_NEED_RECEIVER(receiver);
  int status = -1;
  // Frames 3,0-1 are sent in file order (0, 1, 3), and --count 2 repeats that pass. That makes 6
  // frames and 2 * (60 + 61 + 63) = 368 bytes.
  std::string out =
      RunCommand(Cli() + " send -i i16a '" + file + "' --frames 3,0-1 --count 2", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "Sent: 6\nErrors: 0\nBytes: " + std::to_string(2 * (60 + 61 + 63)) + "\n");
  EXPECT_EQ(receiver.WaitFrames(6), (std::vector<TFrameBytes>{frames[0], frames[1], frames[3],
                                                              frames[0], frames[1], frames[3]}));

  // Frames that are not there, and lists that are no lists, send nothing.
  out = RunCommand(Cli() + " send -i i16a '" + file + "' --frames 2,5 2>&1", &status);
  // A frame number past the end exits with 1. The malformed lists below exit with 2 and send
  // nothing.
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("there is no frame 5 (the file holds 5 frames, numbered from 0)"),
            std::string::npos)
      << out;
  for (const char* bad : {"4-2", "x", "1,,2", "-3"}) {
    out = RunCommand(Cli() + " send -i i16a '" + file + "' --frames '" + bad + "' 2>&1", &status);
    EXPECT_EQ(status, 2) << bad << ": " << out;
  }
  // Still only the 6 frames of the first run, so none of the refused runs sent anything.
  EXPECT_EQ(receiver.Count(), 6u);
}

TW_SEND_TEST(ThreePassesOfTwoFramesWithHalfASecondAfterEach) {
  if (Cli().empty()) GTEST_SKIP() << "tarnwick-cli is not built";
  TTempDir dir;
  const std::vector<TFrameBytes> frames = {TaggedFrame(60, 1), TaggedFrame(60, 2)};
  WriteEthernetPcap(dir / "two.pcap", frames);
  TFrameReceiver receiver("i16b");
  TW_NEED_RECEIVER(receiver);
  int status = -1;
  // Six 60-byte frames give 360 bytes. At least 3 s means a 500 ms delay followed each of the 6
  // frames, the last one included. Under 5 s bounds the rest of the run.
  const auto start = std::chrono::steady_clock::now();
  const std::string out = RunCommand(
      Cli() + " send -i i16a '" + (dir / "two.pcap").string() + "' --count 3 --delay 500 --json",
      &status);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "{\"Sent\": 6, \"Errors\": 0, \"Bytes\": 360}\n");
  EXPECT_GE(seconds, 3.0);
  EXPECT_LT(seconds, 5.0);
  const std::vector<TFrameBytes> got = receiver.WaitFrames(6);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], frames[i % 2]) << i;
}

TW_SEND_TEST(ContinuousRunStopsAtTheEndOfThePass) {
  TFrameReceiver receiver("i16b");
  TW_NEED_RECEIVER(receiver);
  TPacketSender sender;
  for (uint8_t tag = 0; tag < 3; ++tag) {
    const TFrameBytes frame = TaggedFrame(80, tag);
    sender.AppendSession(frame.data(), frame.size());
  }
  ASSERT_EQ(sender.SetConfig(NamespaceAdapter("i16a")), HNERR_OK);
  std::atomic<int> finished{0};
  std::string error = "not called";
  // A first argument of 0 runs passes until stopped, with a 20 ms delay. The callback must fire
  // once, with an empty error, when the run ends.
  sender.Start(0, 20, [&](const std::string& e) {
    error = e;
    ++finished;
  });
  EXPECT_TRUE(sender.Working());
  // Well into a later pass, between its frames.
  ASSERT_TRUE(WaitUntil([&] { return sender.SentOkay() >= 7; }));
  EXPECT_EQ(sender.SetConfig(NamespaceAdapter("i16b")), HNERR_ADAPTER_STATE) << "not during a run";
  sender.RequestStop();
  sender.Wait();
  EXPECT_FALSE(sender.Working());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(error, "");
  // RequestStop lets the current pass finish, so the total is a whole number of 3-frame passes, at
  // least 9.
  EXPECT_EQ(sender.SentOkay() % 3, 0u) << "the pass under way was finished";
  EXPECT_GE(sender.SentOkay(), 9u);
  EXPECT_EQ(sender.SentWithErr(), 0u);
  EXPECT_EQ(sender.SentVolume(), sender.SentOkay() * 80ull);
  EXPECT_EQ(receiver.WaitFrames(sender.SentOkay()).size(), sender.SentOkay());

  // The counters go on across runs; an abort ends a run at once, even in a long delay.
  sender.Start(1, 30000);
  ASSERT_TRUE(WaitUntil([&] { return sender.SentOkay() % 3 == 1; }));
  const auto start = std::chrono::steady_clock::now();
  sender.Abort();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(sender.Working());
}

TW_SEND_TEST(RefusedFramesAreCountedAndTheRunGoesOn) {
  TFrameReceiver receiver("i16b");
  TW_NEED_RECEIVER(receiver);
  TPacketSender sender;
  const TFrameBytes small = TaggedFrame(60, 1), huge = TaggedFrame(9000, 2);
  sender.AppendSession(small.data(), small.size());
  sender.AppendSession(huge.data(), huge.size());
  sender.AppendSession(small.data(), small.size());
  ASSERT_EQ(sender.SetConfig(NamespaceAdapter("i16a")), HNERR_OK);
  // Two passes over small, huge, small: 4 frames are received and the 9000-byte frame fails twice.
  // SentVolume still counts the failed bytes: 2 * 9120.
  sender.Start(2, 0);
  sender.Wait();
  EXPECT_EQ(sender.SentOkay(), 4u);
  EXPECT_EQ(sender.SentWithErr(), 2u);
  EXPECT_EQ(sender.SentVolume(), 2u * (60 + 9000 + 60));
  // The last error names the sending interface.
  EXPECT_NE(sender.LastSendError().find("i16a"), std::string::npos) << sender.LastSendError();
  EXPECT_EQ(receiver.WaitFrames(4), std::vector<TFrameBytes>(4, small));
}

TW_SEND_TEST(CliEndsAContinuousRunOnInterruptWithTheTotals) {
  if (Cli().empty()) GTEST_SKIP() << "tarnwick-cli is not built";
  TTempDir dir;
  const std::string file = (dir / "f.raw").string();
  SaveRawPacket(file, TaggedFrame(100, 3));
  TFrameReceiver receiver("i16b");
  TW_NEED_RECEIVER(receiver);
  // Ctrl+C once frames are arriving (the program has set up by then; a signal that came before
  // would meet a background job's ignored SIGINT).
  const std::string pidFile = (dir / "pid").string();
  int status = -1;
  std::string out;
  // sh starts the CLI in the background, writes its pid to the file and waits for it. SIGINT can
  // then go to the CLI itself. --count 0 keeps it sending every 5 ms until interrupted.
  std::thread run([&] {
    out = RunCommand("sh -c '" + Cli() + " send -i i16a --count 0 --delay 5 " + file +
                         " & echo $! > " + pidFile + "; wait $!'",
                     &status);
  });
  // Up to 30 s for 20 frames to arrive, which shows the CLI is past its setup.
  const bool started = WaitUntil([&] { return receiver.Count() >= 20; }, std::chrono::seconds(30));
  pid_t pid = 0;
  if (FILE* f = std::fopen(pidFile.c_str(), "r")) {
    if (std::fscanf(f, "%d", &pid) != 1) pid = 0;
    std::fclose(f);
  }
  // A signal is sent only when a pid was read. The join comes before any assertion so the thread
  // never outlives `out` and `status`.
  if (pid > 0) kill(pid, SIGINT);
  run.join();
  ASSERT_TRUE(started) << out;
  EXPECT_EQ(status, 0) << out;
  unsigned sent = 0, errors = 9;
  unsigned long long bytes = 0;
  // The totals must still be printed on interrupt, in the plain-text form.
  ASSERT_EQ(std::sscanf(out.c_str(), "Sent: %u\nErrors: %u\nBytes: %llu", &sent, &errors, &bytes),
            3)
      << out;
  EXPECT_GT(sent, 10u);
  EXPECT_EQ(errors, 0u);
  // Every frame is 100 bytes, and the receiver must get each one counted.
  EXPECT_EQ(bytes, sent * 100ull);
  EXPECT_EQ(receiver.WaitFrames(sent).size(), sent);
}
