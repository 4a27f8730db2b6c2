#!/usr/bin/env python3
"""Writes the small capture fixtures of the exportkit tests into this folder."""
import struct

def header(link_type, snaplen=262144):
    return struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, snaplen, link_type)

def record(seconds, micros, data, caplen=None):
    caplen = len(data) if caplen is None else caplen
    return struct.pack("<IIII", seconds, micros, caplen, len(data)) + data

def ethernet(n, size):
    frame = bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x08, 0x00])
    return frame + bytes((n + i) & 0xFF for i in range(size - len(frame)))

with open("cut-inside-record.pcap", "wb") as f:
    f.write(header(1))
    for n in range(3):
        f.write(record(1700000000 + n, 1000 * n, ethernet(n, 60)))
    f.write(record(1700000003, 0, ethernet(3, 60))[:16 + 20])  # 40 of 60 bytes missing

with open("jumbo-262144.pcap", "wb") as f:
    f.write(header(1))
    f.write(record(1700000000, 999999, ethernet(0, 262144)))
    f.write(record(1700000001, 5, ethernet(1, 64)))

with open("raw-ip.pcap", "wb") as f:
    f.write(header(101))
    f.write(record(1700000000, 0, bytes([0x45]) + bytes(19)))

with open("linux-cooked.pcap", "wb") as f:
    f.write(header(113))
    f.write(record(1700000000, 0, bytes(16) + bytes([0x45]) + bytes(19)))

with open("not-a-capture.txt", "w") as f:
    f.write("This is a text file, not a capture.\n")

open("zero-bytes.pcap", "wb").close()
