#!/usr/bin/env python3
"""Writes a synthetic libpcap capture for the flow benchmarks: many TCP sessions at once (web,
mail and other services, a tenth over IPv6) with handshakes, requests, multi-segment responses,
acknowledgements, some retransmitted and reordered segments and teardowns, between UDP and ARP
frames. Checksums are left zero (neither tool checks them by default).

usage: gen_flow_capture.py OUT.pcap [FRAMES] [CONCURRENT]
"""
import random
import struct
import sys

out_path = sys.argv[1]
frames_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
concurrent = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
rnd = random.Random(20240607)
TEXT = bytes((ord('a') + i % 26) for i in range(4096))
MACS = bytes.fromhex('001b213c4d5e005056c00008')
PORTS = [80, 80, 80, 443, 443, 25, 110, 21, 8080, 5432]
next_port = [1024]


class Session:
    def __init__(self):
        self.v6 = rnd.random() < 0.1
        r = rnd.getrandbits(32)
        if self.v6:
            self.client = bytes.fromhex('20010db8') + bytes(10) + struct.pack('>H', r & 0xffff)
            self.server = bytes.fromhex('20010db8') + bytes(9) + bytes([0x80, 0, (r >> 16) & 63])
        else:
            self.client = bytes([10, r & 255, (r >> 8) & 255, 7])
            self.server = bytes([172, 16, 1, (r >> 16) & 63])
        self.sport = PORTS[rnd.randrange(10)]
        self.cport = next_port[0]
        next_port[0] = 1024 if next_port[0] == 65535 else next_port[0] + 1
        self.cseq = rnd.getrandbits(32)
        self.sseq = rnd.getrandbits(32)
        self.state = 0
        self.exchanges = 1 + rnd.randrange(4)
        self.left = 0
        self.since_ack = 0
        self.held = None


def frame(s, from_client, seq, flags, length):
    src, dst = (s.client, s.server) if from_client else (s.server, s.client)
    sp, dp = (s.cport, s.sport) if from_client else (s.sport, s.cport)
    ack = (s.sseq if from_client else s.cseq) if flags & 0x10 else 0
    payload = TEXT[seq % 26: seq % 26 + length] if length <= 4000 else bytes(length)
    tcp = struct.pack('>HHIIBBHHH', sp, dp, seq & 0xffffffff, ack & 0xffffffff, 0x50, flags,
                      65535, 0, 0) + payload
    if s.v6:
        ip = struct.pack('>IHBB', 0x60000000, len(tcp), 6, 64) + src + dst
        return MACS + b'\x86\xdd' + ip + tcp
    ip = struct.pack('>BBHHHBBH', 0x45, 0, 20 + len(tcp), 0, 0x4000, 64, 6, 0) + src + dst
    return MACS + b'\x08\x00' + ip + tcp


def step(s):
    st = s.state
    if st == 0:
        s.state = 1
        f = frame(s, True, s.cseq, 0x02, 0)
        s.cseq += 1
        return f
    if st == 1:
        s.state = 2
        f = frame(s, False, s.sseq, 0x12, 0)
        s.sseq += 1
        return f
    if st == 2:
        s.state = 3
        return frame(s, True, s.cseq, 0x10, 0)
    if st == 3:
        n = 150 + rnd.randrange(500)
        f = frame(s, True, s.cseq, 0x18, n)
        s.cseq += n
        s.left = 200 + rnd.randrange(30000)
        s.state = 4
        return f
    if st == 4:
        if s.held is not None:
            f = frame(s, False, s.held[0], 0x10, s.held[1])
            s.held = None
            if s.left == 0:
                s.exchanges -= 1
                s.state = 3 if s.exchanges > 0 else 5
            return f
        if s.since_ack >= 2:
            s.since_ack = 0
            return frame(s, True, s.cseq, 0x10, 0)
        n = min(s.left, 1448)
        s.since_ack += 1
        if n == 1448 and s.left > 2 * 1448 and rnd.random() < 0.01:
            s.held = (s.sseq, n)
            f = frame(s, False, s.sseq + n, 0x10, n)
            s.sseq += 2 * n
            s.left -= 2 * n
            return f
        f = frame(s, False, s.sseq, 0x18 if n == s.left else 0x10, n)
        if rnd.random() >= 0.01:
            s.sseq += n
            s.left -= n
        if s.left == 0:
            s.exchanges -= 1
            s.state = 3 if s.exchanges > 0 else 5
        return f
    if st == 5:
        s.state = 6
        f = frame(s, True, s.cseq, 0x11, 0)
        s.cseq += 1
        return f
    if st == 6:
        s.state = 7
        f = frame(s, False, s.sseq, 0x11, 0)
        s.sseq += 1
        return f
    f = frame(s, True, s.cseq, 0x10, 0)
    s.__init__()
    return f


ARP = b'\xff' * 6 + MACS[6:] + b'\x08\x06' + bytes(46)
UDP = (MACS + b'\x08\x00' + struct.pack('>BBHHHBBH', 0x45, 0, 88, 0, 0, 64, 17, 0) +
       bytes([10, 0, 0, 53, 10, 9, 8, 7]) + struct.pack('>HHHH', 53, 40000, 68, 0) + b'A' * 60)

sessions = [Session() for _ in range(concurrent)]
with open(out_path, 'wb') as out:
    out.write(struct.pack('<IHHiIII', 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
    parts = []
    t = 1700000000 * 1000000
    for n in range(frames_wanted):
        r = rnd.random()
        f = (ARP if r < 0.04 else UDP) if r < 0.08 else step(sessions[rnd.randrange(concurrent)])
        t += 37
        parts.append(struct.pack('<IIII', t // 1000000, t % 1000000, len(f), len(f)))
        parts.append(f)
        if len(parts) > 20000:
            out.write(b''.join(parts))
            parts = []
    out.write(b''.join(parts))
