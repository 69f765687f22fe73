// Differential check against tcpdump: for capture-filter expressions, `tcpdump -d` prints the
// program; the test writes it in our assembler dialect, checks that it assembles to exactly the
// instructions `tcpdump -ddd` prints, runs it with our machine over the corpus captures and
// compares the passing frames with what `tcpdump -r FILE EXPR` passes. The editor's sample
// scripts are compared with their tcpdump equivalents the same way.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/filter/bpf_asm.h"
#include "core/filter/bpf_machine.h"
#include "core/filter/filter_samples.h"
#include "tests/common/test_support.h"

namespace tw {
namespace {

struct TCaptured {
  uint32_t WireLength;
  std::vector<uint8_t> Bytes;
  bool operator==(const TCaptured&) const = default;
};

std::vector<TCaptured> ReadFrames(const std::string& path) {
  std::vector<TCaptured> out;
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) return out;
  pcap_pkthdr* h;
  const u_char* data;
  while (pcap_next_ex(p, &h, &data) == 1) out.push_back({h->len, {data, data + h->caplen}});
  pcap_close(p);
  return out;
}

// Every Ethernet frame of the corpus in one capture file of ours, so that tcpdump runs once per
// expression.
std::string MergedCorpus(const test::TTempDir& dir) {
  const std::string path = (dir / "corpus.pcap").string();
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 262144);
  pcap_dumper_t* dump = pcap_dump_open(dead, path.c_str());
  for (const auto& file : test::CorpusFiles()) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(file.c_str(), err);
    if (!p) continue;
    if (pcap_datalink(p) == DLT_EN10MB) {
      pcap_pkthdr* h;
      const u_char* data;
      while (pcap_next_ex(p, &h, &data) == 1) pcap_dump(reinterpret_cast<u_char*>(dump), h, data);
    }
    pcap_close(p);
  }
  pcap_dump_close(dump);
  pcap_close(dead);
  return path;
}

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// The number inside `text` between `open` and `close` ("[14]" -> "14"); empty when absent.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  size_t from = text.find(open);
  if (from == std::string::npos) return {};
  from += open.size();
  size_t to = text.find(close, from);
  return to == std::string::npos ? std::string() : text.substr(from, to - from);
}

// `tcpdump -d` text in our dialect: every instruction gets the label L<n>.
std::string Translate(const std::string& listing) {
  std::ostringstream out;
  std::istringstream in(listing);
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty()) continue;
    const int n = std::stoi(Between(text, "(", ")"));
    std::istringstream words(text.substr(text.find(')') + 1));
    std::string op, word, arg, jt, jf;
    words >> op;
    while (words >> word) {
      if (word == "jt") {
        words >> jt;
      } else if (word == "jf") {
        words >> jf;
      } else {
        arg += (arg.empty() ? "" : " ") + word;
      }
    }
    auto target = [&](const std::string& t) {
      return std::stoi(t) == n + 1 ? std::string("0") : "L" + t;
    };
    out << "L" << n << ": ";
    const char* size = op == "ldh" ? "2" : op == "ldb" ? "1" : "4";
    const bool load = op == "ld" || op == "ldh" || op == "ldb";
    if (load && arg.rfind("[x + ", 0) == 0) {
      out << "ld P[X+" << Between(arg, "[x + ", "]") << ":" << size << "]";
    } else if (load && arg[0] == '[') {
      out << "ld P[" << Between(arg, "[", "]") << ":" << size << "]";
    } else if (op == "ldxb" && arg.rfind("4*([", 0) == 0) {
      out << "ldxm P[" << Between(arg, "4*([", "]") << "]";
    } else if (arg == "#pktlen") {
      out << op << " len";
    } else if (op[0] == 'j' && op != "ja") {
      std::string cmp = arg == "x" ? "X" : arg.substr(1);
      out << (op == "jgt" ? "jg" : op) << " " << cmp << ", " << target(jt) << ", " << target(jf);
    } else if (op == "ja") {
      out << "jmp L" << arg;
    } else {
      if (arg == "x") arg = "X";
      if (!arg.empty() && arg[0] == '#') arg = arg.substr(1);
      out << op << " " << arg;
    }
    out << "\n";
  }
  return out.str();
}

std::vector<TBpfInsn> TcpdumpProgram(const std::string& expr) {
  std::istringstream in(test::RunCommand("tcpdump -ddd " + Quote(expr) + " 2>/dev/null"));
  std::vector<TBpfInsn> prog;
  size_t count = 0;
  in >> count;
  unsigned code, jt, jf, k;
  while (in >> code >> jt >> jf >> k)
    prog.push_back({uint16_t(code), uint8_t(jt), uint8_t(jf), uint32_t(k)});
  EXPECT_EQ(prog.size(), count) << expr;
  return prog;
}

struct TCheck {
  std::string Expression;  // for tcpdump
  std::string Source;      // ours; empty: translated from tcpdump -d
};

TEST(BpfTcpdump, ProgramsAndPassingFramesAgree) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!test::HaveProgram("tcpdump")) GTEST_SKIP() << "tcpdump is not installed";
  test::TTempDir dir;
  const std::string corpus = MergedCorpus(dir);
  const std::vector<TCaptured> frames = ReadFrames(corpus);
  ASSERT_GT(frames.size(), 1000u);

  std::vector<TCheck> checks = {
      {"arp", ""},
      {"icmp", ""},
      {"tcp port 80", ""},
      {"udp port 53", ""},
      {"ip6 and tcp", ""},
      {"tcp[tcpflags] & (tcp-syn|tcp-fin) != 0", ""},
      {"greater 500", ""},
      {"less 80", ""},
      {"net 192.168.0.0/16", ""},
      {"ether multicast", ""},
      {"portrange 1000-2000", ""},
      {"ip[8] < 64", ""},
      {"udp and not port 53", ""},
      {"tcp[((tcp[12:1] & 0xf0) >> 2):4] = 0x47455420", ""},
      {"ip[2:2] - ((ip[0]&0xf)<<2) > 100", ""},
  };
  const auto& samples = FilterSamples();
  checks.push_back({"arp", FilterSampleText(samples[0])});
  checks.push_back({"icmp", FilterSampleText(samples[1])});
  checks.push_back({"ip and tcp port 25", FilterSampleText(samples[2])});

  size_t nonTrivial = 0;
  for (const TCheck& c : checks) {
    SCOPED_TRACE(c.Expression + (c.Source.empty() ? "" : " (sample)"));
    std::string source = c.Source;
    if (source.empty()) {
      source = Translate(test::RunCommand("tcpdump -d " + Quote(c.Expression) + " 2>/dev/null"));
      std::vector<TBpfInsn> want = TcpdumpProgram(c.Expression);
      TBpfAsmResult r = BpfAssemble(source);
      ASSERT_TRUE(r.Ok()) << source;
      ASSERT_EQ(r.Program.size(), want.size()) << source;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.Program[i].Code, want[i].Code) << i;
        EXPECT_EQ(r.Program[i].Jt, want[i].Jt) << i;
        EXPECT_EQ(r.Program[i].Jf, want[i].Jf) << i;
        // libpcap leaves stale constants in instructions that do not read them (tax, X operands).
        const uint16_t code = want[i].Code;
        const bool usesK = bpf::Class(code) != bpf::MISC &&
                           !((bpf::Class(code) == bpf::ALU || bpf::Class(code) == bpf::JMP) &&
                             (code & bpf::X) && code != (bpf::JMP | bpf::JA));
        if (usesK) {
          EXPECT_EQ(r.Program[i].K, want[i].K) << i;
        }
      }
    }
    TBpfAsmResult r = BpfAssemble(source);
    ASSERT_TRUE(r.Ok()) << source;
    TBpfMachine machine;
    ASSERT_EQ(machine.Load(r.Program), 0);
    std::vector<TCaptured> ours;
    for (const TCaptured& f : frames)
      if (machine.Run(f.Bytes.data(), f.WireLength, static_cast<uint32_t>(f.Bytes.size())))
        ours.push_back(f);

    const std::string out = (dir / "out.pcap").string();
    int status = 0;
    test::RunCommand("tcpdump -r " + Quote(corpus) + " -w " + Quote(out) + " " +
                         Quote(c.Expression) + " 2>/dev/null",
                     &status);
    ASSERT_EQ(status, 0);
    std::vector<TCaptured> theirs = ReadFrames(out);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
    if (!theirs.empty() && theirs.size() < frames.size()) ++nonTrivial;
  }
  EXPECT_GE(nonTrivial, checks.size() - 2);  // the expressions really select something
}

}  // namespace
}  // namespace tw
