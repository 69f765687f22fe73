#!/usr/bin/env python3
"""Writes data/sample.pcap: a small, hand-built capture (ARP, DNS, ICMP echo, a TCP handshake
with an HTTP request and response, UDP, IPv6) that ships with Tarnwick as its sample."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "sample.pcap")

CLIENT_MAC = bytes.fromhex("020000000001")
SERVER_MAC = bytes.fromhex("00005e005301")
BCAST = b"\xff" * 6
CLIENT = bytes([192, 168, 1, 10])
SERVER = bytes([93, 184, 216, 34])
DNS = bytes([192, 168, 1, 1])


def csum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data)//2}H", data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def eth(dst, src, etype, payload):
    frame = dst + src + struct.pack("!H", etype) + payload
    return frame + b"\0" * max(0, 60 - len(frame))


def ipv4(src, dst, proto, payload, ident=1, ttl=64):
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, 0x4000, ttl, proto, 0, src, dst)
    hdr = hdr[:10] + struct.pack("!H", csum(hdr)) + hdr[12:]
    return hdr + payload


def udp(src, dst, sport, dport, data):
    length = 8 + len(data)
    pseudo = src + dst + struct.pack("!BBH", 0, 17, length)
    hdr = struct.pack("!HHHH", sport, dport, length, 0)
    c = csum(pseudo + hdr + data) or 0xFFFF
    return struct.pack("!HHHH", sport, dport, length, c) + data


def tcp(src, dst, sport, dport, seq, ack, flags, data=b"", options=b""):
    off = (20 + len(options)) // 4
    hdr = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, off << 4, flags, 64240, 0, 0) + options
    pseudo = src + dst + struct.pack("!BBH", 0, 6, len(hdr) + len(data))
    c = csum(pseudo + hdr + data)
    return hdr[:16] + struct.pack("!H", c) + hdr[18:] + data


def dns_name(name):
    return b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"


frames = []
t = 1765620000 * 1000000  # 2025-12-13 10:00 UTC, in microseconds


def add(frame, dt=0.001):
    global t
    t += int(round(dt * 1e6))
    frames.append((t, frame))


# ARP who-has and reply
add(eth(BCAST, CLIENT_MAC, 0x0806, struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, CLIENT_MAC, CLIENT, b"\0" * 6, DNS)))
add(eth(CLIENT_MAC, SERVER_MAC, 0x0806, struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 2, SERVER_MAC, DNS, CLIENT_MAC, CLIENT)))
# DNS query and response
q = struct.pack("!HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0) + dns_name("example.com") + struct.pack("!HH", 1, 1)
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, DNS, 17, udp(CLIENT, DNS, 53001, 53, q))))
r = struct.pack("!HHHHHH", 0x1234, 0x8180, 1, 1, 0, 0) + dns_name("example.com") + struct.pack("!HH", 1, 1)
r += struct.pack("!HHHIH4s", 0xC00C, 1, 1, 3600, 4, SERVER)
add(eth(CLIENT_MAC, SERVER_MAC, 0x0800, ipv4(DNS, CLIENT, 17, udp(DNS, CLIENT, 53, 53001, r))))
# ICMP echo
echo = struct.pack("!BBHHH", 8, 0, 0, 0x77, 1) + b"tarnwick-ping-data"
echo = echo[:2] + struct.pack("!H", csum(echo)) + echo[4:]
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, SERVER, 1, echo)))
reply = b"\0" + echo[1:2] + b"\0\0" + echo[4:]
reply = reply[:2] + struct.pack("!H", csum(reply)) + reply[4:]
add(eth(CLIENT_MAC, SERVER_MAC, 0x0800, ipv4(SERVER, CLIENT, 1, reply, ttl=55)), 0.012)
# TCP handshake, HTTP request and response, close
cs, ss = 1000, 5000
mss = b"\x02\x04\x05\xb4\x01\x03\x03\x07\x04\x02\x00\x00"
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, SERVER, 6, tcp(CLIENT, SERVER, 49152, 80, cs, 0, 0x02, options=mss))))
add(eth(CLIENT_MAC, SERVER_MAC, 0x0800, ipv4(SERVER, CLIENT, 6, tcp(SERVER, CLIENT, 80, 49152, ss, cs + 1, 0x12, options=mss))), 0.02)
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, SERVER, 6, tcp(CLIENT, SERVER, 49152, 80, cs + 1, ss + 1, 0x10))))
req = b"GET / HTTP/1.1\r\nHost: example.com\r\nUser-Agent: tarnwick-sample\r\n\r\n"
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, SERVER, 6, tcp(CLIENT, SERVER, 49152, 80, cs + 1, ss + 1, 0x18, req))))
body = b"<html><body><h1>Tarnwick sample</h1></body></html>\n"
resp = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body) + body
add(eth(CLIENT_MAC, SERVER_MAC, 0x0800, ipv4(SERVER, CLIENT, 6, tcp(SERVER, CLIENT, 80, 49152, ss + 1, cs + 1 + len(req), 0x18, resp))), 0.03)
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, SERVER, 6, tcp(CLIENT, SERVER, 49152, 80, cs + 1 + len(req), ss + 1 + len(resp), 0x11))))
add(eth(CLIENT_MAC, SERVER_MAC, 0x0800, ipv4(SERVER, CLIENT, 6, tcp(SERVER, CLIENT, 80, 49152, ss + 1 + len(resp), cs + 2 + len(req), 0x11))))
# A UDP datagram to an unlisted port and an IPv6 UDP datagram
add(eth(SERVER_MAC, CLIENT_MAC, 0x0800, ipv4(CLIENT, SERVER, 17, udp(CLIENT, SERVER, 40000, 40001, b"hello"))))
src6 = bytes.fromhex("fe800000000000000000000000000001")
dst6 = bytes.fromhex("ff020000000000000000000000000001")
payload = b"v6!"
pseudo6 = src6 + dst6 + struct.pack("!IxxxB", 8 + len(payload), 17)
u6 = struct.pack("!HHHH", 50000, 50001, 8 + len(payload), 0) + payload
c6 = csum(pseudo6 + u6) or 0xFFFF
u6 = u6[:6] + struct.pack("!H", c6) + u6[8:]
ip6 = struct.pack("!IHBB16s16s", 0x60000000, len(u6), 17, 255, src6, dst6) + u6
add(eth(bytes.fromhex("333300000001"), CLIENT_MAC, 0x86DD, ip6))

with open(out, "wb") as f:
    f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    for ts, frame in frames:
        sec, usec = divmod(ts, 1000000)
        f.write(struct.pack("<IIII", sec, usec, len(frame), len(frame)) + frame)
print(f"{out}: {len(frames)} frames")
