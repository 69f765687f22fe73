#!/usr/bin/env python3
"""Writes a libpcap file of synthetic Ethernet frames mixed like a typical capture: mostly TCP
over IPv4 (full-size data and small acknowledgements), UDP (DNS, NTP), TCP over IPv6, ARP and
ICMP; about 550 bytes a frame on average. Checksums are filled in.

Usage: make_mixed_pcap.py OUT.pcap [FRAMES]
"""
import random
import struct
import sys


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


MACS = bytes.fromhex("001b213c4d5e005056c00008")
SRC4, DST4 = bytes([192, 168, 1, 20]), bytes([93, 184, 216, 34])
SRC6 = bytes.fromhex("20010db8000000000000000000000014")
DST6 = bytes.fromhex("2606280002200001024810893c1946ac")


def ipv4(proto, payload):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0x1234, 0x4000, 64, proto,
                         0, SRC4, DST4)
    return header[:10] + struct.pack("!H", checksum(header)) + header[12:] + payload


def tcp(sport, dport, seq, payload, options=b""):
    hl = 20 + len(options)
    seg = struct.pack("!HHIIBBHHH", sport, dport, seq, seq ^ 0x5A5A5A5A, (hl // 4) << 4, 0x18,
                      501, 0, 0) + options + payload
    pseudo = SRC4 + DST4 + struct.pack("!BBH", 0, 6, len(seg))
    return seg[:16] + struct.pack("!H", checksum(pseudo + seg)) + seg[18:]


def udp(sport, dport, payload):
    seg = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    pseudo = SRC4 + DST4 + struct.pack("!BBH", 0, 17, len(seg))
    c = checksum(pseudo + seg) or 0xFFFF
    return seg[:6] + struct.pack("!H", c) + seg[8:]


def frame(rng, blob):
    r = rng.randrange(100)
    ephemeral = 32768 + rng.randrange(28000)
    service = rng.choice((80, 443, 22, 25, 110, 993, 3389, 8080))
    if r < 62:
        size = 0 if rng.randrange(3) == 0 else (1448 if rng.random() < 0.28 else rng.randrange(1448))
        ports = (ephemeral, service) if rng.randrange(2) else (service, ephemeral)
        opts = bytes([1, 1, 8, 10]) + struct.pack("!II", rng.getrandbits(32), 7)
        return MACS + b"\x08\x00" + ipv4(6, tcp(*ports, rng.getrandbits(32), blob[:size], opts))
    if r < 80:
        return MACS + b"\x08\x00" + ipv4(17, udp(ephemeral, rng.choice((53, 123)),
                                                 blob[:20 + rng.randrange(400)]))
    if r < 90:
        payload = blob[:rng.randrange(1200)]
        seg = struct.pack("!HHIIBBHHH", ephemeral, service, 1, 2, 0x50, 0x10, 501, 0, 0) + payload
        header = struct.pack("!IHBB", 0x60000000, len(seg), 6, 64) + SRC6 + DST6
        return MACS + b"\x86\xdd" + header + seg
    if r < 95:
        arp = struct.pack("!HHBBH", 1, 0x0800, 6, 4, 1) + MACS[6:] + SRC4 + bytes(6) + DST4
        return b"\xff" * 6 + MACS[6:] + b"\x08\x06" + arp + bytes(18)
    icmp = struct.pack("!BBHHH", 8, 0, 0, 1, rng.randrange(65536)) + blob[:56]
    icmp = icmp[:2] + struct.pack("!H", checksum(icmp)) + icmp[4:]
    return MACS + b"\x08\x00" + ipv4(1, icmp)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    rng = random.Random(7)
    blob = bytes(rng.randrange(256) for _ in range(1500))
    seconds = 1700000000
    with open(out, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i in range(count):
            data = frame(rng, blob)
            f.write(struct.pack("<IIII", seconds + i // 1000, (i % 1000) * 1000, len(data),
                                len(data)))
            f.write(data)


if __name__ == "__main__":
    main()
