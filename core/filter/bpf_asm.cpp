/*
 * Assembles BPF source text into a TBpfInsn program. TLexer turns the whole source into tokens,
 * with a Newline token at each line break; TAssembler then handles one line at a time, and each
 * line holds an optional label followed by a define or a single instruction. Instructions are
 * collected as TPending entries that point back into FTokens, so jump targets stay unresolved
 * until ResolveTargets turns them into forward offsets after every line is read. Only when no
 * message has been reported does BpfValidate check the program as a whole. FResult.Code keeps the
 * first error, Messages lists one per failing line or target, and Program is filled only when
 * there is no error.
 */
#include "core/filter/bpf_asm.h"

#include <cstdint>
#include <map>
#include <optional>

#include "core/shared/sdk_result.h"

namespace tw {

namespace {

using namespace bpf;

// Error codes of the assembler.
enum : int {
  eBadCount = 100,
  eNoReturn = 101,
  eTooFarJump = 103,
  eWrongCode = 104,
  eWrongParam = 105,
  eNoProgram = 106,
  eSyntax = 200,
  eIllegalChar = 201,
  eUnclosedComment = 202,
  eUnclosedString = 203,
  eDuplicateLabel = 205,
  eRedefined = 206,
  eDivZero = 207,
  eMemCell = 208,
  eFormat = 209,
  eIdentTooLong = 210,
  eRegister = 211,
  eOperandSize = 212,
  eUnknownLabel = 213,
  eLabelBack = 214,
  eTooFarLabel = 215,
  eStringTooLong = 216,
  eUnknownIdent = 217,
  eCompilation = 218,
};

enum class TTok { Ident, Number, String, Punct, Newline, End, Error };

// Line and Column are zero-based because the lexer counts from 0; a column counts bytes, so a tab
// counts as one.
struct TToken {
  TTok Kind = TTok::End;
  std::string Text;    // identifier (upper case), string bytes, punctuation character
  uint64_t Value = 0;  // number
  // Set when a number's value passed UINT32_MAX; Value then stays clamped at UINT32_MAX.
  bool Overflow = false;
  int Code = 0;  // for Error tokens
  int Line = 0;
  int Column = 0;
};

bool IsIdentStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(uint8_t c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}
int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Splits the source into tokens. Newlines inside block comments still end lines, so that line
// numbers stay right and an instruction never runs on across a comment.
class TLexer {
 public:
  explicit TLexer(std::string_view s) : FS(s) {}

  // Every path ends with exactly one End token. When a block comment is left open, BlockComment
  // pushes the End token itself and the scan stops there.
  std::vector<TToken> Run() {
    std::vector<TToken> out;
    while (FPos < FS.size()) {
      uint8_t c = At(FPos);
      // Horizontal white space and the control byte 0x1A are skipped without producing a token.
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0x1A) {
        Advance(1);
      } else if (c == '\r' || c == '\n') {
        // The Newline token is made before stepping over the break, so it carries the position at
        // the end of the line; errors about something missing at the end of a line point there.
        out.push_back(Make(TTok::Newline));
        NewLine();
      } else if (c == '/' && At(FPos + 1) == '/') {
        while (FPos < FS.size() && At(FPos) != '\r' && At(FPos) != '\n') Advance(1);
      } else if (c == '/' && At(FPos + 1) == '*') {
        // An unclosed comment swallows the rest of the source, so scanning stops at once.
        if (!BlockComment(out)) return out;
      } else if (IsIdentStart(c)) {
        TToken t = Make(TTok::Ident);
        size_t start = FPos;
        while (FPos < FS.size() && IsIdentChar(At(FPos))) Advance(1);
        t.Text.assign(FS.substr(start, FPos - start));
        // Identifiers are upper-cased here, so mnemonics, DEFINE, registers and label names are
        // all case-insensitive.
        for (char& ch : t.Text) ch = Upper(ch);
        out.push_back(std::move(t));
      } else if (c >= '0' && c <= '9') {
        out.push_back(Number());
      } else if (c == '"') {
        out.push_back(String());
      } else if (c == ',' || c == ':' || c == '[' || c == ']' || c == '+' || c == '-' || c == '#') {
        TToken t = Make(TTok::Punct);
        t.Text = static_cast<char>(c);
        out.push_back(std::move(t));
        Advance(1);
      } else {
        // Unknown bytes become Error tokens rather than stopping the scan, so only the line
        // holding them fails.
        TToken t = Make(TTok::Error);
        t.Code = eIllegalChar;
        out.push_back(std::move(t));
        Advance(1);
      }
    }
    out.push_back(Make(TTok::End));
    return out;
  }

 private:
  std::string_view FS;
  size_t FPos = 0;
  int FLine = 0;
  int FColumn = 0;

  uint8_t At(size_t i) const { return i < FS.size() ? static_cast<uint8_t>(FS[i]) : 0; }
  void Advance(size_t n) {
    FPos += n;
    FColumn += static_cast<int>(n);
  }
  // Steps over one line break ("\r\n", "\r" or "\n").
  void NewLine() {
    // "\r\n" is one break, so a file with CR LF endings does not count two lines for each one.
    if (At(FPos) == '\r' && At(FPos + 1) == '\n') ++FPos;
    ++FPos;
    ++FLine;
    FColumn = 0;
  }
  TToken Make(TTok kind) const {
    TToken t;
    t.Kind = kind;
    t.Line = FLine;
    t.Column = FColumn;
    return t;
  }

  bool BlockComment(std::vector<TToken>& out) {
    TToken start = Make(TTok::Error);
    Advance(2);
    while (FPos < FS.size()) {
      uint8_t c = At(FPos);
      if (c == '*' && At(FPos + 1) == '/') {
        Advance(2);
        return true;
      }
      if (c == '\r' || c == '\n') {
        out.push_back(Make(TTok::Newline));
        NewLine();
      } else {
        Advance(1);
      }
    }
    start.Code = eUnclosedComment;
    out.push_back(std::move(start));
    out.push_back(Make(TTok::End));
    return false;
  }

  TToken Number() {
    TToken t = Make(TTok::Number);
    uint64_t v = 0;
    // The value is clamped as soon as it passes 32 bits, so a long literal can never wrap. For
    // example, 0x100000000 gives UINT32_MAX with Overflow set.
    auto add = [&](uint64_t base, int digit) {
      v = v * base + static_cast<uint64_t>(digit);
      if (v > UINT32_MAX) {
        t.Overflow = true;
        v = UINT32_MAX;
      }
    };
    // "0x" counts as hex only when a hex digit follows. Otherwise the "0" is read as decimal, the
    // 'x' that follows makes the token an error, and the test below consumes the rest.
    if (At(FPos) == '0' && (At(FPos + 1) == 'x' || At(FPos + 1) == 'X') &&
        HexDigit(At(FPos + 2)) >= 0) {
      Advance(2);
      while (HexDigit(At(FPos)) >= 0) {
        add(16, HexDigit(At(FPos)));
        Advance(1);
      }
    } else {
      while (At(FPos) >= '0' && At(FPos) <= '9') {
        add(10, At(FPos) - '0');
        Advance(1);
      }
    }
    t.Value = v;
    // A number running straight into letters or digits ("12abc") becomes one syntax-error token
    // that covers the whole run.
    if (IsIdentChar(At(FPos))) {  // "12abc", "0x"
      t.Kind = TTok::Error;
      t.Code = eSyntax;
      while (IsIdentChar(At(FPos))) Advance(1);
    }
    return t;
  }

  TToken String() {
    TToken t = Make(TTok::String);
    Advance(1);
    while (true) {
      uint8_t c = At(FPos);
      // A string may not span lines. The line break is not consumed, so the Newline token still
      // ends the line that holds the error.
      if (FPos >= FS.size() || c == '\r' || c == '\n') {
        t.Kind = TTok::Error;
        t.Code = eUnclosedString;
        return t;
      }
      Advance(1);
      if (c == '"') return t;
      // A backslash right before a line break is kept as itself; the next pass then reports the
      // string as unclosed.
      if (c == '\\' && FPos < FS.size() && At(FPos) != '\r' && At(FPos) != '\n') {
        uint8_t e = At(FPos);
        Advance(1);
        switch (e) {
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case '0':
            c = 0;
            break;
          case 'x':
            // "\x" takes exactly two hex digits; with fewer, it stands for a plain 'x' and any
            // digit that follows is read as an ordinary character.
            if (HexDigit(At(FPos)) >= 0 && HexDigit(At(FPos + 1)) >= 0) {
              c = static_cast<uint8_t>(HexDigit(At(FPos)) * 16 + HexDigit(At(FPos + 1)));
              Advance(2);
            } else {
              c = 'x';
            }
            break;
          default:
            c = e;
            break;  // \" \\ and any other character stand for themselves
        }
      }
      t.Text += static_cast<char>(c);
    }
  }
};

// A reported problem that ends the current line.
struct TAsmError {
  int Code;
  // Points into FTokens, which stays unchanged after lexing, so the pointer remains valid until
  // Run returns.
  const TToken* At;
};

enum class TMnemonic {
  Ld,
  Ldx,
  Ldxm,
  St,
  Stx,
  Add,
  Sub,
  Mul,
  Div,
  And,
  Or,
  Lsh,
  Rsh,
  Neg,
  Jmp,
  Jg,
  Jge,
  Jeq,
  Jset,
  Ret,
  Tax,
  Txa
};

// The map uses std::less<> so that IsReserved and Line can look names up by std::string_view or
// std::string without building a copy.
const std::map<std::string, TMnemonic, std::less<>>& Mnemonics() {
  static const std::map<std::string, TMnemonic, std::less<>> m = {
      {"LD", TMnemonic::Ld},     {"LDX", TMnemonic::Ldx}, {"LDXM", TMnemonic::Ldxm},
      {"ST", TMnemonic::St},     {"STX", TMnemonic::Stx}, {"ADD", TMnemonic::Add},
      {"SUB", TMnemonic::Sub},   {"MUL", TMnemonic::Mul}, {"DIV", TMnemonic::Div},
      {"AND", TMnemonic::And},   {"OR", TMnemonic::Or},   {"LSH", TMnemonic::Lsh},
      {"RSH", TMnemonic::Rsh},   {"NEG", TMnemonic::Neg}, {"JMP", TMnemonic::Jmp},
      {"JG", TMnemonic::Jg},     {"JGE", TMnemonic::Jge}, {"JEQ", TMnemonic::Jeq},
      {"JSET", TMnemonic::Jset}, {"RET", TMnemonic::Ret}, {"TAX", TMnemonic::Tax},
      {"TXA", TMnemonic::Txa}};
  return m;
}

// Names that cannot be labels or constants.
bool IsReserved(std::string_view name) {
  // These names are rejected as labels and as defined constants, because operands and line starts
  // treat them as keywords.
  return Mnemonics().count(name) || name == "DEFINE" || name == "P" || name == "M" || name == "X" ||
         name == "LEN";
}

// A jump target waiting for the label pass.
struct TTarget {
  const TToken* Tok = nullptr;  // label name or number
  // Used only when Tok is a number; a label target gets its offset in ResolveTargets.
  uint32_t Offset = 0;          // a number target: instructions skipped
};

struct TPending {
  TBpfInsn Insn;
  const TToken* Start = nullptr;  // the mnemonic, for messages about the instruction
  int Targets = 0;                // 0, 1 (jmp) or 2 (conditional)
  TTarget T[2];
};

class TAssembler {
 public:
  explicit TAssembler(std::string_view source) : FSource(source) {}

  TBpfAsmResult Run() {
    if (FSource.size() > kBpfMaxSource) {
      Report(eCompilation, 0, 0);
      return Finish();
    }
    FTokens = TLexer(FSource).Run();
    size_t i = 0;
    while (i < FTokens.size() && FTokens[i].Kind != TTok::End) {
      size_t end = i;
      while (FTokens[end].Kind != TTok::Newline && FTokens[end].Kind != TTok::End) ++end;
      // Each line reports at most one error: the first problem ends that line, and later lines are
      // still assembled.
      if (auto err = Line(i, end)) Report(err->Code, err->At->Line, err->At->Column);
      i = FTokens[end].Kind == TTok::Newline ? end + 1 : end;
    }
    ResolveTargets();
    // Whole-program validation is skipped once any error exists, because the instruction list may
    // then be short or contain placeholders.
    if (FResult.Messages.empty()) Validate();
    return Finish();
  }

 private:
  std::string_view FSource;
  std::vector<TToken> FTokens;
  std::vector<TPending> FCode;
  std::map<std::string, uint32_t, std::less<>> FDefines;
  std::map<std::string, size_t, std::less<>> FLabels;  // name -> index of the next instruction
  TBpfAsmResult FResult;
  size_t FPos = 0;
  size_t FEnd = 0;

  void Report(int code, int line, int column) {
    // Only the first code is kept as the result's Code; every message is still listed.
    if (FResult.Code == 0) FResult.Code = code;
    FResult.Messages.push_back({bkError, code, line, column});
  }
  TBpfAsmResult Finish() {
    // A program is handed out only when no error was reported, so callers never receive a partial
    // program.
    if (FResult.Code == 0) {
      FResult.Program.reserve(FCode.size());
      for (const TPending& p : FCode) FResult.Program.push_back(p.Insn);
    }
    return std::move(FResult);
  }

  const TToken& Cur() const { return FTokens[FPos]; }
  bool AtEnd() const { return FPos >= FEnd; }
  bool IsPunct(char c) const { return !AtEnd() && Cur().Kind == TTok::Punct && Cur().Text[0] == c; }
  bool IsIdent(std::string_view name) const {
    return !AtEnd() && Cur().Kind == TTok::Ident && Cur().Text == name;
  }
  // The token an error about "something missing here" points at (the end of the line).
  const TToken* Here() const { return &FTokens[FPos]; }
  std::optional<TAsmError> Expect(char c) {
    // eFormat means the line ended where the character was needed; eSyntax means some other token
    // stands there.
    if (!IsPunct(c)) return TAsmError{AtEnd() ? eFormat : eSyntax, Here()};
    ++FPos;
    return std::nullopt;
  }
  std::optional<TAsmError> ExpectEnd() {
    if (!AtEnd()) return TAsmError{eSyntax, Here()};
    return std::nullopt;
  }
  std::optional<TAsmError> CheckName(const TToken& t) {
    if (t.Text.size() > kBpfMaxIdentifier) return TAsmError{eIdentTooLong, &t};
    return std::nullopt;
  }

  // One line: tokens [begin, end).
  std::optional<TAsmError> Line(size_t begin, size_t end) {
    FPos = begin;
    FEnd = end;
    // Lexer errors on the line win over everything else, and the first such token gives the
    // position.
    for (size_t k = begin; k < end; ++k)
      if (FTokens[k].Kind == TTok::Error) return TAsmError{FTokens[k].Code, &FTokens[k]};
    if (AtEnd()) return std::nullopt;
    // "Name:" defines a label for the next instruction.
    if (Cur().Kind == TTok::Ident && FPos + 1 < FEnd && FTokens[FPos + 1].Kind == TTok::Punct &&
        FTokens[FPos + 1].Text == ":") {
      const TToken& name = Cur();
      if (auto e = CheckName(name)) return e;
      if (IsReserved(name.Text)) return TAsmError{eSyntax, &name};
      // A label maps to the index the next instruction will get, so a label alone on its own line
      // names the instruction on a following line.
      if (!FLabels.emplace(name.Text, FCode.size()).second)
        return TAsmError{eDuplicateLabel, &name};
      FPos += 2;
      if (AtEnd()) return std::nullopt;
    }
    if (IsPunct('#')) {
      ++FPos;
      if (!IsIdent("DEFINE")) return TAsmError{eSyntax, Here()};
      ++FPos;
      return Define();
    }
    if (IsIdent("DEFINE")) {
      ++FPos;
      return Define();
    }
    if (Cur().Kind != TTok::Ident) return TAsmError{eSyntax, Here()};
    auto it = Mnemonics().find(Cur().Text);
    if (it == Mnemonics().end()) return TAsmError{eWrongCode, Here()};
    TPending p;
    p.Start = Here();
    ++FPos;
    if (auto e = Instruction(it->second, p)) return e;
    if (auto e = ExpectEnd()) return e;
    // Reaching this point with exactly kMaxInsns instructions already stored means this one is the
    // first too many. It is stored so that the error is raised only once: after it, FCode holds
    // more than kMaxInsns entries and the branch cannot match again.
    if (FCode.size() == kMaxInsns) {
      FCode.push_back(p);  // reported once; later instructions are dropped silently
      return TAsmError{eBadCount, p.Start};
    }
    if (FCode.size() < kMaxInsns) FCode.push_back(p);
    return std::nullopt;
  }

  std::optional<TAsmError> Define() {
    // Both "#define" and "define" lead here; the name is checked against the limit and the
    // reserved words, and may be defined only once.
    if (AtEnd() || Cur().Kind != TTok::Ident) return TAsmError{AtEnd() ? eFormat : eSyntax, Here()};
    const TToken& name = Cur();
    if (auto e = CheckName(name)) return e;
    if (IsReserved(name.Text)) return TAsmError{eSyntax, &name};
    if (FDefines.count(name.Text)) return TAsmError{eRedefined, &name};
    ++FPos;
    uint32_t value = 0;
    if (auto e = Value(value)) return e;
    if (auto e = ExpectEnd()) return e;
    FDefines.emplace(name.Text, value);
    return std::nullopt;
  }

  // A constant: ["-"] number | string | defined name.
  std::optional<TAsmError> Value(uint32_t& value) {
    bool negative = false;
    if (IsPunct('-')) {
      negative = true;
      ++FPos;
    }
    if (AtEnd()) return TAsmError{eFormat, Here()};
    const TToken& t = Cur();
    switch (t.Kind) {
      case TTok::Number:
        if (t.Overflow) return TAsmError{eWrongParam, &t};
        value = static_cast<uint32_t>(t.Value);
        break;
      case TTok::String:
        if (t.Text.empty()) return TAsmError{eWrongParam, &t};
        // Up to four bytes are packed big-endian, the first byte highest. For example, "AB" gives
        // 0x4142 and "ABCD" fills all 32 bits.
        if (t.Text.size() > 4) return TAsmError{eStringTooLong, &t};
        value = 0;
        for (char c : t.Text) value = value << 8 | static_cast<uint8_t>(c);
        break;
      case TTok::Ident: {
        if (auto e = CheckName(t)) return e;
        // X is a register, not a constant, so it is refused wherever a value is required.
        if (t.Text == "X") return TAsmError{eFormat, &t};
        auto it = FDefines.find(t.Text);
        if (it == FDefines.end()) return TAsmError{eUnknownIdent, &t};
        value = it->second;
        break;
      }
      default:
        return TAsmError{eSyntax, &t};
    }
    ++FPos;
    // Negation wraps modulo 2^32, so "-1" gives 0xFFFFFFFF; a minus sign may also come before a
    // string or a defined name.
    if (negative) value = 0U - value;
    return std::nullopt;
  }

  // "P[" offset | X [+ offset] [":" size] "]"; `indexed` and `size` describe what was read.
  std::optional<TAsmError> PacketRef(uint32_t& offset, bool& indexed, uint32_t& size) {
    ++FPos;  // P
    if (auto e = Expect('[')) return e;
    indexed = false;
    offset = 0;
    size = 1;
    // A name other than X followed by '+' is taken for an index register that does not exist, as
    // in "P[A+1]", and is reported as such.
    if (!AtEnd() && Cur().Kind == TTok::Ident && FPos + 1 < FEnd &&
        FTokens[FPos + 1].Kind == TTok::Punct && FTokens[FPos + 1].Text == "+" && Cur().Text != "X")
      return TAsmError{eRegister, Here()};
    if (IsIdent("X")) {
      indexed = true;
      ++FPos;
      // Only '+' joins X and an offset; "P[X-4]" fails on the closing bracket, though "P[X+-4]" is
      // accepted.
      if (IsPunct('+')) {
        ++FPos;
        if (auto e = Value(offset)) return e;
      }
    } else {
      if (auto e = Value(offset)) return e;
    }
    if (IsPunct(':')) {
      ++FPos;
      if (AtEnd()) return TAsmError{eFormat, Here()};
      const TToken& s = Cur();
      // The size must be a literal 1, 2 or 4; defined names are not accepted here.
      if (s.Kind != TTok::Number || s.Overflow || (s.Value != 1 && s.Value != 2 && s.Value != 4))
        return TAsmError{eOperandSize, &s};
      size = static_cast<uint32_t>(s.Value);
      ++FPos;
    }
    return Expect(']');
  }

  // "M[" cell "]".
  std::optional<TAsmError> MemRef(uint32_t& cell) {
    ++FPos;  // M
    if (auto e = Expect('[')) return e;
    // Taken before Value consumes the operand, so an out-of-range cell is reported at its first
    // token, including a leading '-'.
    const TToken* at = Here();
    if (auto e = Value(cell)) return e;
    if (cell >= kMemWords) return TAsmError{eMemCell, at};
    return Expect(']');
  }

  bool AtRef(std::string_view reg) const {
    // A name counts as a memory or packet reference only when '[' follows it; a bare "P" or "M"
    // falls through to the eFormat branch of Ld.
    return IsIdent(reg) && FPos + 1 < FEnd && FTokens[FPos + 1].Kind == TTok::Punct &&
           FTokens[FPos + 1].Text == "[";
  }

  std::optional<TAsmError> Target(TTarget& target) {
    if (AtEnd()) return TAsmError{eFormat, Here()};
    const TToken& t = Cur();
    if (t.Kind == TTok::Ident) {
      // A label is checked only for length here; whether it exists is decided in ResolveTargets,
      // after all lines are read.
      if (auto e = CheckName(t)) return e;
    } else if (t.Kind == TTok::Number) {
      // A number too big for 32 bits can never name an instruction, so it is reported as too far.
      if (t.Overflow) return TAsmError{eTooFarJump, &t};
      target.Offset = static_cast<uint32_t>(t.Value);
    } else {
      return TAsmError{eSyntax, &t};
    }
    target.Tok = &t;
    ++FPos;
    return std::nullopt;
  }

  std::optional<TAsmError> Instruction(TMnemonic m, TPending& p) {
    TBpfInsn& in = p.Insn;
    switch (m) {
      case TMnemonic::Ld:
      case TMnemonic::Ldx: {
        const uint16_t cls = m == TMnemonic::Ld ? LD : LDX;
        if (AtEnd()) return TAsmError{eFormat, Here()};
        if (AtRef("P")) {
          // LDX never loads from the packet; the one packet load into X is LDXM.
          if (cls == LDX) return TAsmError{eFormat, Here()};
          uint32_t off, size;
          bool indexed;
          if (auto e = PacketRef(off, indexed, size)) return e;
          // The size gives W, H or B and the index register gives IND or ABS. For example, "ld
          // P[X+14]:2" gives LD|H|IND with K 14.
          in.Code = LD | (size == 4 ? W : size == 2 ? H : B) | (indexed ? IND : ABS);
          in.K = off;
        } else if (AtRef("M")) {
          if (auto e = MemRef(in.K)) return e;
          in.Code = cls | MEM;
        } else if (IsIdent("LEN")) {
          ++FPos;
          in.Code = cls | W | LEN;
        } else if (IsIdent("X") || IsIdent("P") || IsIdent("M")) {
          return TAsmError{eFormat, Here()};
        } else {
          if (auto e = Value(in.K)) return e;
          in.Code = cls | IMM;
        }
        return std::nullopt;
      }
      case TMnemonic::Ldxm: {
        if (!AtRef("P")) return TAsmError{eFormat, Here()};
        const TToken* at = Here();
        uint32_t off, size;
        bool indexed;
        if (auto e = PacketRef(off, indexed, size)) return e;
        // LDXM takes only a fixed byte offset; both checks point at the "P" that starts the
        // reference.
        if (indexed) return TAsmError{eFormat, at};
        if (size != 1) return TAsmError{eOperandSize, at};
        in.Code = LDX | MSH | B;
        in.K = off;
        return std::nullopt;
      }
      case TMnemonic::St:
      case TMnemonic::Stx:
        if (!AtRef("M")) return TAsmError{eFormat, Here()};
        in.Code = m == TMnemonic::St ? ST : STX;
        return MemRef(in.K);
      case TMnemonic::Add:
      case TMnemonic::Sub:
      case TMnemonic::Mul:
      case TMnemonic::Div:
      case TMnemonic::And:
      case TMnemonic::Or:
      case TMnemonic::Lsh:
      case TMnemonic::Rsh: {
        static const std::map<TMnemonic, uint16_t> ops = {
            {TMnemonic::Add, ADD}, {TMnemonic::Sub, SUB}, {TMnemonic::Mul, MUL},
            {TMnemonic::Div, DIV}, {TMnemonic::And, AND}, {TMnemonic::Or, OR},
            {TMnemonic::Lsh, LSH}, {TMnemonic::Rsh, RSH}};
        const uint16_t op = ops.at(m);
        if (IsIdent("X")) {
          ++FPos;
          in.Code = ALU | op | X;
          return std::nullopt;
        }
        const TToken* at = Here();
        if (auto e = Value(in.K)) return e;
        in.Code = ALU | op | K;
        // A constant divisor of 0 and a shift of 32 or more are rejected here; the error points at
        // the operand's first token.
        if (op == DIV && in.K == 0) return TAsmError{eDivZero, at};
        if ((op == LSH || op == RSH) && in.K >= 32) return TAsmError{eWrongParam, at};
        return std::nullopt;
      }
      case TMnemonic::Neg:
        in.Code = ALU | NEG;
        return std::nullopt;
      case TMnemonic::Tax:
        in.Code = MISC | TAX;
        return std::nullopt;
      case TMnemonic::Txa:
        in.Code = MISC | TXA;
        return std::nullopt;
      case TMnemonic::Ret:
        in.Code = RET | K;
        // RET takes only a constant; "ret X" reaches Value, which rejects X.
        return Value(in.K);
      case TMnemonic::Jmp:
        in.Code = JMP | JA;
        p.Targets = 1;
        return Target(p.T[0]);
      case TMnemonic::Jg:
      case TMnemonic::Jge:
      case TMnemonic::Jeq:
      case TMnemonic::Jset: {
        const uint16_t op = m == TMnemonic::Jg    ? JGT
                            : m == TMnemonic::Jge ? JGE
                            : m == TMnemonic::Jeq ? JEQ
                                                  : JSET;
        if (IsIdent("X")) {
          ++FPos;
          in.Code = JMP | op | X;
        } else {
          if (auto e = Value(in.K)) return e;
          in.Code = JMP | op | K;
        }
        // Set before the targets are parsed, but a pending instruction is kept only when the whole
        // line succeeded, so a stored entry always has both targets.
        p.Targets = 2;
        if (auto e = Expect(',')) return e;
        if (auto e = Target(p.T[0])) return e;
        if (auto e = Expect(',')) return e;
        return Target(p.T[1]);
      }
    }
    return TAsmError{eWrongCode, p.Start};
  }

  // Turns labels into forward offsets; numbers are offsets already. After a line failed the
  // instruction count is short, so "beyond the end" is then not reported.
  void ResolveTargets() {
    // Whether the list is complete is decided before this pass adds messages; the end-of-program
    // checks below apply only in that case.
    const bool complete = FResult.Messages.empty();
    for (size_t i = 0; i < FCode.size(); ++i) {
      TPending& p = FCode[i];
      for (int k = 0; k < p.Targets; ++k) {
        const TToken& t = *p.T[k].Tok;
        uint64_t offset = p.T[k].Offset;
        if (t.Kind == TTok::Ident) {
          auto it = FLabels.find(t.Text);
          if (it == FLabels.end()) {
            Report(eUnknownLabel, t.Line, t.Column);
            continue;
          }
          // A label before this instruction, or one with no instruction after it.
          if (it->second <= i || (complete && it->second >= FCode.size())) {
            Report(eLabelBack, t.Line, t.Column);
            continue;
          }
          // An offset counts the instructions skipped. For example, instruction 3 with its label
          // at index 7 gets offset 3 and goes on at 3+1+3.
          offset = it->second - i - 1;
        } else if (complete && i + 1 + offset >= FCode.size()) {
          Report(eTooFarJump, t.Line, t.Column);
          continue;
        }
        // JMP keeps its offset in the 32-bit K field; conditional targets go to the 8-bit Jt and
        // Jf fields, which hold at most 255.
        if (p.Targets == 1) {
          p.Insn.K = static_cast<uint32_t>(offset);
        } else if (offset > 255) {
          Report(eTooFarLabel, t.Line, t.Column);
        } else {
          (k == 0 ? p.Insn.Jt : p.Insn.Jf) = static_cast<uint8_t>(offset);
        }
      }
    }
  }

  void Validate() {
    if (FCode.empty()) {
      Report(eNoProgram, 0, 0);
      return;
    }
    std::vector<TBpfInsn> program;
    for (const TPending& p : FCode) program.push_back(p.Insn);
    size_t index = 0;
    // BpfValidate returns a nonzero code and the index of the failing instruction; the message is
    // placed at that instruction's mnemonic.
    if (int code = BpfValidate(program, &index)) {
      const TToken* at = FCode[index].Start;
      Report(code, at->Line, at->Column);
    }
  }
};

}  // namespace

TBpfAsmResult BpfAssemble(std::string_view source) {
  return TAssembler(source).Run();
}

std::string BpfAsmMessageText(const TBpfAsmMessage& message) {
  // Any kind other than warning or error gets the prefix "Unknown: ".
  const char* kind = message.Kind == bkWarning ? "Warning: "
                     : message.Kind == bkError ? "Error: "
                                               : "Unknown: ";
  return kind + BpfErrorText(message.Code);
}

}  // namespace tw
