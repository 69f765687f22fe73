// Checksum correction of the packet builder: recomputes the IPv4 header checksum of an Ethernet
// II frame and the ICMP, TCP or UDP checksum after it, and writes them into the frame.
#pragma once

#include <cstdint>

namespace tw {

// Rewrites the checksum fields of the `size` bytes at `frame` in place: each checksum is
// computed with its field taken as zero and written into the field, whatever it held. Nothing
// outside the `size` bytes is read or written.
//
// Fails (TError) with:
// - "Insufficient packet size (must be at least 34 bytes)" for frames shorter than that;
// - "Cannot verify checksum for non-IPv4 packet" when the EtherType is not 0x0800;
// - "IP header length is N bytes, must be at least 20 bytes" and
//   "IP header length is N bytes, out of packet bounds" for a bad header length;
// and after the IPv4 header checksum was written (which stays):
// - "No ICMP section", "Insufficient packet size (no TCP section)",
//   "Insufficient packet size (no UDP section)" when the frame ends too early.
//
// ICMP and TCP cover the IPv4 total length minus the header length, UDP its own length field,
// never more than the bytes after the IPv4 header. A UDP checksum that computes to zero is
// written as 0xFFFF: zero in that field means the sender computed none. Other protocols get
// only their IPv4 header checksum.
void VerifyAndCorrectChecksums(uint8_t* frame, uint16_t size);

}  // namespace tw
