// The kernel's socket lists, without owners: NETLINK sock_diag dumps and the /proc/net tables.
// The parsers take the kernel's bytes as they come and check every length against the buffer,
// so a short or damaged answer ends the list instead of reading past it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/socket_table.h"

namespace tw {

// Dumps every socket of one protocol and family (4 or 6) in every state through sock_diag and
// appends them to `out`. False with the reason in `error` when the kernel refuses (no diag
// module for the protocol, no netlink); what was appended before a failure stays.
bool DumpSockDiag(TSocketProtocol protocol, int family, std::vector<TSocketEntry>& out,
                  std::string& error);

// One buffer of sock_diag answers (a run of netlink messages as recv returns them).
enum class TDiagParse { More, Done, Error };
// Appends each socket message of `buffer` to `out`. More: the dump goes on in the next buffer;
// Done: NLMSG_DONE came; Error: NLMSG_ERROR came (its errno value in `errorCode`) or the buffer
// is damaged (errorCode EBADMSG). Messages whose sequence number is not `sequence` are skipped.
TDiagParse ParseSockDiagBuffer(std::span<const uint8_t> buffer, uint32_t sequence,
                               TSocketProtocol protocol, std::vector<TSocketEntry>& out,
                               int& errorCode);

// Reads /proc/net/{tcp,udp,tcp6,udp6} under `procRoot` and appends its sockets to `out`. False
// with the reason when the file cannot be read.
bool ReadProcNetSockets(TSocketProtocol protocol, int family, std::vector<TSocketEntry>& out,
                        std::string& error, const std::string& procRoot = "/proc");

// Parses the text of such a file (header line first); lines that do not parse are passed over.
void ParseProcNetTable(std::string_view text, TSocketProtocol protocol, int family,
                       std::vector<TSocketEntry>& out);

}  // namespace tw
