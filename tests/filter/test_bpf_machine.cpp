// The BPF machine against libpcap's own interpreter: the same programs over the same frames must
// give the same results, including loads past the frame's end and division by zero.
#include <gtest/gtest.h>
#include <pcap/bpf.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/filter/bpf_machine.h"

namespace tw {
namespace {

using namespace bpf;

static_assert(LD == BPF_LD && LDX == BPF_LDX && ST == BPF_ST && STX == BPF_STX && ALU == BPF_ALU &&
              JMP == BPF_JMP && RET == BPF_RET && MISC == BPF_MISC);
static_assert(H == BPF_H && B == BPF_B && ABS == BPF_ABS && IND == BPF_IND && MEM == BPF_MEM &&
              LEN == BPF_LEN && MSH == BPF_MSH);
static_assert(NEG == BPF_NEG && MOD == BPF_MOD && XOR == BPF_XOR && JSET == BPF_JSET &&
              TXA == BPF_TXA && A == BPF_A && X == BPF_X);

uint32_t Pcap(const std::vector<TBpfInsn>& prog, const std::vector<uint8_t>& frame) {
  static_assert(sizeof(bpf_insn) == sizeof(TBpfInsn));
  std::vector<bpf_insn> p(prog.size());
  std::memcpy(p.data(), prog.data(), prog.size() * sizeof(TBpfInsn));
  return bpf_filter(p.data(), frame.data(), static_cast<u_int>(frame.size()),
                    static_cast<u_int>(frame.size()));
}

uint32_t Ours(const std::vector<TBpfInsn>& prog, const std::vector<uint8_t>& frame) {
  TBpfMachine m;
  EXPECT_EQ(m.Load(prog), 0);
  return m.Run(frame.data(), static_cast<uint32_t>(frame.size()),
               static_cast<uint32_t>(frame.size()));
}

TBpfInsn I(uint16_t code, uint32_t k = 0, uint8_t jt = 0, uint8_t jf = 0) {
  return {code, jt, jf, k};
}

// Hand-picked programs at the edges: loads that just fit and just do not, indexed loads whose
// offset wraps around 32 bits, division and shifts by X, and the fused load-and-compare pairs
// with a jump landing on the comparison.
TEST(BpfMachine, EdgeProgramsAgreeWithLibpcap) {
  const std::vector<std::vector<TBpfInsn>> programs = {
      {I(LD | W | ABS, 6), I(RET | A)},
      {I(LD | H | ABS, 8), I(RET | A)},
      {I(LD | B | ABS, 9), I(RET | A)},
      {I(LD | W | ABS, 0xFFFFFFFE), I(RET | A)},
      {I(LDX | IMM, 0xFFFFFFFF), I(LD | B | IND, 1), I(RET | A)},
      {I(LDX | IMM, 0xFFFFFFFE), I(LD | H | IND, 3), I(RET | A)},
      {I(LDX | IMM, 4), I(LD | W | IND, 2), I(RET | A)},
      {I(LDX | MSH | B, 0), I(TXA), I(RET | A)},
      {I(LDX | MSH | B, 10), I(TXA), I(RET | A)},
      {I(LD | IMM, 100), I(LDX | IMM, 0), I(ALU | DIV | X), I(RET | K, 7)},
      {I(LD | IMM, 100), I(LDX | IMM, 0), I(ALU | MOD | X), I(RET | K, 7)},
      {I(LD | IMM, 100), I(LDX | IMM, 7), I(ALU | MOD | X), I(RET | A)},
      {I(LD | IMM, 5), I(LDX | IMM, 31), I(ALU | LSH | X), I(RET | A)},
      {I(LD | IMM, 0x80000000), I(ALU | NEG), I(ALU | RSH | K, 3), I(RET | A)},
      {I(LD | W | LEN), I(LDX | W | LEN), I(ALU | ADD | X), I(RET | A)},
      {I(LD | IMM, 9), I(ST, 15), I(LDX | MEM, 15), I(TXA), I(RET | A)},
      // ldh [0]; jeq #0x0102 -> 3 else 2; (2) jset on a byte, (3) ret A
      {I(LD | H | ABS, 0), I(JMP | JEQ | K, 0x0102, 1, 0), I(RET | K, 1), I(RET | A)},
      {I(LD | B | ABS, 1), I(JMP | JSET | K, 0x02, 0, 1), I(RET | K, 11), I(RET | K, 12)},
      // A jump onto the comparison of a fused pair must compare the A it brings along.
      {I(LD | IMM, 0x0102), I(JMP | JA, 1), I(LD | H | ABS, 2), I(JMP | JEQ | K, 0x0102, 0, 1),
       I(RET | K, 21), I(RET | K, 22)},
      {I(LD | IMM, 3), I(LDX | IMM, 3), I(JMP | JGE | X, 0, 1), I(RET | K, 1), I(RET | K, 2)},
      {I(LD | IMM, 3), I(LDX | IMM, 4), I(JMP | JGT | X, 0, 1), I(RET | K, 1), I(RET | K, 2)},
  };
  const std::vector<std::vector<uint8_t>> frames = {{},
                                                    {1},
                                                    {1, 2, 3},
                                                    {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                    {0x45, 2, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12}};
  for (size_t p = 0; p < programs.size(); ++p)
    for (size_t f = 0; f < frames.size(); ++f)
      EXPECT_EQ(Ours(programs[p], frames[f]), Pcap(programs[p], frames[f]))
          << "program " << p << ", frame " << f;
}

// Random valid programs over random frames. Every program first fills the scratch memory (the
// installed libpcap leaves it uninitialised) and never shifts by a register value of 32 or more
// (undefined in older libpcap releases).
TEST(BpfMachine, RandomProgramsAgreeWithLibpcap) {
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint16_t loads[] = {LD | W | ABS, LD | H | ABS,  LD | B | ABS, LD | W | IND, LD | H | IND,
                            LD | B | IND, LDX | MSH | B, LD | W | LEN, LD | IMM,     LDX | IMM,
                            LD | MEM,     LDX | MEM,     ST,           STX};
  const uint16_t alus[] = {ADD, SUB, MUL, DIV, OR, AND, LSH, RSH, MOD, XOR};
  const uint16_t jumps[] = {JGT, JGE, JEQ, JSET};
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> f(pick(80));
    for (auto& b : f) b = static_cast<uint8_t>(pick(4) == 0 ? pick(4) : pick(256));
    frames.push_back(f);
  }
  int accepted = 0;
  for (int n = 0; n < 3000; ++n) {
    std::vector<TBpfInsn> prog;
    for (uint32_t m = 0; m < kMemWords; ++m) prog.push_back(I(ST, m));
    const size_t body = 4 + pick(20);
    for (size_t i = 0; i < body; ++i) {
      const size_t left = body - i;  // instructions after this one, the final ret included
      switch (pick(4)) {
        case 0: {
          uint16_t c = loads[pick(std::size(loads))];
          uint32_t k = (c == ST || c == STX || (c & 0xE0) == MEM) ? pick(kMemWords)
                       : pick(8) == 0                             ? 0xFFFFFFF0 + pick(16)
                                                                  : pick(90);
          prog.push_back(I(c, k));
          break;
        }
        case 1: {
          uint16_t op = alus[pick(std::size(alus))];
          if (op == LSH || op == RSH || pick(2)) {
            uint32_t k = (op == LSH || op == RSH) ? pick(32)
                         : pick(6) == 0           ? 0xFFFFFFFF
                                                  : pick(300);
            if ((op == DIV || op == MOD) && k == 0) k = 3;
            prog.push_back(I(ALU | op | K, k));
          } else {
            prog.push_back(I(ALU | op | X));
          }
          break;
        }
        case 2: {
          uint16_t op = jumps[pick(std::size(jumps))];
          uint8_t jt = static_cast<uint8_t>(pick(static_cast<uint32_t>(left)));
          uint8_t jf = static_cast<uint8_t>(pick(static_cast<uint32_t>(left)));
          prog.push_back(I(JMP | op | (pick(2) ? X : K), pick(3) ? pick(256) : rng(), jt, jf));
          break;
        }
        default: {
          const uint16_t misc[] = {MISC | TAX, MISC | TXA, ALU | NEG, RET | A, RET | K};
          prog.push_back(I(misc[pick(std::size(misc))], pick(1000)));
          break;
        }
      }
    }
    prog.push_back(I(RET | A));
    ASSERT_EQ(BpfValidate(prog), 0) << "program " << n;
    ASSERT_NE(
        bpf_validate(reinterpret_cast<const bpf_insn*>(prog.data()), static_cast<int>(prog.size())),
        0);
    for (size_t f = 0; f < frames.size(); ++f) {
      uint32_t ours = Ours(prog, frames[f]);
      ASSERT_EQ(ours, Pcap(prog, frames[f])) << "program " << n << ", frame " << f;
      accepted += ours != 0;
    }
  }
  EXPECT_GT(accepted, 1000);  // the programs do reach their returns, not only the bounds checks
}

TEST(BpfMachine, ValidatorCodes) {
  struct TCase {
    std::vector<TBpfInsn> Program;
    int Code;
    size_t Index;
  };
  const TCase cases[] = {
      {{}, 100, 0},
      {std::vector<TBpfInsn>(kMaxInsns + 1, I(RET | K)), 100, 0},
      {{I(LD | IMM)}, 101, 0},
      {{I(LD | MEM, 16), I(RET | K)}, 102, 0},
      {{I(ST, 99), I(RET | K)}, 102, 0},
      {{I(JMP | JA, 1), I(RET | K)}, 103, 0},
      {{I(JMP | JEQ | K, 0, 0, 1), I(RET | K)}, 103, 0},
      {{I(0xFF), I(RET | K)}, 104, 0},
      {{I(LD | IMM), I(ALU | DIV | K, 0), I(RET | K)}, 105, 1},
      {{I(ALU | LSH | K, 32), I(RET | K)}, 105, 0},
      {{I(JMP | JEQ | K, 0, 0, 0), I(RET | K)}, 0, 0},
  };
  for (const TCase& c : cases) {
    size_t index = 99;
    EXPECT_EQ(BpfValidate(c.Program, &index), c.Code);
    if (c.Code) {
      EXPECT_EQ(index, c.Index);
    }
  }
  TBpfMachine m;
  EXPECT_EQ(m.Load(std::vector<TBpfInsn>{I(LD | IMM)}), 101);
  EXPECT_TRUE(m.Empty());
  uint8_t byte = 0;
  EXPECT_EQ(m.Run(&byte, 1, 1), 0u);
}

}  // namespace
}  // namespace tw
