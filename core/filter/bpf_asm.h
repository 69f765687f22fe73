// The assembler of user filter programs: classic BPF written as text.
//
//   #define IP_PROTO 0x800        constants (numbers, strings of 1 to 4 characters, other names)
//   ld   P[12:2]                  A = frame bytes 12-13; P[k] one byte, P[k:4] four
//   jeq  IP_PROTO, 0, Exit        compare A with a constant (or X); targets are labels, 0 = next
//   ldxm P[14]                    X = 4 * (P[14] & 0xF)
//   ld   P[X+16:2]                indexed load
//   ld M[3]  st M[3]  ldx M[3]  stx M[3]  ld 5  ldx 5  ld len  ldx len
//   add sub mul div and or lsh rsh (a constant or X)  neg  tax  txa
//   jg jge jeq jset (constant or X, true target, false target)  jmp Label
//   ret -1 / ret 0                accept / reject
// "//" and "/* */" comments; labels end with ":"; keywords, names and labels ignore letter case.
// Jumps only go forward. Every problem is reported with its code (BpfErrorText), line and column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/filter/bpf_machine.h"

namespace tw {

enum TBpfAsmKind : int { bkWarning = 0, bkError = 1 };

// One report of the assembler. Line and column count from 0 (the editor shows lines from 1).
struct TBpfAsmMessage {
  int Kind = bkError;
  int Code = 0;
  int Line = 0;
  int Column = 0;
};

struct TBpfAsmResult {
  std::vector<TBpfInsn> Program;
  std::vector<TBpfAsmMessage> Messages;
  int Code = 0;  // 0, or the code of the first error
  bool Ok() const { return Code == 0; }
};

// Longest name of a label or constant.
constexpr size_t kBpfMaxIdentifier = 64;
// Longest program source accepted (bytes).
constexpr size_t kBpfMaxSource = 1 << 20;

// Assembles `source` (Windows-1252 text). On any error the program is empty.
TBpfAsmResult BpfAssemble(std::string_view source);

// "Warning: ", "Error: " or "Unknown: " (kind 0, 1, other) and the code's text.
std::string BpfAsmMessageText(const TBpfAsmMessage& message);

}  // namespace tw
