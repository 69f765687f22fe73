// The assembler: what each mistake reports (code, line, column), what valid programs assemble to
// and which frames they pass, and the editor's three sample programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filter/bpf_asm.h"
#include "core/filter/bpf_user_filter.h"
#include "core/filter/filter_samples.h"
#include "tests/filter/frames.h"

namespace tw {
namespace {

using namespace bpf;
using test::MakeArp;
using test::MakeFrame;
using test::TFrame;
using test::TFrameRecipe;

TEST(BpfAsm, ErrorsCarryCodeLineAndColumn) {
  struct TCase {
    std::string Source;
    int Code, Line, Column;
  };
  // One character over kBpfMaxIdentifier gives code 210.
  const std::string longName(kBpfMaxIdentifier + 1, 'N');
  std::string farJump = "jeq 1, Far, 0\n";
  // 256 instructions lie between the jump and Far. The offset does not fit the 8-bit jump field,
  // whose largest value is 255, so the code is 215.
  for (int i = 0; i < 256; ++i) farJump += "ld 1\n";
  farJump += "Far:\nret 0";
  std::string tooLong;
  // kMaxInsns + 1 instructions. Lines count from 0, so the error is reported at line kMaxInsns.
  for (uint32_t i = 0; i <= kMaxInsns; ++i) tooLong += "ret 0\n";
  // Lines and columns count from 0. In "jeq 1, 3, 0", column 7 is the "3". In "ld 4294967296",
  // column 3 is the number, and 2^32 is too large for 32 bits.
  const TCase cases[] = {
      {"", 106, 0, 0},
      {"// nothing but a comment\r\n", 106, 0, 0},
      {tooLong, 100, int(kMaxInsns), 0},
      {"ld 1", 101, 0, 0},
      {"ld 1\r\nret 0\r\nadd 2", 101, 2, 0},
      {"jeq 1, 3, 0\nret 0", 103, 0, 7},
      {"foo 1\nret 0", 104, 0, 0},
      {"ld 4294967296\nret 0", 105, 0, 3},
      {"ld 1\nlsh 32\nret 0", 105, 1, 4},
      {"ld 1 2\nret 0", 200, 0, 5},
      {"  jeq 1 0, 0\nret 0", 200, 0, 8},
      {"ld 12abc\nret 0", 200, 0, 3},
      {"ret: ld 1\nret 0", 200, 0, 0},
      {"#define ld 5\nret 0", 200, 0, 8},
      {"ld 1 @\nret 0", 201, 0, 5},
      {"ld 1\n/* open\n\nret 0", 202, 1, 0},
      {"ld \"abc\nret 0", 203, 0, 3},
      {"A:\nld 1\nA: ret 0", 205, 2, 0},
      {"#define N 1\n#define n 2\nret 0", 206, 1, 8},
      {"ld 1\ndiv 0\nret 0", 207, 1, 4},
      {"ld M[16]\nret 0", 208, 0, 5},
      {"st M[99]\nret 0", 208, 0, 5},
      {"ld\nret 0", 209, 0, 2},
      {"st 5\nret 0", 209, 0, 3},
      {"ldx P[14]\nret 0", 209, 0, 4},
      {"ldxm P[X+14]\nret 0", 209, 0, 5},
      {"jeq 1, 0\nret 0", 209, 0, 8},
      {"#define " + longName + " 1\nret 0", 210, 0, 8},
      {"ld P[Y+14:2]\nret 0", 211, 0, 5},
      {"ld P[12:3]\nret 0", 212, 0, 8},
      {"ldxm P[14:2]\nret 0", 212, 0, 5},
      {"jeq 1, Nowhere, 0\nret 0", 213, 0, 7},
      {"L: ld 1\njeq 1, L, 0\nret 0", 214, 1, 7},
      {"jeq 1, End, 0\nret 0\nEnd:", 214, 0, 7},
      {farJump, 215, 0, 7},
      {"ld \"abcde\"\nret 0", 216, 0, 3},
      {"ld FOO\nret 0", 217, 0, 3},
  };
  for (const TCase& c : cases) {
    TBpfAsmResult r = BpfAssemble(c.Source);
    SCOPED_TRACE(c.Source.substr(0, 60));
    EXPECT_EQ(r.Code, c.Code);
    ASSERT_FALSE(r.Messages.empty());
    EXPECT_EQ(r.Messages[0].Kind, bkError);
    EXPECT_EQ(r.Messages[0].Code, c.Code);
    EXPECT_EQ(r.Messages[0].Line, c.Line);
    EXPECT_EQ(r.Messages[0].Column, c.Column);
    // No failing source yields a program.
    EXPECT_TRUE(r.Program.empty());
  }
}

TEST(BpfAsm, ReportsEveryProblemInOrder) {
  TBpfAsmResult r = BpfAssemble("ld @\nld FOO\njeq 1, Gone, 0\nld M[20]\nret 0");
  ASSERT_EQ(r.Messages.size(), 4u);
  // r.Code is the code of the first message.
  EXPECT_EQ(r.Code, 201);
  // Line problems come in line order, label problems after them.
  const int codes[] = {201, 217, 208, 213};
  const int lines[] = {0, 1, 3, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.Messages[i].Code, codes[i]);
    EXPECT_EQ(r.Messages[i].Line, lines[i]);
  }
  EXPECT_EQ(BpfAsmMessageText(r.Messages[0]), "Error: Illegal character");
  EXPECT_EQ(BpfAsmMessageText({bkWarning, 213, 0, 0}), "Warning: Unknown label");
  // A kind that matches neither error nor warning is labelled "Unknown".
  EXPECT_EQ(BpfAsmMessageText({7, 200, 0, 0}), "Unknown: Syntax error");
}

// Arguments are taken as code, k, jt, jf, but the brace list fills the fields in the order code,
// jt, jf, k.
TBpfInsn I(uint16_t code, uint32_t k = 0, uint8_t jt = 0, uint8_t jf = 0) {
  return {code, jt, jf, k};
}

TEST(BpfAsm, Listings) {
  struct TCase {
    std::string Source;
    std::vector<TBpfInsn> Program;
  };
  // "ld P[x + 2 : 4]" shows that spaces and a lower-case x are accepted. "ret -1" gives
  // 0xFFFFFFFF.
  const TCase cases[] = {
      {"ld P[12:2]\nld P[23]\nld P[26:4]\nld P[X+14:2]\nld P[X]\nld P[x + 2 : 4]\nret -1",
       {I(LD | H | ABS, 12), I(LD | B | ABS, 23), I(LD | W | ABS, 26), I(LD | H | IND, 14),
        I(LD | B | IND, 0), I(LD | W | IND, 2), I(RET | K, 0xFFFFFFFF)}},
      {"ld 5\nldx 0x10\nld M[3]\nldx M[15]\nst M[0]\nstx M[1]\nld len\nldx len\nldxm P[14]\nret 0",
       {I(LD | IMM, 5), I(LDX | IMM, 16), I(LD | MEM, 3), I(LDX | MEM, 15), I(ST, 0), I(STX, 1),
        I(LD | W | LEN), I(LDX | W | LEN), I(LDX | MSH | B, 14), I(RET | K, 0)}},
      {"add 1\nsub X\nmul 3\ndiv x\nand 0x1FFF\nor 8\nlsh 2\nrsh 31\nneg\ntax\ntxa\nret 0",
       {I(ALU | ADD | K, 1), I(ALU | SUB | X), I(ALU | MUL | K, 3), I(ALU | DIV | X),
        I(ALU | AND | K, 0x1FFF), I(ALU | OR | K, 8), I(ALU | LSH | K, 2), I(ALU | RSH | K, 31),
        I(ALU | NEG), I(MISC | TAX), I(MISC | TXA), I(RET | K, 0)}},
      // Labels with or without an instruction on the same line; 0 and numbers as targets;
      // names and keywords in any letter case.
      {"#define V 7\ndefine W -V\nJEQ v, 0, Out\njg X, 1, 0\njge W, Two, out\nJSET \"AB\", 0, 0\n"
       "jmp Two\nOut: ret 1\nTwo:\nRET 2",
       {I(JMP | JEQ | K, 7, 0, 4), I(JMP | JGT | X, 0, 1, 0), I(JMP | JGE | K, 0xFFFFFFF9, 3, 2),
        I(JMP | JSET | K, 0x4142, 0, 0), I(JMP | JA, 1), I(RET | K, 1), I(RET | K, 2)}},
      {"/* a comment\n   over lines */ ld 1 // and one to the end\n\n\tret\t\"\\x01\\\"\"",
       {I(LD | IMM, 1), I(RET | K, 0x0122)}},
  };
  for (const TCase& c : cases) {
    TBpfAsmResult r = BpfAssemble(c.Source);
    SCOPED_TRACE(c.Source);
    ASSERT_TRUE(r.Ok()) << r.Code << " at " << r.Messages[0].Line << ":" << r.Messages[0].Column;
    ASSERT_EQ(r.Program.size(), c.Program.size());
    for (size_t i = 0; i < c.Program.size(); ++i) {
      EXPECT_EQ(r.Program[i].Code, c.Program[i].Code) << i;
      EXPECT_EQ(r.Program[i].K, c.Program[i].K) << i;
      EXPECT_EQ(r.Program[i].Jt, c.Program[i].Jt) << i;
      EXPECT_EQ(r.Program[i].Jf, c.Program[i].Jf) << i;
    }
  }
}

// The user filter object: compile errors reach the handler and leave no program; a string
// constant matches text at a fixed offset.
TEST(BpfAsm, UserFilterCompilesAndChecks) {
  THNUserFilter f;
  std::vector<TBpfAsmMessage> seen;
  f.SetOnBPFAsmError([&](int kind, int code, int line, int column) {
    seen.push_back({kind, code, line, column});
  });
  // A return of 0 means success. P[0:4] loads the first four bytes and compares them with "GET ".
  EXPECT_EQ(f.CompileBPFAsmFromStr("ld P[0:4]\njeq \"GET \", 0, No\nret -1\nNo: ret 0"), 0);
  EXPECT_TRUE(seen.empty());
  const std::string get = "GET / HTTP/1.1", post = "POST / HTTP/1.1";
  EXPECT_NE(f.CheckPacket(reinterpret_cast<const uint8_t*>(get.data()), 14), 0u);
  EXPECT_EQ(f.CheckPacket(reinterpret_cast<const uint8_t*>(post.data()), 15), 0u);
  // A 3-byte packet cannot supply the four bytes loaded, so the program does not pass it.
  EXPECT_EQ(f.CheckPacket(reinterpret_cast<const uint8_t*>(get.data()), 3), 0u);  // too short

  EXPECT_EQ(f.CompileBPFAsmFromStr("ld P[0:4]\nret"), 209);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Line, 1);
  EXPECT_EQ(seen[0].Column, 3);
  // A failed compile also drops the program that compiled before, so every packet is refused.
  EXPECT_FALSE(f.HasProgram());
  EXPECT_EQ(f.CheckPacket(reinterpret_cast<const uint8_t*>(get.data()), 14), 0u);
}

// The three samples select exactly what their comments promise.
TEST(BpfAsm, SampleScripts) {
  TFrameRecipe tcp25;
  tcp25.SrcPort = 2000;
  tcp25.DstPort = 25;
  TFrameRecipe tcp25src = tcp25;
  std::swap(tcp25src.SrcPort, tcp25src.DstPort);
  TFrameRecipe tcp25opts = tcp25;
  // Three option words make a 32-byte IPv4 header, which moves the ports.
  tcp25opts.OptionWords = 3;  // ports behind a 32-byte IPv4 header
  TFrameRecipe tcp25frag = tcp25;
  // Offset 185 (1480 bytes) marks a later fragment, which carries no ports.
  tcp25frag.FragOffset = 185;
  TFrameRecipe tcp25first = tcp25;
  tcp25first.MoreFragments = true;  // the first fragment carries the ports
  TFrameRecipe udp25 = tcp25;
  udp25.Proto = 17;
  TFrameRecipe icmp;
  icmp.Proto = 1;
  TFrameRecipe icmpv6proto = icmp;
  icmpv6proto.Proto = 58;
  TFrameRecipe ipv6 = icmp;
  ipv6.Type = 0x86DD;
  TFrameRecipe tcp80;
  TFrameRecipe tcp25cut = tcp25;
  // 37 bytes: 14 of Ethernet, 20 of IPv4, and only 3 of TCP, so the destination port is
  // incomplete.
  tcp25cut.Length = 14 + 20 + 3;  // destination port cut off

  struct TCase {
    const char* Name;
    TFrame Frame;
    bool Arp, Icmp, Smtp;
  };
  const TCase cases[] = {
      {"arp", MakeArp(), true, false, false},
      {"icmp", MakeFrame(icmp), false, true, false},
      {"ip proto 58", MakeFrame(icmpv6proto), false, false, false},
      {"ipv6", MakeFrame(ipv6), false, false, false},
      {"tcp dst 25", MakeFrame(tcp25), false, false, true},
      {"tcp src 25", MakeFrame(tcp25src), false, false, true},
      {"tcp 25 with options", MakeFrame(tcp25opts), false, false, true},
      {"tcp 25 later fragment", MakeFrame(tcp25frag), false, false, false},
      {"tcp 25 first fragment", MakeFrame(tcp25first), false, false, true},
      {"udp 25", MakeFrame(udp25), false, false, false},
      {"tcp 80", MakeFrame(tcp80), false, false, false},
      {"tcp 25 cut short", MakeFrame(tcp25cut), false, false, false},
      {"13 bytes", TFrame(13, 0), false, false, false},
  };
  const auto& samples = FilterSamples();
  ASSERT_EQ(samples.size(), 3u);
  for (size_t s = 0; s < samples.size(); ++s) {
    THNUserFilter f;
    ASSERT_EQ(f.CompileBPFAsmFromStr(FilterSampleText(samples[s])), 0) << samples[s].Name;
    for (const TCase& c : cases) {
      // Sample 0 is checked against the Arp column, sample 1 against Icmp, and sample 2 against
      // Smtp.
      bool want = s == 0 ? c.Arp : s == 1 ? c.Icmp : c.Smtp;
      EXPECT_EQ(f.CheckPacket(c.Frame.data(), static_cast<uint32_t>(c.Frame.size())) != 0, want)
          << samples[s].Name << " on " << c.Name;
    }
  }
}

}  // namespace
}  // namespace tw
