/*
 * Checks classic BPF programs and turns them into a compact internal form that a fast interpreter
 * runs over frames. BpfValidate must pass before Load builds anything. Load gives each instruction
 * a handler index, absolute jump targets and, for fixed-offset loads, the end of the field. It
 * then fuses a half-word or byte load with an equality or bit test that follows it. Run walks that
 * array with A, X and sixteen scratch words that start at zero. Every load past the captured
 * bytes, every division by a zero X and every opFail returns 0.
 */
#include "core/filter/bpf_machine.h"

#include <cstring>
#include <limits>

namespace tw {

namespace {

using namespace bpf;

// Handlers of the prepared program. Loads from the frame carry their bounds precomputed.
enum TOpIndex : uint32_t {
  // Run's kLabels table is indexed by these values, so its entries must stay in this exact order;
  // opCount also sizes that table and marks an unknown opcode.
  opRetK,
  opRetA,
  opLdWAbs,
  opLdHAbs,
  opLdBAbs,
  opLdWInd,
  opLdHInd,
  opLdBInd,
  opLdLen,
  opLdxLen,
  opLdImm,
  opLdxImm,
  opLdMem,
  opLdxMem,
  opSt,
  opStx,
  opLdxMsh,
  opJa,
  opJgtK,
  opJgeK,
  opJeqK,
  opJsetK,
  opJgtX,
  opJgeX,
  opJeqX,
  opJsetX,
  opAddK,
  opSubK,
  opMulK,
  opDivK,
  opModK,
  opAndK,
  opOrK,
  opXorK,
  opLshK,
  opRshK,
  opAddX,
  opSubX,
  opMulX,
  opDivX,
  opModX,
  opAndX,
  opOrX,
  opXorX,
  opLshX,
  opRshX,
  opNeg,
  opTax,
  opTxa,
  opFail,  // a load that can never fit: the program rejects there
  // Fused "load a field at a fixed offset, then compare it with a constant": the commonest pair
  // of every filter. The comparison's own instruction stays in place for jumps that land on it.
  opLdHAbsJeqK,
  opLdBAbsJeqK,
  opLdHAbsJsetK,
  opLdBAbsJsetK,
  opCount
};

// The handler of an opcode, or opCount when the opcode is unknown.
uint32_t HandlerOf(uint16_t code) {
  // Each opcode that BpfValidate accepts must have a case here, because any other code yields
  // opCount and is rejected with 104.
  switch (code) {
    case RET | K:
      return opRetK;
    case RET | A:
      return opRetA;
    case LD | W | ABS:
      return opLdWAbs;
    case LD | H | ABS:
      return opLdHAbs;
    case LD | B | ABS:
      return opLdBAbs;
    case LD | W | IND:
      return opLdWInd;
    case LD | H | IND:
      return opLdHInd;
    case LD | B | IND:
      return opLdBInd;
    case LD | W | LEN:
      return opLdLen;
    case LDX | W | LEN:
      return opLdxLen;
    case LD | IMM:
      return opLdImm;
    case LDX | IMM:
      return opLdxImm;
    case LD | MEM:
      return opLdMem;
    case LDX | MEM:
      return opLdxMem;
    case ST:
      return opSt;
    case STX:
      return opStx;
    case LDX | MSH | B:
      return opLdxMsh;
    case JMP | JA:
      return opJa;
    case JMP | JGT | K:
      return opJgtK;
    case JMP | JGE | K:
      return opJgeK;
    case JMP | JEQ | K:
      return opJeqK;
    case JMP | JSET | K:
      return opJsetK;
    case JMP | JGT | X:
      return opJgtX;
    case JMP | JGE | X:
      return opJgeX;
    case JMP | JEQ | X:
      return opJeqX;
    case JMP | JSET | X:
      return opJsetX;
    case ALU | ADD | K:
      return opAddK;
    case ALU | SUB | K:
      return opSubK;
    case ALU | MUL | K:
      return opMulK;
    case ALU | DIV | K:
      return opDivK;
    case ALU | MOD | K:
      return opModK;
    case ALU | AND | K:
      return opAndK;
    case ALU | OR | K:
      return opOrK;
    case ALU | XOR | K:
      return opXorK;
    case ALU | LSH | K:
      return opLshK;
    case ALU | RSH | K:
      return opRshK;
    case ALU | ADD | X:
      return opAddX;
    case ALU | SUB | X:
      return opSubX;
    case ALU | MUL | X:
      return opMulX;
    case ALU | DIV | X:
      return opDivX;
    case ALU | MOD | X:
      return opModX;
    case ALU | AND | X:
      return opAndX;
    case ALU | OR | X:
      return opOrX;
    case ALU | XOR | X:
      return opXorX;
    case ALU | LSH | X:
      return opLshX;
    case ALU | RSH | X:
      return opRshX;
    case ALU | NEG:
      return opNeg;
    case MISC | TAX:
      return opTax;
    case MISC | TXA:
      return opTxa;
    default:
      return opCount;
  }
}

// Network (big-endian) order: the bytes 12 34 56 78 give 0x12345678.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t Load16(const uint8_t* p) {
  // Big-endian as well: the bytes 12 34 give 0x1234.
  return uint32_t(p[0]) << 8 | p[1];
}

}  // namespace

int BpfValidate(std::span<const TBpfInsn> program, size_t* index) {
  // Stores the offending position, when the caller asked for it, and passes the code through.
  auto fail = [&](int code, size_t i) {
    if (index) *index = i;
    return code;
  };
  // An empty program is reported as 100 at position 0, like one that is too long.
  if (program.empty() || program.size() > kMaxInsns) return fail(100, 0);
  const size_t len = program.size();
  for (size_t i = 0; i < len; ++i) {
    const TBpfInsn& in = program[i];
    if (HandlerOf(in.Code) == opCount) return fail(104, i);
    switch (in.Code) {
      case LD | MEM:
      case LDX | MEM:
      case ST:
      case STX:
        // Only the sixteen cells M[0] to M[15] exist, so K must be below kMemWords.
        if (in.K >= kMemWords) return fail(102, i);
        break;
      case ALU | DIV | K:
      case ALU | MOD | K:
        if (in.K == 0) return fail(105, i);
        break;
      case ALU | LSH | K:
      case ALU | RSH | K:
        if (in.K >= 32) return fail(105, i);
        break;
      default:
        break;
    }
    // Offsets count from the next instruction and are unsigned, so every jump goes forward. The
    // target must be below len. With len 5 and a jump at 2, from is 3 and K may be at most 1,
    // which lands on the last instruction. Conditional offsets are 8-bit, so they reach at most
    // 255 ahead.
    if (Class(in.Code) == JMP) {
      const size_t from = i + 1;
      if (in.Code == (JMP | JA)) {
        if (in.K >= len - from) return fail(103, i);
      } else if (from + in.Jt >= len || from + in.Jf >= len) {
        return fail(103, i);
      }
    }
  }
  // With the jump checks this keeps Run inside the array: falling through from any position below
  // the last stays in range, jumps land below len, and the last position returns.
  if (Class(program[len - 1].Code) != RET) return fail(101, len - 1);
  return 0;
}

int TBpfMachine::Load(std::span<const TBpfInsn> program) {
  // Cleared first, so a program that fails validation leaves the machine empty and Run returns 0.
  FCode.clear();
  if (int code = BpfValidate(program)) return code;
  const size_t len = program.size();
  FCode.resize(len);
  for (size_t i = 0; i < len; ++i) {
    const TBpfInsn& in = program[i];
    TOp& op = FCode[i];
    op.Op = HandlerOf(in.Code);
    op.K = in.K;
    // Non-jump handlers ignore Jt and Jf, except bounded loads, which store the field's end in Jt
    // below.
    op.Jt = op.Jf = 0;
    // A load from a fixed offset keeps the end of the field: the frame must hold that many bytes.
    uint32_t size = op.Op == opLdWAbs ? 4 : op.Op == opLdHAbs ? 2 : op.Op == opLdBAbs ? 1 : 0;
    if (size) {
      // The end is computed in 64 bits. With K 12 and a half-word the end is 14, and a frame of 14
      // captured bytes passes. With K 0xFFFFFFFE and a word the end does not fit in 32 bits, so
      // the load becomes opFail and always rejects.
      uint64_t end = uint64_t(in.K) + size;
      if (end > std::numeric_limits<uint32_t>::max()) op.Op = opFail;
      op.Jt = static_cast<uint32_t>(end);
    } else if (Class(in.Code) == JMP) {
      if (in.Code == (JMP | JA)) {
        // Targets are stored as absolute positions: a JA at 3 with K 2 lands on 6.
        op.Jt = static_cast<uint32_t>(i + 1 + in.K);
      } else {
        op.Jt = static_cast<uint32_t>(i + 1 + in.Jt);
        op.Jf = static_cast<uint32_t>(i + 1 + in.Jf);
      }
    }
  }
  // Fuse a fixed-offset load with the comparison after it: the fused op keeps the load's offset
  // and end and reads the constant and the targets from the comparison that follows.
  for (size_t i = 0; i + 1 < len; ++i) {
    TOp& ld = FCode[i];
    const TOp& cmp = FCode[i + 1];
    bool half = ld.Op == opLdHAbs, byte = ld.Op == opLdBAbs;
    if (!half && !byte) continue;
    if (cmp.Op == opJeqK)
      ld.Op = half ? opLdHAbsJeqK : opLdBAbsJeqK;
    else if (cmp.Op == opJsetK)
      ld.Op = half ? opLdHAbsJsetK : opLdBAbsJsetK;
  }
  return 0;
}

uint32_t TBpfMachine::Run(const uint8_t* p, uint32_t wirelen, uint32_t buflen) const {
  // An empty machine, either never loaded or left empty by a failed Load, rejects every frame.
  if (FCode.empty()) return 0;
  uint32_t A = 0, X = 0;
  uint32_t mem[kMemWords];
  // Scratch memory starts at zero on every run, so results never depend on an earlier frame.
  std::memset(mem, 0, sizeof mem);
  const TOp* code = FCode.data();
  const TOp* pc = code;

#if defined(__GNUC__)
  // Threaded dispatch: each handler jumps straight to the next one.
  static const void* const kLabels[opCount] = {
      &&RetK,   &&RetA,       &&LdWAbs,     &&LdHAbs,      &&LdBAbs,     &&LdWInd, &&LdHInd,
      &&LdBInd, &&LdLen,      &&LdxLen,     &&LdImm,       &&LdxImm,     &&LdMem,  &&LdxMem,
      &&St,     &&Stx,        &&LdxMsh,     &&Ja,          &&JgtK,       &&JgeK,   &&JeqK,
      &&JsetK,  &&JgtX,       &&JgeX,       &&JeqX,        &&JsetX,      &&AddK,   &&SubK,
      &&MulK,   &&DivK,       &&ModK,       &&AndK,        &&OrK,        &&XorK,   &&LshK,
      &&RshK,   &&AddX,       &&SubX,       &&MulX,        &&DivX,       &&ModX,   &&AndX,
      &&OrX,    &&XorX,       &&LshX,       &&RshX,        &&Neg,        &&Tax,    &&Txa,
      &&Fail,   &&LdHAbsJeqK, &&LdBAbsJeqK, &&LdHAbsJsetK, &&LdBAbsJsetK};
// TW_CASE makes a handler a label here or a switch case below, so both dispatch modes share one
// body per handler. TW_NEXT falls through to pc + 1, and TW_JUMP goes to an absolute position.
#define TW_CASE(name) \
  name:
#define TW_NEXT            \
  do {                     \
    ++pc;                  \
    goto* kLabels[pc->Op]; \
  } while (0)
#define TW_JUMP(target)    \
  do {                     \
    pc = code + (target);  \
    goto* kLabels[pc->Op]; \
  } while (0)
  // Starts at the first instruction; each handler then continues by itself until a return.
  goto* kLabels[pc->Op];
#else
// Portable form: each TW_NEXT or TW_JUMP goes back to one switch.
#define TW_CASE(name) case op##name:
#define TW_NEXT    \
  do {             \
    ++pc;          \
    goto dispatch; \
  } while (0)
#define TW_JUMP(target)   \
  do {                    \
    pc = code + (target); \
    goto dispatch;        \
  } while (0)
dispatch:
  switch (pc->Op) {
#endif

  TW_CASE(RetK) return pc->K;
  TW_CASE(RetA) return A;
  TW_CASE(LdWAbs) {
    // Jt holds the field's end from Load. With K 12 and a word the end is 16, so 15 captured bytes
    // reject.
    if (pc->Jt > buflen) return 0;
    A = Load32(p + pc->K);
    TW_NEXT;
  }
  TW_CASE(LdHAbs) {
    if (pc->Jt > buflen) return 0;
    A = Load16(p + pc->K);
    TW_NEXT;
  }
  TW_CASE(LdBAbs) {
    if (pc->Jt > buflen) return 0;
    A = p[pc->K];
    TW_NEXT;
  }
  TW_CASE(LdWInd) {
    // Sums in 64 bits so X plus K cannot wrap to a small offset. X 0xFFFFFFFF with K 2 gives
    // 0x100000001, which is past any buffer.
    uint64_t off = uint64_t(X) + pc->K;
    if (off + 4 > buflen) return 0;
    A = Load32(p + off);
    TW_NEXT;
  }
  TW_CASE(LdHInd) {
    uint64_t off = uint64_t(X) + pc->K;
    if (off + 2 > buflen) return 0;
    A = Load16(p + off);
    TW_NEXT;
  }
  TW_CASE(LdBInd) {
    uint64_t off = uint64_t(X) + pc->K;
    if (off >= buflen) return 0;
    A = p[off];
    TW_NEXT;
  }
  TW_CASE(LdLen) {
    // The length on the wire, which may exceed the captured bytes that loads are checked against.
    A = wirelen;
    TW_NEXT;
  }
  TW_CASE(LdxLen) {
    X = wirelen;
    TW_NEXT;
  }
  TW_CASE(LdImm) {
    A = pc->K;
    TW_NEXT;
  }
  TW_CASE(LdxImm) {
    X = pc->K;
    TW_NEXT;
  }
  TW_CASE(LdMem) {
    A = mem[pc->K];
    TW_NEXT;
  }
  TW_CASE(LdxMem) {
    X = mem[pc->K];
    TW_NEXT;
  }
  TW_CASE(St) {
    mem[pc->K] = A;
    TW_NEXT;
  }
  TW_CASE(Stx) {
    mem[pc->K] = X;
    TW_NEXT;
  }
  TW_CASE(LdxMsh) {
    // Takes the low four bits of one byte times four: the byte 0x45 gives X = 20.
    if (pc->K >= buflen) return 0;
    X = uint32_t(p[pc->K] & 0xF) << 2;
    TW_NEXT;
  }
  // Ja keeps its single absolute target in Jt.
  TW_CASE(Ja) TW_JUMP(pc->Jt);
  TW_CASE(JgtK) TW_JUMP(A > pc->K ? pc->Jt : pc->Jf);
  TW_CASE(JgeK) TW_JUMP(A >= pc->K ? pc->Jt : pc->Jf);
  TW_CASE(JeqK) TW_JUMP(A == pc->K ? pc->Jt : pc->Jf);
  TW_CASE(JsetK) TW_JUMP((A & pc->K) ? pc->Jt : pc->Jf);
  TW_CASE(JgtX) TW_JUMP(A > X ? pc->Jt : pc->Jf);
  TW_CASE(JgeX) TW_JUMP(A >= X ? pc->Jt : pc->Jf);
  TW_CASE(JeqX) TW_JUMP(A == X ? pc->Jt : pc->Jf);
  TW_CASE(JsetX) TW_JUMP((A & X) ? pc->Jt : pc->Jf);
  TW_CASE(AddK) {
    A += pc->K;
    TW_NEXT;
  }
  TW_CASE(SubK) {
    A -= pc->K;
    TW_NEXT;
  }
  TW_CASE(MulK) {
    A *= pc->K;
    TW_NEXT;
  }
  TW_CASE(DivK) {
    A /= pc->K;  // the validator refuses a constant 0
    TW_NEXT;
  }
  TW_CASE(ModK) {
    // BpfValidate also refuses a constant 0 for the remainder.
    A %= pc->K;
    TW_NEXT;
  }
  TW_CASE(AndK) {
    A &= pc->K;
    TW_NEXT;
  }
  TW_CASE(OrK) {
    A |= pc->K;
    TW_NEXT;
  }
  TW_CASE(XorK) {
    A ^= pc->K;
    TW_NEXT;
  }
  TW_CASE(LshK) {
    A <<= pc->K;  // the validator refuses shifts of 32 and more
    TW_NEXT;
  }
  TW_CASE(RshK) {
    // BpfValidate also refuses constant right shifts of 32 and more.
    A >>= pc->K;
    TW_NEXT;
  }
  TW_CASE(AddX) {
    A += X;
    TW_NEXT;
  }
  TW_CASE(SubX) {
    A -= X;
    TW_NEXT;
  }
  TW_CASE(MulX) {
    A *= X;
    TW_NEXT;
  }
  TW_CASE(DivX) {
    // X is only known at run time, so a zero divisor is caught here and rejects, as does a zero
    // modulus below.
    if (X == 0) return 0;
    A /= X;
    TW_NEXT;
  }
  TW_CASE(ModX) {
    if (X == 0) return 0;
    A %= X;
    TW_NEXT;
  }
  TW_CASE(AndX) {
    A &= X;
    TW_NEXT;
  }
  TW_CASE(OrX) {
    A |= X;
    TW_NEXT;
  }
  TW_CASE(XorX) {
    A ^= X;
    TW_NEXT;
  }
  TW_CASE(LshX) {
    // Counts of 32 and more give 0 instead of shifting, since a C++ shift by the full width is
    // undefined.
    A = X < 32 ? A << X : 0;
    TW_NEXT;
  }
  TW_CASE(RshX) {
    A = X < 32 ? A >> X : 0;
    TW_NEXT;
  }
  TW_CASE(Neg) {
    // Unsigned wrap gives the two's complement: A 1 becomes 0xFFFFFFFF.
    A = 0U - A;
    TW_NEXT;
  }
  TW_CASE(Tax) {
    X = A;
    TW_NEXT;
  }
  TW_CASE(Txa) {
    A = X;
    TW_NEXT;
  }
  TW_CASE(Fail) return 0;
  // Performs the load, then the comparison that follows at pc + 1, and jumps straight to that
  // comparison's targets, so the comparison's own slot is skipped.
  TW_CASE(LdHAbsJeqK) {
    if (pc->Jt > buflen) return 0;
    A = Load16(p + pc->K);
    const TOp* cmp = pc + 1;
    TW_JUMP(A == cmp->K ? cmp->Jt : cmp->Jf);
  }
  TW_CASE(LdBAbsJeqK) {
    if (pc->Jt > buflen) return 0;
    A = p[pc->K];
    const TOp* cmp = pc + 1;
    TW_JUMP(A == cmp->K ? cmp->Jt : cmp->Jf);
  }
  TW_CASE(LdHAbsJsetK) {
    if (pc->Jt > buflen) return 0;
    A = Load16(p + pc->K);
    const TOp* cmp = pc + 1;
    TW_JUMP((A & cmp->K) ? cmp->Jt : cmp->Jf);
  }
  TW_CASE(LdBAbsJsetK) {
    if (pc->Jt > buflen) return 0;
    A = p[pc->K];
    const TOp* cmp = pc + 1;
    TW_JUMP((A & cmp->K) ? cmp->Jt : cmp->Jf);
  }

#if !defined(__GNUC__)
  // Reached only for an index with no case, such as opCount; Load never stores one, and it
  // rejects.
  default:
    return 0;
}
#endif
#undef TW_CASE
#undef TW_NEXT
#undef TW_JUMP
}

}  // namespace tw
