#!/usr/bin/env python3
"""Writes sip-calls.pcap: whole SIP dialogs over UDP over IPv4, interleaved in time, for the call
oracle. Its calls:
- answered, hung up by the caller; answered, hung up by the callee (with reliable provisional
  responses, PRACK, INFO, UPDATE, a re-INVITE and a repeated 200 to the INVITE);
- answered with an INFO that gets 415 (a final failure that is not the INVITE's), then a BYE;
- rejected 486, redirected 302 (compact header names), refused 503, declined 603;
- cancelled by the caller while ringing (a repeated 180, then CANCEL, 200 and 487);
- one answered and still open when the capture ends;
and messages that make no call: a REGISTER and an OPTIONS with their 200s, and SIP over TCP and
over IPv6, which the IPv4/UDP rules do not see. No gap inside a dialog reaches 10 s, and no
initial INVITE is repeated. Times are fixed; run it again only to change the capture."""

import struct

BASE = 1767225600  # 2026-01-01 00:00:00 UTC


def csum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def eth(payload, ethertype):
    return bytes.fromhex("020000000002020000000001") + struct.pack("!H", ethertype) + payload


ident = [0x3000]


def ipv4(payload, proto, src, dst):
    ident[0] += 1
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident[0], 0x4000, 64, proto, 0,
                      bytes(map(int, src.split("."))), bytes(map(int, dst.split("."))))
    return hdr[:10] + struct.pack("!H", csum(hdr)) + hdr[12:] + payload


def ipv6(payload, nxt, src, dst):
    return struct.pack("!IHBB", 0x60000000, len(payload), nxt, 64) + bytes.fromhex(src) + bytes.fromhex(dst) + payload


def udp(payload, sport=5060, dport=5060):
    return struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload


def tcp(payload, seq, sport=5060, dport=5060):
    return struct.pack("!HHIIHHHH", sport, dport, seq, 1, (5 << 12) | 0x018, 29200, 0, 0) + payload


class Party:
    def __init__(self, name, ip, display=None):
        self.name, self.ip, self.display = name, ip, display

    def uri(self):
        return "sip:%s@example.org" % self.name

    def addr(self):
        text = "<%s>" % self.uri()
        return '"%s" %s' % (self.display, text) if self.display else text


SDP = ("v=0\r\no=- 1 1 IN IP4 {ip}\r\ns=-\r\nc=IN IP4 {ip}\r\nt=0 0\r\n"
       "m=audio 49170 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


class Dialog:
    """One call: the caller's and callee's sides, their tags and CSeq numbers."""

    def __init__(self, call_id, caller, callee, compact=False):
        self.call_id, self.caller, self.callee, self.compact = call_id, caller, callee, compact
        self.from_tag = "f" + call_id[:6]
        self.to_tag = None
        self.cseq = {caller: 100, callee: 900}
        self.branch = 0

    def header(self, name, value):
        short = {"Call-ID": "i", "From": "f", "To": "t", "Via": "v", "Content-Length": "l"}
        return "%s: %s" % (short[name] if self.compact and name in short else name, value)

    def request(self, sender, method, cseq=None, body=""):
        """A request of sender; the caller's initial INVITE has no To tag."""
        other = self.callee if sender is self.caller else self.caller
        if cseq is None:
            self.cseq[sender] += 1
            cseq = self.cseq[sender]
        self.branch += 1
        sender_tag = self.from_tag if sender is self.caller else self.to_tag
        other_tag = self.to_tag if sender is self.caller else self.from_tag
        lines = ["%s %s SIP/2.0" % (method, other.uri()),
                 self.header("Via", "SIP/2.0/UDP %s:5060;branch=z9hG4bK%s%d" % (sender.ip, self.call_id[:4], self.branch)),
                 "Max-Forwards: 70",
                 self.header("From", "%s;tag=%s" % (sender.addr(), sender_tag)),
                 self.header("To", other.addr() + (";tag=%s" % other_tag if other_tag else "")),
                 self.header("Call-ID", self.call_id),
                 "CSeq: %d %s" % (cseq, method)]
        return Message(sender, other, lines, body, (method, cseq))

    def response(self, request, code, reason, body=""):
        """The response to a request, from its receiver; a To tag once the callee has answered."""
        if request.cseq[0] == "INVITE" and code > 100 and request.sender is self.caller:
            self.to_tag = self.to_tag or "t" + self.call_id[:6]
        sender, receiver = request.receiver, request.sender
        lines = ["SIP/2.0 %d %s" % (code, reason), request.lines[1]]
        for line in request.lines[3:5]:
            if line.split(":")[0] in ("To", "t") and self.to_tag and ";tag=" not in line:
                line += ";tag=" + self.to_tag
            lines.append(line)
        lines += [self.header("Call-ID", self.call_id), "CSeq: %d %s" % (request.cseq[1], request.cseq[0])]
        return Message(sender, receiver, lines, body, request.cseq)


class Message:
    def __init__(self, sender, receiver, lines, body, cseq):
        self.sender, self.receiver, self.lines, self.body, self.cseq = sender, receiver, lines, body, cseq

    def text(self, dialog):
        lines = list(self.lines)
        if self.body:
            lines.append("Content-Type: application/sdp")
        lines.append(dialog.header("Content-Length", str(len(self.body))))
        return ("\r\n".join(lines) + "\r\n\r\n" + self.body).encode()


alice = Party("alice", "192.0.2.10", "Alice")
bob = Party("bob", "192.0.2.20", "Bob")
carol = Party("carol", "198.51.100.30")
dave = Party("dave", "198.51.100.40", "Dave D.")
erin = Party("erin", "203.0.113.50")

events = []  # (time, frame bytes)


def send(at, dialog, message, transport="udp4"):
    payload = message.text(dialog)
    if transport == "udp4":
        frame = eth(ipv4(udp(payload), 17, message.sender.ip, message.receiver.ip), 0x0800)
    elif transport == "tcp4":
        frame = eth(ipv4(tcp(payload, 1000 + int(at * 1000)), 6, message.sender.ip, message.receiver.ip), 0x0800)
    else:
        frame = eth(ipv6(udp(payload), 17, "20010db8000000000000000000000010", "20010db8000000000000000000000020"), 0x86DD)
    events.append((at, frame))


def answered(d, t, hangup_by, extra=None):
    """INVITE, 100, 180, 200, ACK, optional mid-call messages, then BYE and its 200."""
    invite = d.request(d.caller, "INVITE", body=SDP.format(ip=d.caller.ip))
    send(t, d, invite)
    send(t + 0.05, d, d.response(invite, 100, "Trying"))
    send(t + 1.0, d, d.response(invite, 180, "Ringing"))
    send(t + 3.0, d, d.response(invite, 200, "OK", SDP.format(ip=d.callee.ip)))
    send(t + 3.05, d, d.request(d.caller, "ACK", cseq=invite.cseq[1]))
    t += 3.05
    if extra:
        t = extra(d, t, invite)
    if hangup_by is not None:
        bye = d.request(hangup_by, "BYE")
        send(t + 5.0, d, bye)
        send(t + 5.05, d, d.response(bye, 200, "OK"))


def rejected(d, t, code, reason, ringing=True):
    invite = d.request(d.caller, "INVITE", body=SDP.format(ip=d.caller.ip))
    send(t, d, invite)
    send(t + 0.05, d, d.response(invite, 100, "Trying"))
    if ringing:
        send(t + 0.5, d, d.response(invite, 180, "Ringing"))
    send(t + 2.0, d, d.response(invite, code, reason))
    send(t + 2.05, d, d.request(d.caller, "ACK", cseq=invite.cseq[1]))


# 1. Answered, the caller hangs up.
answered(Dialog("c1a7e0d2@192.0.2.10", alice, bob), 0.0, alice)


# 2. Answered after reliable provisional responses, with mid-dialog requests; the callee hangs up.
def callee_hangup_extra(d, t, invite):
    info = d.request(d.caller, "INFO")
    send(t + 1.0, d, info)
    send(t + 1.05, d, d.response(info, 200, "OK"))
    reinvite = d.request(d.callee, "INVITE", body=SDP.format(ip=d.callee.ip))
    send(t + 2.0, d, reinvite)
    send(t + 2.05, d, d.response(reinvite, 200, "OK", SDP.format(ip=d.caller.ip)))
    send(t + 2.1, d, d.request(d.callee, "ACK", cseq=reinvite.cseq[1]))
    update = d.request(d.caller, "UPDATE")
    send(t + 3.0, d, update)
    send(t + 3.05, d, d.response(update, 200, "OK"))
    return t + 3.05


d2 = Dialog("c2b81f93@198.51.100.30", carol, bob)
invite2 = d2.request(carol, "INVITE", body=SDP.format(ip=carol.ip))
send(1.5, d2, invite2)
send(1.55, d2, d2.response(invite2, 100, "Trying"))
send(2.0, d2, d2.response(invite2, 183, "Session Progress"))
prack = d2.request(carol, "PRACK")
send(2.1, d2, prack)
send(2.15, d2, d2.response(prack, 200, "OK"))
send(4.0, d2, d2.response(invite2, 200, "OK", SDP.format(ip=bob.ip)))
send(4.5, d2, d2.response(invite2, 200, "OK", SDP.format(ip=bob.ip)))  # repeated before the ACK
send(4.55, d2, d2.request(carol, "ACK", cseq=invite2.cseq[1]))
t2 = callee_hangup_extra(d2, 4.55, invite2)
bye2 = d2.request(bob, "BYE")
send(t2 + 4.0, d2, bye2)
send(t2 + 4.05, d2, d2.response(bye2, 200, "OK"))

# 3. Busy.
rejected(Dialog("c3d4a5b6@198.51.100.40", dave, bob), 2.5, 486, "Busy Here")

# 4. Cancelled by the caller while ringing.
d4 = Dialog("c4e5f6a7@192.0.2.10", alice, carol)
invite4 = d4.request(alice, "INVITE", body=SDP.format(ip=alice.ip))
send(9.0, d4, invite4)
send(9.05, d4, d4.response(invite4, 100, "Trying"))
send(9.5, d4, d4.response(invite4, 180, "Ringing"))
send(10.5, d4, d4.response(invite4, 180, "Ringing"))  # repeated
cancel = d4.request(alice, "CANCEL", cseq=invite4.cseq[1])
send(13.0, d4, cancel)
send(13.05, d4, d4.response(cancel, 200, "OK"))
send(13.1, d4, d4.response(invite4, 487, "Request Terminated"))
send(13.15, d4, d4.request(alice, "ACK", cseq=invite4.cseq[1]))

# 5. Redirected, with compact header names.
rejected(Dialog("c5f7a8b9@203.0.113.50", erin, alice, compact=True), 11.0, 302, "Moved Temporarily", ringing=False)

# 6. Refused by a server and 7. declined.
rejected(Dialog("c6a8b9c0@192.0.2.20", bob, dave), 14.0, 503, "Service Unavailable", ringing=False)
rejected(Dialog("c7b9c0d1@198.51.100.30", carol, erin), 15.0, 603, "Decline")


# 8. Answered; an INFO refused with 415 joins the call; the caller hangs up.
def info_refused(d, t, invite):
    info = d.request(d.caller, "INFO")
    send(t + 1.0, d, info)
    send(t + 1.05, d, d.response(info, 415, "Unsupported Media Type"))
    return t + 1.05


answered(Dialog("c8c0d1e2@198.51.100.40", dave, alice), 16.0, dave, info_refused)

# 9. Answered and still open at the end of the capture.
answered(Dialog("c9d1e2f3@203.0.113.50", erin, carol), 20.0, None)

# Messages that make no call: REGISTER and OPTIONS.
reg = Dialog("r1e2f3a4@192.0.2.10", alice, alice)
register = reg.request(alice, "REGISTER")
send(0.5, reg, register)
send(0.55, reg, reg.response(register, 200, "OK"))
opt = Dialog("o1f3a4b5@192.0.2.20", bob, carol)
options = opt.request(bob, "OPTIONS")
send(10.0, opt, options)
send(10.05, opt, opt.response(options, 200, "OK"))

# A call over TCP and one over IPv6: other positions of SIP in the stack.
dt = Dialog("t1a4b5c6@192.0.2.20", bob, alice)
invite_t = dt.request(bob, "INVITE")
send(5.5, dt, invite_t, "tcp4")
send(5.55, dt, dt.response(invite_t, 100, "Trying"), "tcp4")
send(6.0, dt, dt.response(invite_t, 486, "Busy Here"), "tcp4")
d6 = Dialog("v6b5c6d7@2001:db8::10", alice, bob)
invite6 = d6.request(alice, "INVITE")
send(6.5, d6, invite6, "udp6")
send(7.0, d6, d6.response(invite6, 200, "OK"), "udp6")
send(7.05, d6, d6.request(alice, "ACK", cseq=invite6.cseq[1]), "udp6")
bye6 = d6.request(bob, "BYE")
send(8.5, d6, bye6, "udp6")
send(8.55, d6, d6.response(bye6, 200, "OK"), "udp6")

events.sort(key=lambda e: e[0])
with open("sip-calls.pcap", "wb") as f:
    f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    for at, frame in events:
        micros = int(round(at * 1000000))
        f.write(struct.pack("<IIII", BASE + micros // 1000000, micros % 1000000, len(frame), len(frame)))
        f.write(frame)
