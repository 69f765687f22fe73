// tarnwick-cli bpf PROGRAM.asm [FILE]: compiles a user filter program; with a capture file,
// prints the numbers (from 0) of the frames it passes, one a line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/files/session_file.h"
#include "core/filter/bpf_asm.h"
#include "core/filter/bpf_user_filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/codepage.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw::cli {
namespace {

// The program's text: at most the assembler's limit, read before anything else is looked at (the
// file may be a device that never ends).
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TError(Format("Unable to open %s", path.c_str()));
  std::string text(kBpfMaxSource + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw TError(Format("Unable to read %s", path.c_str()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kBpfMaxSource)
    throw TError(
        Format("The filter program %s is larger than %zu bytes", path.c_str(), kBpfMaxSource));
  return text;
}

int Run(const std::string& programPath, const std::string& capturePath) {
  THNUserFilter filter;
  // Reports carry lines and columns from 0; a terminal user counts from 1.
  filter.SetOnBPFAsmError([](int kind, int code, int line, int column) {
    std::fflush(stdout);
    std::fprintf(stderr, "%d:%d: %s\n", line + 1, column + 1,
                 EscapedText(BpfAsmMessageText({kind, code, line, column})).c_str());
  });
  // The program text is UTF-8 here; the assembler reads Windows-1252 like the editor gives it.
  if (filter.CompileBPFAsmFromStr(Utf8ToAnsi(ReadText(programPath))) != 0) return kExitFailure;
  if (capturePath.empty()) return kExitOk;

  // The frames are numbered as the packet list numbers them: loaded into the capture list as
  // the program loads a file (frames of other network types are passed over).
  ClearCaptureBuffer();
  TLoadResult loaded;
  {
    TProgressLine progress;
    TLoadCallbacks callbacks;
    callbacks.Progress = progress.Callback();
    loaded = SessionLoad(capturePath, stMainSession, callbacks);
  }
  {
    TListLock<TCaptureList> lock(CaptureList());
    for (const TCaptureItem& item : CaptureList())
      if (filter.CheckPacket(item.BytesPointer(), item.BytesLength()))
        std::printf("%u\n", item.N());
  }
  ClearCaptureBuffer();
  if (!loaded.Ok) throw TError(loaded.Error);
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
