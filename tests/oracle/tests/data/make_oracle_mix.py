#!/usr/bin/env python3
"""Writes the oracle's own captures of what the shared captures lack:
- oracle-mix.pcap: frames of the shipped protocols (SIP requests over UDP, TCP and IPv6, ICMP
  echo, TCP options, DNS over IPv6, IPv4 options, an 802.1Q tag, an IEEE 802.3 frame);
- ip-bogus-version.pcap: IP headers whose version does not match their Ethernet type (an IPv6
  datagram as type IPv4 and the reverse, versions 5 and 0).
Run it again only to change the captures."""

import struct

def csum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF

MAC_A = bytes.fromhex("020000000001")
MAC_B = bytes.fromhex("020000000002")
IP_A = bytes([192, 0, 2, 1])
IP_B = bytes([198, 51, 100, 7])
IP6_A = bytes.fromhex("20010db8000000000000000000000001")
IP6_B = bytes.fromhex("20010db8000100000000000000000abc")

def eth(payload, ethertype, vlan=None):
    head = MAC_B + MAC_A
    if vlan is not None:
        head += struct.pack("!HH", 0x8100, (5 << 13) | vlan)
    return head + struct.pack("!H", ethertype) + payload

def ipv4(payload, proto, ident, options=b"", ttl=64, flags=0x4000):
    ihl = 5 + len(options) // 4
    hdr = struct.pack("!BBHHHBBH4s4s", 0x40 | ihl, 0, 4 * ihl + len(payload), ident, flags, ttl, proto, 0, IP_A, IP_B) + options
    hdr = hdr[:10] + struct.pack("!H", csum(hdr)) + hdr[12:]
    return hdr + payload

def ipv6(payload, nxt, hlim=64):
    return struct.pack("!IHBB", 0x60000000 | 0x12345, len(payload), nxt, hlim) + IP6_A + IP6_B + payload

def udp(payload, sport, dport):
    return struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload

def tcp(payload, sport, dport, seq, ack, flags, options=b"", window=29200):
    off = 5 + len(options) // 4
    return struct.pack("!HHIIHHHH", sport, dport, seq, ack, (off << 12) | flags, window, 0, 0) + options + payload

def sip(lines):
    return ("\r\n".join(lines) + "\r\n\r\n").encode()

invite = sip(["INVITE sip:bob@example.org SIP/2.0",
              "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK776asdhds",
              "From: \"Alice\" <sip:alice@example.com>;tag=1928301774",
              "To: <sip:bob@example.org>",
              "Call-ID: a84b4c76e66710@pc33.example.com",
              "CSeq: 314159 INVITE",
              "Content-Length: 0"])
ringing = sip(["SIP/2.0 180 Ringing",
               "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK776asdhds",
               "From: \"Alice\" <sip:alice@example.com>;tag=1928301774",
               "To: <sip:bob@example.org>;tag=a6c85cf",
               "Call-ID: a84b4c76e66710@pc33.example.com",
               "CSeq: 314159 INVITE",
               "Content-Length: 0"])
bye = sip(["BYE sip:alice@192.0.2.1 SIP/2.0",
           "Via: SIP/2.0/TCP 198.51.100.7:5060;branch=z9hG4bKnashds7",
           "From: <sip:bob@example.org>;tag=a6c85cf",
           "To: \"Alice\" <sip:alice@example.com>;tag=1928301774",
           "i: a84b4c76e66710@pc33.example.com",
           "CSeq: 231 BYE",
           "l: 0"])
options = sip(["OPTIONS sip:carol@example.net SIP/2.0",
               "Via: SIP/2.0/UDP [2001:db8::1]:5060;branch=z9hG4bKhjhs8ass877",
               "From: <sip:alice@example.com>;tag=93810874",
               "To: <sip:carol@example.net>",
               "Call-ID: 1j9FpLxk3uxtm8tn@example.com",
               "CSeq: 63104 OPTIONS",
               "Content-Length: 0"])
status_404 = sip(["SIP/2.0 404 Not Found",
                  "From: <sip:alice@example.com>;tag=93810874",
                  "To: <sip:carol@example.net>;tag=3kd9s",
                  "Call-ID: 1j9FpLxk3uxtm8tn@example.com",
                  "CSeq: 63104 OPTIONS",
                  "Content-Length: 0"])

def dns_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"

dns_query6 = struct.pack("!HHHHHH", 0x1f2e, 0x0100, 1, 0, 0, 0) + dns_name("www.example.org") + struct.pack("!HH", 28, 1)
dns_answer = (struct.pack("!HHHHHH", 0x7a31, 0x8180, 1, 2, 0, 0) + dns_name("mail.example.com") + struct.pack("!HH", 1, 1)
              + b"\xc0\x0c" + struct.pack("!HHIH", 5, 1, 300, 5) + b"\x02mx\xc0\x11"
              + b"\xc0\x2e" + struct.pack("!HHIH", 1, 1, 300, 4) + bytes([203, 0, 113, 9]))

icmp_echo = struct.pack("!BBHHH", 8, 0, 0, 0x4d2, 7) + bytes(range(32))
icmp_echo = icmp_echo[:2] + struct.pack("!H", csum(icmp_echo)) + icmp_echo[4:]
icmp_reply = struct.pack("!BBHHH", 0, 0, 0, 0x4d2, 7) + bytes(range(32))
icmp_reply = icmp_reply[:2] + struct.pack("!H", csum(icmp_reply)) + icmp_reply[4:]

syn_options = struct.pack("!BBH", 2, 4, 1460) + b"\x04\x02" + struct.pack("!BBII", 8, 10, 123456, 0) + b"\x01" + b"\x03\x03\x07"
hop_by_hop = bytes([17, 0, 5, 2, 0, 0, 1, 0])  # next UDP; router alert option; PadN
router_alert = bytes([148, 4, 0, 0])
stp = bytes.fromhex("424203") + bytes(35)

frames = [
    eth(ipv4(udp(invite, 5060, 5060), 17, 0x1001), 0x0800),
    eth(ipv4(udp(ringing, 5060, 5060), 17, 0x1002), 0x0800),
    eth(ipv4(tcp(bye, 5060, 40123, 3000000001, 2000000001, 0x018), 6, 0x1003), 0x0800),
    eth(ipv4(icmp_echo, 1, 0x1004), 0x0800, vlan=42),
    eth(ipv4(icmp_reply, 1, 0x1005, ttl=57), 0x0800, vlan=42),
    eth(ipv4(tcp(b"", 40200, 80, 4000000000, 0, 0x002, syn_options, 64240), 6, 0x1006), 0x0800),
    eth(ipv6(udp(dns_query6, 53001, 53), 17), 0x86DD),
    eth(ipv6(hop_by_hop + udp(options, 5060, 5060), 0, hlim=1), 0x86DD),
    eth(ipv4(udp(dns_answer, 53, 41000), 17, 0x1009, options=router_alert), 0x0800),
    eth(ipv6(tcp(status_404, 5060, 40500, 77, 99, 0x018), 6), 0x86DD),
    MAC_B + MAC_A + struct.pack("!H", len(stp)) + stp,
]

def write_pcap(name, frames):
    with open(name, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, frame in enumerate(frames):
            if len(frame) < 60:
                frame += bytes(60 - len(frame))
            f.write(struct.pack("<IIII", 1700000000 + i, 1000 * i, len(frame), len(frame)))
            f.write(frame)

def with_version(datagram, version):
    return bytes([version << 4 | datagram[0] & 0x0F]) + datagram[1:]

write_pcap("oracle-mix.pcap", frames)

probe = udp(b"bogus version", 40000, 9)
v4 = ipv4(probe, 17, 0x2001)
v6 = ipv6(probe, 17)
write_pcap("ip-bogus-version.pcap", [
    eth(v6, 0x0800),
    eth(v4, 0x86DD),
    eth(with_version(v4, 5), 0x0800),
    eth(with_version(v6, 0), 0x86DD),
])
