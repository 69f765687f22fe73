// A user filter object of the capture layer: holds one compiled program, compiles assembler
// text into it (reporting each problem to a handler) and checks frames against it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/filter/bpf_asm.h"
#include "core/filter/bpf_machine.h"

namespace tw {

class THNUserFilter {
 public:
  // kind (0 warning, 1 error), code (BpfErrorText), line and column (from 0).
  using TAsmErrorEvent = std::function<void(int kind, int code, int line, int column)>;

  THNUserFilter() = default;

  void SetOnBPFAsmError(TAsmErrorEvent handler) { FOnAsmError = std::move(handler); }
  // Forgets the compiled program.
  void Clear();
  // Compiles Windows-1252 assembler text. Returns 0 on success, otherwise the first error's code
  // (every problem went to the handler) and the filter holds no program.
  int CompileBPFAsmFromStr(std::string_view source);
  // Loads an already assembled program; returns 0 or the validator's code.
  int SetProgram(std::span<const TBpfInsn> program);
  // Non-zero when the frame passes; 0 without a program.
  uint32_t CheckPacket(const uint8_t* data, uint32_t length) const {
    return FMachine.Run(data, length, length);
  }
  bool HasProgram() const { return !FMachine.Empty(); }
  const std::vector<TBpfInsn>& Program() const { return FProgram; }

 private:
  TAsmErrorEvent FOnAsmError;
  std::vector<TBpfInsn> FProgram;
  TBpfMachine FMachine;
};

}  // namespace tw
