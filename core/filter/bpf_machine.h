// Classic BPF: the instruction format, the validator and the machine that runs a program over a
// frame. The encoding is the classic one (the same opcodes and layout as struct bpf_insn), so a
// program assembled here runs unchanged in any classic BPF interpreter and the other way round.
// Results are those of libpcap's bpf_filter: a load past the end of the frame and a division by
// zero end the program with 0 (reject).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tw {

struct TBpfInsn {
  uint16_t Code = 0;
  uint8_t Jt = 0;
  uint8_t Jf = 0;
  uint32_t K = 0;
};
static_assert(sizeof(TBpfInsn) == 8, "the classic instruction layout");

// Opcode parts.
namespace bpf {
// Instruction classes.
constexpr uint16_t LD = 0x00, LDX = 0x01, ST = 0x02, STX = 0x03, ALU = 0x04, JMP = 0x05, RET = 0x06,
                   MISC = 0x07;
// Load sizes and modes.
constexpr uint16_t W = 0x00, H = 0x08, B = 0x10;
constexpr uint16_t IMM = 0x00, ABS = 0x20, IND = 0x40, MEM = 0x60, LEN = 0x80, MSH = 0xA0;
// ALU and jump operations.
constexpr uint16_t ADD = 0x00, SUB = 0x10, MUL = 0x20, DIV = 0x30, OR = 0x40, AND = 0x50,
                   LSH = 0x60, RSH = 0x70, NEG = 0x80, MOD = 0x90, XOR = 0xA0;
constexpr uint16_t JA = 0x00, JEQ = 0x10, JGT = 0x20, JGE = 0x30, JSET = 0x40;
// Operand source: the constant K or the index register X; RET may also return A.
constexpr uint16_t K = 0x00, X = 0x08, A = 0x10;
// MISC operations.
constexpr uint16_t TAX = 0x00, TXA = 0x80;

constexpr uint32_t kMemWords = 16;    // scratch memory cells M[0] to M[15]
constexpr uint32_t kMaxInsns = 4096;  // longest program accepted

constexpr uint16_t Class(uint16_t code) {
  return code & 0x07;
}
}  // namespace bpf

// Checks a program: length 1 to kMaxInsns, known opcodes, memory cells in range, no constant
// division by zero or shift of 32 and more, jumps forward and inside the program, a return at
// the end. Returns 0 or the code of the first problem (100 bad count, 101 no return at the end,
// 102 wrong memory cell, 103 jump too far, 104 wrong instruction code, 105 wrong parameter);
// `index` receives the offending instruction.
int BpfValidate(std::span<const TBpfInsn> program, size_t* index = nullptr);

// A validated program prepared for running: jumps resolved to absolute positions and bounds
// worked out once, so that running does as little as possible per instruction.
class TBpfMachine {
 public:
  TBpfMachine() = default;

  // Validates and prepares `program`; returns 0 or the validator's code (the machine is then
  // empty).
  int Load(std::span<const TBpfInsn> program);
  void Clear() { FCode.clear(); }
  bool Empty() const { return FCode.empty(); }

  // Runs the program over `buflen` captured bytes of a frame that was `wirelen` bytes long on
  // the wire. Returns the program's result (0 rejects); an empty machine returns 0.
  uint32_t Run(const uint8_t* packet, uint32_t wirelen, uint32_t buflen) const;

 private:
  struct TOp {
    uint32_t Op;  // index into the machine's handler table
    uint32_t K;   // constant (for bounded loads: the first offset that no longer fits)
    uint32_t Jt;  // absolute targets of jumps
    uint32_t Jf;
  };
  std::vector<TOp> FCode;
};

}  // namespace tw
