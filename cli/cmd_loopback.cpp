// tarnwick-cli loopback: TCP and UDP payload on the loopback interface, one line per packet with
// the process that sent it (or received it, when the sender had gone); tarnwick-cli lcap: the
// packets of a saved loopback capture in the same lines.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/decoders/packet_list_text.h"
#include "core/shared/formatting.h"
#include "core/shared/ip_util.h"
#include "core/shared/sdk_result.h"
#include "core/tools/lcap_file.h"
#include "core/tools/loopback_capture.h"

namespace tw::cli {
namespace {

// Holds the number of the signal received, or 0 until one arrives. It is atomic because the
// handler writes it and RunLoopback's polling loop reads it.
std::atomic<int> gSignal{0};

// The handler only records the signal; stopping is left to the main loop, so the capture file can
// still be written.
void OnSignal(int signal) {
  gSignal = signal;
}

// "127.0.0.1:8080", "[::1]:8080".
std::string Endpoint(const TIPAddr& address, uint16_t port) {
  // IPv6 addresses go in brackets so the port's colon is not confused with the address's colons.
  if (address.Ver == atIPv6) return "[" + address.Text() + "]:" + std::to_string(port);
  return address.Text() + ":" + std::to_string(port);
}

// One packet as a line of text or a JSON object (with its line break); `method` names how the
// packet's process was found (JSON only, empty for packets read from a file).
void AppendPacketLine(std::string& b, const TLBSessionItem& item, bool json,
                      const char* method = nullptr) {
  const std::string time = FormatTimeStamp(item.FTimeStamp, 0);
  // The JSON form adds "Method" only when one is given; RunLcap passes none.
  if (json) {
    b += Format("{\"N\": %u, \"PID\": %u, \"Process\": ", item.FRecNo, item.FProcessID);
    AppendJsonString(b, item.FProcessName);
    if (method) b += Format(", \"Method\": \"%s\"", method);
    b += Format(
        ", \"Time\": \"%s\", \"Protocol\": \"%s\", \"Local\": \"%s\", \"Remote\": \"%s\", "
        "\"Direction\": \"%s\", \"Length\": %zu, \"Payload\": \"",
        time.c_str(), LBProtocolText(item.FProtocol),
        Endpoint(item.FLocalAddr, item.FLocalPort).c_str(),
        Endpoint(item.FRemoteAddr, item.FRemotePort).c_str(), LBDirectionText(item.FDirection),
        item.FBytes.size());
    // The payload is hex with two lowercase digits per byte, high nibble first, so byte 0x4A gives
    // "4a".
    static const char kDigits[] = "0123456789abcdef";
    for (uint8_t byte : item.FBytes) {
      b += kDigits[byte >> 4];
      b += kDigits[byte & 15];
    }
    b += "\"}\n";
    return;
  }
  // Text form: N, PID, process, time, protocol, local, direction, remote, length. Direction sits
  // between the endpoints here, while JSON lists it after both.
  b += Format("%u %u ", item.FRecNo, item.FProcessID);
  // A missing name prints "-" so every line keeps the same number of fields.
  if (item.FProcessName.empty())
    b += '-';
  else
    AppendText(b, item.FProcessName);  // a path may hold anything, a line break included
  b += Format(" %s %s %s %s %s %zu\n", time.c_str(), LBProtocolText(item.FProtocol),
              Endpoint(item.FLocalAddr, item.FLocalPort).c_str(), LBDirectionText(item.FDirection),
              Endpoint(item.FRemoteAddr, item.FRemotePort).c_str(), item.FBytes.size());
}

// A zero or empty value means no limit. Seconds 0 runs until a signal, Count 0 never stops on
// count, Pid 0 is passed to the monitor as is, and an empty Output saves nothing.
struct TLoopbackOptions {
  double Seconds = 0;
  uint64_t Count = 0;
  uint32_t Pid = 0;
  std::string Output;
  bool Json = false;
};

int RunLoopback(const TLoopbackOptions& options) {
  TLBSessionList packets;
  TLoopbackMonitor monitor(packets);
  monitor.SetFilteredPID(options.Pid);
  // Packets are kept only to be saved: a monitor left running without -w stays the same size.
  monitor.SetKeepPackets(!options.Output.empty());
  // Written by the packet callback and read by the polling loop below.
  std::atomic<uint64_t> shown{0};
  std::atomic<bool> enough{false};
  // The line buffer is reused across callbacks.
  std::string line;
  monitor.SetOnPacket([&](const TLBSessionItem& item) {
    if (enough) return;
    line.clear();
    // The method is settled before the attribution thread starts.
    AppendPacketLine(line, item, options.Json, OwnerMethodName(monitor.Method()));
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // shown is counted even without -c, but enough is set only when Count is non-zero. With -c 3,
    // the third packet sets enough, and later callbacks return at the top without printing.
    if (++shown >= options.Count && options.Count) enough = true;
  });

  // SIGINT and SIGTERM are caught before Start, so Ctrl+C ends the loop and the summary and -w
  // file still follow.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (monitor.Start() != HNERR_OK) {
    PrintError("Cannot capture on lo: " + monitor.LastError());
    return kExitFailure;
  }
  std::fprintf(stderr, "Capturing loopback traffic%s\n",
               options.Pid ? Format(" of process %u", options.Pid).c_str() : "");
  if (monitor.Method() == TOwnerMethod::Kernel)
    std::fprintf(stderr, "Process attribution: kernel\n");
  else
    std::fprintf(stderr, "Process attribution: socket table (kernel method unavailable: %s)\n",
                 monitor.KernelUnavailableReason().c_str());
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // Polls every 10 ms until the count is reached, a signal arrives, or the -a time passes on the
  // steady clock, which ignores wall-clock changes.
  while (!enough && gSignal == 0) {
    if (options.Seconds > 0 &&
        Clock::now() - start >= std::chrono::duration<double>(options.Seconds))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  monitor.Stop();
  if (options.Count) {
    // Packets beyond the count that arrived meanwhile are not kept.
    TListLock<TLBSessionList> lock(packets);
    // The list may hold more than Count packets, since the monitor keeps storing after enough is
    // set; it is cut back to Count.
    if (packets.Count() > options.Count) packets.Items().resize(options.Count);
  }
  // Without -w the packets shown are reported; with -w the number of packets stored after the
  // trim.
  size_t kept = shown;
  if (!options.Output.empty()) {
    TListLock<TLBSessionList> lock(packets);
    kept = packets.Count();
  }
  std::fprintf(stderr, "Packets: %zu\nDropped: %llu\n", kept,
               static_cast<unsigned long long>(monitor.Dropped()));
  if (!options.Output.empty()) {
    // With -w and no packets, no file is written and the run fails.
    if (kept == 0) {
      PrintError("There is no data in the current capture; " + options.Output + " not written");
      return kExitFailure;
    }
    try {
      WriteLcapFile(options.Output, packets);
    } catch (const std::exception& e) {
      PrintError(e.what());
      return kExitFailure;
    }
  }
  return kExitOk;
}

// Lines are printed for every packet the load produced, even when loading failed partway.
int RunLcap(const std::string& file, bool json) {
  TLBSessionList packets;
  const TLcapLoad loaded = ReadLcapFile(file, packets);
  TOutput out;
  {
    TListLock<TLBSessionList> lock(packets);
    for (const TLBSessionItem& item : packets) {
      AppendPacketLine(out.Buffer(), item, json);
      out.Line();
    }
  }
  // Standard output is flushed before any load error goes to stderr, so the good packets come
  // first.
  out.Flush();
  std::fflush(stdout);
  if (!loaded.Ok) {
    PrintError("Unable to load: " + loaded.Error);
    return kExitFailure;
  }
  return kExitOk;
}

TCommandRegistrar loopbackRegistrar({
    "loopback",
    "Capture TCP and UDP payload on the loopback interface, each packet with its process",
    [](CLI::App& sub) -> std::function<int()> {
      // One shared options object is bound to every option and kept alive by the returned closure.
      auto options = std::make_shared<TLoopbackOptions>();
      // Seconds accepts decimals and must be positive; the other counts accept whole positive
      // numbers only.
      sub.add_option("-a", options->Seconds, "Stop after this many seconds")
          ->transform(DecimalNumber())
          ->check(CLI::PositiveNumber);
      sub.add_option("-c", options->Count, "Stop after this many packets")
          ->transform(WholeNumber())
          ->check(CLI::PositiveNumber);
      sub.add_option("--pid", options->Pid, "Only the packets of this process")
          ->transform(WholeNumber())
          ->check(CLI::PositiveNumber);
      sub.add_option("-w", options->Output, "Save the packets to a loopback capture file (.lcap)");
      sub.add_flag("--json", options->Json,
                   "One JSON object per packet (Payload: the payload bytes in hex)");
      sub.footer(
          "A packet belongs to the process whose socket sent it (Direction \"=>\", Local is "
          "the sender). With the rights to load eBPF programs (root, or the capture helper once "
          "granted them) the kernel names that process as the packet is sent (method "
          "\"kernel\"); otherwise the socket table is read after the fact (method \"socket "
          "table\"), and when the sender had already closed the packet goes to the receiving "
          "process (Direction \"<=\", Local is the receiver). Without the capture rights it "
          "captures through the capture helper. Packets are kept in memory only for -w.");
      return [options] { return RunLoopback(*options); };
    },
    86,
});

TCommandRegistrar lcapRegistrar({
    "lcap",
    "List the packets of a loopback capture file (.lcap)",
    [](CLI::App& sub) -> std::function<int()> {
      auto file = std::make_shared<std::string>();
      auto json = std::make_shared<bool>(false);
      sub.add_option("FILE", *file, "The .lcap file")->required();
      sub.add_flag("--json", *json, "One JSON object per packet, as tarnwick-cli loopback --json");
      return [file, json] { return RunLcap(*file, *json); };
    },
    87,
});

}  // namespace
}  // namespace tw::cli
