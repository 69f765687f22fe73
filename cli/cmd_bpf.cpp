// tarnwick-cli bpf PROGRAM.asm [FILE]: compiles a user filter program; with a capture file,
// prints the numbers (from 0) of the frames it passes, one a line.
#include <pcap/pcap.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/bpf_user_filter.h"
#include "command.h"
#include "shared/codepage.h"
#include "shared/errors.h"
#include "shared/formatting.h"

namespace tw::cli {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TError(Format("Unable to open %s", path.c_str()));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw TError(Format("Unable to read %s", path.c_str()));
  return text;
}

int Run(const std::string& programPath, const std::string& capturePath) {
  THNUserFilter filter;
  // Reports carry lines and columns from 0; a terminal user counts from 1.
  filter.SetOnBPFAsmError([](int kind, int code, int line, int column) {
    std::fflush(stdout);
    std::fprintf(stderr, "%d:%d: %s\n", line + 1, column + 1,
                 BpfAsmMessageText({kind, code, line, column}).c_str());
  });
  // The program text is UTF-8 here; the assembler reads Windows-1252 like the editor gives it.
  if (filter.CompileBPFAsmFromStr(Utf8ToAnsi(ReadText(programPath))) != 0) return kExitFailure;
  if (capturePath.empty()) return kExitOk;

  char err[PCAP_ERRBUF_SIZE] = "";
  pcap_t* p = pcap_open_offline(capturePath.c_str(), err);
  if (!p) throw TError(Format("Unable to open %s (%s)", capturePath.c_str(), err));
  pcap_pkthdr* header;
  const u_char* data;
  uint64_t n = 0;
  int rc;
  while ((rc = pcap_next_ex(p, &header, &data)) == 1) {
    if (filter.CheckPacket(data, header->caplen)) std::printf("%llu\n", (unsigned long long)n);
    ++n;
  }
  std::string failure = rc == PCAP_ERROR ? pcap_geterr(p) : "";
  pcap_close(p);
  if (!failure.empty()) throw TError(Format("%s: %s", capturePath.c_str(), failure.c_str()));
  return kExitOk;
}

const TCommandRegistrar kRegistrar({
    "bpf",
    "Compile a user filter program; with FILE, print the numbers of the frames it passes",
    [](CLI::App& sub) -> std::function<int()> {
      auto program = std::make_shared<std::string>();
      auto capture = std::make_shared<std::string>();
      sub.add_option("PROGRAM", *program, "Filter program (assembler text)")->required();
      sub.add_option("FILE", *capture, "Capture file");
      return [program, capture] { return Run(*program, *capture); };
    },
    80,
});

}  // namespace
}  // namespace tw::cli
