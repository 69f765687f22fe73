/*
 * Connects the assembler to the machine. Compiling clears the filter, passes every assembler
 * message to the handler when one is set, and loads the result only on success. SetProgram keeps a
 * copy only after the machine accepts it.
 */
#include "core/filter/bpf_user_filter.h"

namespace tw {

void THNUserFilter::Clear() {
  FProgram.clear();
  FMachine.Clear();
}

int THNUserFilter::CompileBPFAsmFromStr(std::string_view source) {
  Clear();
  TBpfAsmResult result = BpfAssemble(source);
  if (FOnAsmError)
    for (const TBpfAsmMessage& m : result.Messages) FOnAsmError(m.Kind, m.Code, m.Line, m.Column);
  if (!result.Ok()) return result.Code;
  return SetProgram(result.Program);
}

int THNUserFilter::SetProgram(std::span<const TBpfInsn> program) {
  Clear();
  if (int code = FMachine.Load(program)) return code;
  FProgram.assign(program.begin(), program.end());
  return 0;
}

}  // namespace tw
