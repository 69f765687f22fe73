/*
 * Parses the capture helper's command line into TOptions and then checks it as a whole. Each
 * argument is read as --name=value or as --name value; flags take no value, and no argument may
 * appear twice. The --filter text becomes classic BPF instructions in the layout "tcpdump -ddd"
 * prints. Afterwards, process mode (no interface) or interface mode (needs --interface and --fd)
 * is checked, while --help and --version skip these checks. Parsing stops at the first problem and
 * leaves its message in error.
 */
#include "helper/helper_options.h"

#include <net/if.h>

#include <cctype>
#include <charconv>
#include <set>
#include <string_view>

namespace tw::helper {

namespace {

// A decimal number within [low, high], nothing else.
template <typename T>
bool Number(std::string_view text, T low, T high, T& value) {
  // Reads into 64 bits and then checks the range: "-1" and "12a" fail as not numbers, and "70000"
  // against a 0xFFFF bound fails the range.
  if (text.empty()) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < static_cast<uint64_t>(low) || v > static_cast<uint64_t>(high)) return false;
  value = static_cast<T>(v);
  return true;
}

bool ValidInterfaceName(const std::string& name) {
  // IFNAMSIZ counts the closing NUL, so a name has at most IFNAMSIZ-1 characters; "." and ".." and
  // names with spaces, control characters, '/' or non-ASCII bytes are refused.
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == '/' || c >= 0x7F) return false;
  return true;
}

}  // namespace

bool ParseFilterProgram(const std::string& text, std::vector<capstream::TFilterInstruction>& out,
                        std::string& error) {
  // Whitespace and commas both separate words, so "1, 6 0 0 65535" reads the same as one number
  // per line.
  std::vector<std::string_view> words;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t start = 0;
    while (start < rest.size() &&
           (std::isspace(static_cast<unsigned char>(rest[start])) || rest[start] == ','))
      ++start;
    size_t end = start;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])) &&
           rest[end] != ',')
      ++end;
    if (end > start) words.push_back(rest.substr(start, end - start));
    rest.remove_prefix(end);
  }
  uint32_t count = 0;
  // The first word is the instruction count and must lie within capstream's limit.
  if (words.empty() || !Number<uint32_t>(words[0], 1, capstream::kMaxFilterInstructions, count)) {
    error = "the filter program must start with its instruction count (1 to 4096)";
    return false;
  }
  // Each instruction takes exactly four words (code, jump-if-true, jump-if-false, constant), so a
  // count of 2 needs nine words in all.
  if (words.size() != 1 + size_t(count) * 4) {
    error = "the filter program must hold four numbers for each of its " + std::to_string(count) +
            " instructions";
    return false;
  }
  out.clear();
  for (uint32_t i = 0; i < count; ++i) {
    capstream::TFilterInstruction insn{};
    const std::string_view* w = &words[1 + size_t(i) * 4];
    // Bounds each field by its own width: code to 0xFFFF, both jumps to 255, and the constant to
    // 32 bits.
    if (!Number<uint16_t>(w[0], 0, 0xFFFF, insn.Code) || !Number<uint8_t>(w[1], 0, 255, insn.Jt) ||
        !Number<uint8_t>(w[2], 0, 255, insn.Jf) || !Number<uint32_t>(w[3], 0, 0xFFFFFFFF, insn.K)) {
      error = "instruction " + std::to_string(i + 1) + " of the filter program is not a number";
      return false;
    }
    out.push_back(insn);
  }
  return true;
}

bool ParseOptions(int argc, const char* const* argv, TOptions& o, std::string& error) {
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only long options take "=value"; a short option's value is always the next argument.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        inlineValue = true;
      }
    }
    if (arg == "-i") arg = "--interface";
    if (arg == "-h") arg = "--help";
    // Maps aliases first, so "-i" together with "--interface" counts as given twice.
    if (!seen.insert(arg).second) {
      error = arg + " is given twice";
      return false;
    }
    const bool flag = arg == "--promiscuous" || arg == "--send-only" || arg == "--control" ||
                      arg == "--help" || arg == "--version";
    if (flag) {
      if (inlineValue) {
        error = arg + " takes no value";
        return false;
      }
    } else if (!inlineValue) {
      // Takes the next argument as the value whatever it looks like, so "--fd --control" makes
      // "--control" the descriptor, which then fails as not a number.
      if (i + 1 >= argc) {
        // A first word without a dash is reported as an unexpected argument.
        error = arg.rfind("-", 0) == 0 ? arg + " needs a value" : "unexpected argument " + arg;
        return false;
      }
      value = argv[++i];
    }

    if (arg == "--interface") {
      if (!ValidInterfaceName(value)) {
        error = "not an interface name: " + value;
        return false;
      }
      o.Interface = value;
    } else if (arg == "--fd") {
      // The range already excludes descriptor 0, and 2 is refused by name; "--fd 3" passes.
      if (!Number<int>(value, 1, 1 << 20, o.Fd) || o.Fd == 2) {
        error = "--fd takes a descriptor number other than 0 and 2";
        return false;
      }
    } else if (arg == "--snaplen") {
      if (!Number<uint32_t>(value, 1, capstream::kMaxSnapLength, o.SnapLength)) {
        error = "--snaplen takes 1 to " + std::to_string(capstream::kMaxSnapLength);
        return false;
      }
    } else if (arg == "--buffer-size") {
      // libpcap takes the size as an int: 2047 MiB at most.
      if (!Number<uint32_t>(value, 4096, 2047u << 20, o.BufferSize)) {
        error = "--buffer-size takes 4096 to 2146435072 bytes";
        return false;
      }
    } else if (arg == "--timeout") {
      if (!Number<int>(value, 1, 60000, o.TimeoutMs)) {
        error = "--timeout takes 1 to 60000 milliseconds";
        return false;
      }
    } else if (arg == "--link-type") {
      if (!Number<int>(value, 0, 0xFFFF, o.LinkType)) {
        error = "--link-type takes a libpcap link type number";
        return false;
      }
    } else if (arg == "--filter") {
      // On failure, error already holds the filter program's own message.
      if (!ParseFilterProgram(value, o.Filter, error)) return false;
      o.HaveFilter = true;
    } else if (arg == "--processes") {
      if (value == "sent") {
        o.Processes = TOptions::TProcesses::Sent;
      } else if (value == "all") {
        o.Processes = TOptions::TProcesses::All;
      } else {
        error = "--processes takes sent or all";
        return false;
      }
    } else if (arg == "--promiscuous") {
      o.Promiscuous = true;
    } else if (arg == "--send-only") {
      o.SendOnly = true;
    } else if (arg == "--control") {
      o.Control = true;
    } else if (arg == "--help") {
      o.Help = true;
    } else if (arg == "--version") {
      o.Version = true;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  // Help and version need no other option.
  if (o.Help || o.Version) return true;
  if (o.Processes != TOptions::TProcesses::None) {
    // In process mode every interface option must be absent, and a LinkType of 0 or above counts
    // as given.
    if (!o.Interface.empty() || o.HaveFilter || o.Promiscuous || o.SendOnly || o.LinkType >= 0) {
      error = "--processes opens no interface: it takes only --fd and --control";
      return false;
    }
    // An Fd below 0 counts as --fd not given.
    if (o.Fd < 0 || !o.Control) {
      error = "--processes needs --fd and --control";
      return false;
    }
    return true;
  }
  // Interface mode needs both the name and the descriptor; the other options may be left out.
  if (o.Interface.empty() || o.Fd < 0) {
    error = "--interface and --fd are needed";
    return false;
  }
  return true;
}

const char* UsageText() {
  return "Usage: tarnwick-capture --interface NAME --fd N [options]\n"
         "       tarnwick-capture --processes sent|all --fd N --control\n"
         "Opens a network interface for Tarnwick, which starts this program, and streams its\n"
         "frames as pcapng to descriptor N. It holds the capture rights so that Tarnwick does "
         "not.\n"
         "\n"
         "  -i, --interface NAME   the interface to open\n"
         "  --fd N                 where the pcapng stream goes\n"
         "  --snaplen N            the most bytes kept of a frame (65535)\n"
         "  --buffer-size BYTES    the kernel's capture buffer (2 MiB)\n"
         "  --timeout MS           the longest a frame waits in the kernel (50)\n"
         "  --promiscuous          take in every frame on the wire\n"
         "  --filter PROGRAM       a classic BPF program as \"tcpdump -ddd\" prints it\n"
         "  --link-type DLT        ask for this libpcap link type\n"
         "  --send-only            take no frames in; only send what is asked\n"
         "  --control              descriptor N is a socket that also takes requests (filter,\n"
         "                         send); frames flow once a filter is set\n"
         "  --processes sent|all   instead of an interface: load the kernel programs that tell\n"
         "                         which process owns the sockets that send (all: and receive)\n"
         "                         packets, and stream their reports (needs --control)\n"
         "  --version, --help\n"
         "\n"
         "It ends when descriptor N is closed at the other end.\n";
}

}  // namespace tw::helper
