#!/usr/bin/env python3
"""Writes the reassembly captures of this folder, with the standard library only.

Each capture holds the same three IPv4 datagrams, sent as fragments: an ICMP echo request of
3000 data bytes, its echo reply, and a SIP INVITE over UDP port 5060 of about 2.3 KB. They
differ in how the fragments arrive:
  frag-in-order.pcap     every datagram's fragments in order, one datagram after the other
  frag-reversed.pcap     each datagram's fragments last first
  frag-shuffled.pcap     the fragments of all three datagrams mixed in a fixed random order
  frag-duplicated.pcap   in order, with the first fragment sent twice and a middle one again later
  frag-overlapping.pcap  fragments that overlap their neighbours, the shared bytes equal
Run it from any folder; it writes beside itself and prints what it wrote.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SRC, DST = bytes([10, 99, 0, 1]), bytes([10, 99, 0, 2])
MAC_A, MAC_B = bytes.fromhex("020000000001"), bytes.fromhex("020000000002")


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def icmp_echo(kind, ident, seq, size):
    data = bytes((i * 7 + 3) & 0xFF for i in range(size))
    msg = struct.pack("!BBHHH", kind, 0, 0, ident, seq) + data
    return msg[:2] + struct.pack("!H", checksum(msg)) + msg[4:]


def sip_invite(src, dst):
    body = "v=0\r\no=- 1 1 IN IP4 10.99.0.1\r\ns=-\r\nc=IN IP4 10.99.0.1\r\nt=0 0\r\n"
    body += "".join("a=fmtp:%d annex=no;x-padding=%s\r\n" % (96 + i, "p" * 40) for i in range(30))
    text = (
        "INVITE sip:bob@10.99.0.2 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 10.99.0.1:5060;branch=z9hG4bK-defrag-1\r\n"
        "From: <sip:alice@10.99.0.1>;tag=1\r\n"
        "To: <sip:bob@10.99.0.2>\r\n"
        "Call-ID: defrag-test-call-1@10.99.0.1\r\n"
        "CSeq: 1 INVITE\r\n"
        "Contact: <sip:alice@10.99.0.1:5060>\r\n"
        "Content-Type: application/sdp\r\n"
        "Content-Length: %d\r\n\r\n%s" % (len(body), body)
    ).encode()
    length = 8 + len(text)
    pseudo = src + dst + struct.pack("!BBH", 0, 17, length)
    udp = struct.pack("!HHHH", 5060, 5060, length, 0) + text
    csum = checksum(pseudo + udp) or 0xFFFF
    return udp[:6] + struct.pack("!H", csum) + udp[8:]


def fragments(src, dst, ident, proto, data, pieces):
    """Ethernet frames of IPv4 fragments; pieces are (offset, length) of data, offsets multiples of 8."""
    out = []
    for offset, length in pieces:
        more = offset + length < len(data)
        flags = (0x2000 if more else 0) | (offset // 8)
        hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + length, ident, flags, 64, proto, 0, src, dst)
        hdr = hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]
        out.append(MAC_B + MAC_A + b"\x08\x00" + hdr + data[offset:offset + length])
    return out


def plain_pieces(size, step=1480):
    return [(o, min(step, size - o)) for o in range(0, size, step)]


def overlapping_pieces(size):
    # Each piece starts 200 bytes (a multiple of 8) before the previous one ends.
    pieces, offset = [], 0
    while True:
        length = min(1480, size - offset)
        pieces.append((offset, length))
        if offset + length >= size:
            return pieces
        offset += length - 200


def datagrams(pieces_of):
    request = icmp_echo(8, 0x4242, 1, 3000)
    reply = icmp_echo(0, 0x4242, 1, 3000)
    invite = sip_invite(SRC, DST)
    return [
        fragments(SRC, DST, 0x0101, 1, request, pieces_of(len(request))),
        fragments(DST, SRC, 0x0202, 1, reply, pieces_of(len(reply))),
        fragments(SRC, DST, 0x0303, 17, invite, pieces_of(len(invite))),
    ]


def write_pcap(name, frames):
    path = os.path.join(HERE, name)
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, frame in enumerate(frames):
            f.write(struct.pack("<IIII", 1700000000, 1000 * i, len(frame), len(frame)))
            f.write(frame)
    print("%s: %d frames" % (name, len(frames)))


def main():
    in_order = datagrams(plain_pieces)
    write_pcap("frag-in-order.pcap", [f for d in in_order for f in d])
    write_pcap("frag-reversed.pcap", [f for d in in_order for f in reversed(d)])
    mixed = [f for d in in_order for f in d]
    random.Random(7).shuffle(mixed)
    write_pcap("frag-shuffled.pcap", mixed)
    duplicated = []
    for d in in_order:
        duplicated += [d[0], d[0]] + d[1:-1] + [d[1], d[-1]] if len(d) > 2 else [d[0], d[0], d[-1]]
    write_pcap("frag-duplicated.pcap", duplicated)
    write_pcap("frag-overlapping.pcap", [f for d in datagrams(overlapping_pieces) for f in d])


if __name__ == "__main__":
    main()
