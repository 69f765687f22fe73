// The BPF assembler over arbitrary text; whatever assembles must validate and run safely on
// frames of every length, including the input itself as a frame.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/filter/bpf_asm.h"
#include "core/filter/bpf_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tw::TBpfAsmResult r = tw::BpfAssemble(text);
  for (const tw::TBpfAsmMessage& m : r.Messages)
    if (m.Line < 0 || m.Column < 0 || tw::BpfAsmMessageText(m).empty()) std::abort();
  if (!r.Ok()) {
    if (!r.Program.empty() || r.Messages.empty()) std::abort();
    return 0;
  }
  tw::TBpfMachine machine;
  if (machine.Load(r.Program) != 0) std::abort();  // the assembler only emits valid programs
  std::vector<uint8_t> frame(data, data + size);
  for (size_t len : {size_t(0), size_t(1), size_t(14), size_t(60), frame.size()}) {
    std::vector<uint8_t> f(len);
    for (size_t i = 0; i < len && i < frame.size(); ++i) f[i] = frame[i];
    machine.Run(f.data(), static_cast<uint32_t>(len), static_cast<uint32_t>(len));
  }
  return 0;
}
