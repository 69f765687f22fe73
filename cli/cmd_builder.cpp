// tarnwick-cli build and fix-checksums: the packet builder's templates and its checksum
// correction on raw packet files (the bytes of one frame, nothing else).
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command.h"
#include "core/builder/checksum_correction.h"
#include "core/builder/packet_templates.h"
#include "core/builder/raw_packet.h"
#include "core/shared/errors.h"

namespace tw::cli {
namespace {

int RunBuild(const std::string& name, bool fix, const std::string& output) {
  TPacketTemplate kind{};
  // The option check already limits the name to the four templates; any name that
  // PacketTemplateFromName still rejects gives a usage exit before anything is written.
  if (!PacketTemplateFromName(name, kind)) {
    PrintError("no template " + name + " (arp, icmp, tcp or udp)");
    return kExitUsage;
  }
  TBytes frame = MakePacketTemplate(kind);
  // Checksums are fixed in memory before saving, and only with --fix-checksums; without it the
  // saved checksum fields stay as the template left them.
  if (fix) VerifyAndCorrectChecksums(frame.data(), static_cast<uint16_t>(frame.size()));
  SaveRawPacket(output, frame);
  return kExitOk;
}

int RunFixChecksums(const std::string& input, const std::string& output) {
  TBytes frame = LoadRawPacket(input);
  // Nothing is written when the correction fails part way.
  VerifyAndCorrectChecksums(frame.data(), static_cast<uint16_t>(frame.size()));
  // An empty -o means the corrected frame overwrites the input file.
  SaveRawPacket(output.empty() ? input : output, frame);
  return kExitOk;
}

TCommandRegistrar gBuild{
    {"build",
     "Write a template frame (arp, icmp, tcp or udp) to a raw packet file, as the packet "
     "builder's template menu makes it",
     [](CLI::App& sub) -> std::function<int()> {
       // The values live in shared_ptrs so that the returned closure can read what CLI11 fills in
       // while parsing, after this lambda has returned.
       auto name = std::make_shared<std::string>();
       auto fix = std::make_shared<bool>(false);
       auto output = std::make_shared<std::string>();
       sub.add_option("TEMPLATE", *name, "arp, icmp, tcp or udp")
           ->required()
           ->check(CLI::IsMember({"arp", "icmp", "tcp", "udp"}, CLI::ignore_case));
       sub.add_flag("--fix-checksums", *fix,
                    "Compute the IPv4 and the ICMP, TCP or UDP checksum (templates leave them 0)");
       sub.add_option("-o,--output", *output, "Raw packet file to write (.raw)")->required();
       return [name, fix, output] { return RunBuild(*name, *fix, *output); };
     },
     90}};

TCommandRegistrar gFixChecksums{
    {"fix-checksums",
     "Recompute the IPv4 header checksum and the ICMP, TCP or UDP checksum of the Ethernet frame "
     "in a raw packet file",
     [](CLI::App& sub) -> std::function<int()> {
       auto input = std::make_shared<std::string>();
       auto output = std::make_shared<std::string>();
       sub.add_option("IN", *input, "Raw packet file (.raw)")->required();
       // This option is not required; left empty, it sends RunFixChecksums back to IN.
       sub.add_option("-o,--output", *output, "Write the corrected frame here (default: over IN)");
       return [input, output] { return RunFixChecksums(*input, *output); };
     },
     91}};

}  // namespace
}  // namespace tw::cli
