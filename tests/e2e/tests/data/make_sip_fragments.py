#!/usr/bin/env python3
"""Writes sip-fragments.pcap: one SIP dialog over UDP over IPv4 whose INVITE (with a body of about
2 KB) is carried in two IPv4 fragments, the rest in whole datagrams: INVITE, 180, 200, ACK, BYE,
200. Reassembled, it is one call that the callee answers and the caller hangs up. Times are fixed;
run it again only to change the capture."""

import struct

BASE = 1767225600  # 2026-01-01 00:00:00 UTC
CALLER, CALLEE = "10.78.0.1", "10.78.0.2"


def csum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def addr(text):
    return bytes(map(int, text.split(".")))


def eth(payload):
    return bytes.fromhex("020000000002020000000001") + struct.pack("!H", 0x0800) + payload


def ipv4(payload, src, dst, ident, flags_offset):
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, flags_offset, 64, 17, 0,
                      addr(src), addr(dst))
    return hdr[:10] + struct.pack("!H", csum(hdr)) + hdr[12:] + payload


def udp(payload, src, dst, sport, dport):
    length = 8 + len(payload)
    pseudo = addr(src) + addr(dst) + struct.pack("!BBH", 0, 17, length)
    hdr = struct.pack("!HHHH", sport, dport, length, 0)
    return struct.pack("!HHHH", sport, dport, length, csum(pseudo + hdr + payload) or 0xFFFF) + payload


def sip(first, cseq, to_tag, body=b""):
    to = "<sip:bob@%s>" % CALLEE + (";tag=b1" if to_tag else "")
    lines = [first, "Via: SIP/2.0/UDP %s:5060;branch=z9hG4bK-f1" % CALLER,
             "From: <sip:alice@%s>;tag=a1" % CALLER, "To: " + to, "Call-ID: frag-1@%s" % CALLER,
             "CSeq: " + cseq, "Content-Length: %d" % len(body)]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def main():
    frames = []
    ident = [0x4000]

    def datagram(t, payload, src, dst, pieces=1):
        ident[0] += 1
        data = udp(payload, src, dst, 5060, 5060)
        step = (len(data) // pieces + 7) // 8 * 8
        for i in range(pieces):
            part = data[i * step:(i + 1) * step]
            more = 0x2000 if i < pieces - 1 else 0
            frames.append((t + i * 0.000010, eth(ipv4(part, src, dst, ident[0], more | (i * step // 8)))))

    body = ("v=0\r\no=alice 1 1 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n" % (CALLER, CALLER)).encode()
    body += b"".join(b"a=x-pad:%04d %s\r\n" % (i, b"z" * 40) for i in range(40))
    datagram(0.0, sip("INVITE sip:bob@%s SIP/2.0" % CALLEE, "1 INVITE", False, body), CALLER, CALLEE, 2)
    datagram(0.2, sip("SIP/2.0 180 Ringing", "1 INVITE", True), CALLEE, CALLER)
    datagram(1.5, sip("SIP/2.0 200 OK", "1 INVITE", True), CALLEE, CALLER)
    datagram(1.6, sip("ACK sip:bob@%s SIP/2.0" % CALLEE, "1 ACK", True), CALLER, CALLEE)
    datagram(4.0, sip("BYE sip:bob@%s SIP/2.0" % CALLEE, "2 BYE", True), CALLER, CALLEE)
    datagram(4.1, sip("SIP/2.0 200 OK", "2 BYE", True), CALLEE, CALLER)

    with open("sip-fragments.pcap", "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for t, frame in frames:
            sec = BASE + int(t)
            usec = int(round((t - int(t)) * 1e6))
            out.write(struct.pack("<IIII", sec, usec, len(frame), len(frame)) + frame)


if __name__ == "__main__":
    main()
