#!/usr/bin/env python3
"""Writes the golden catalogue (.cti) and program (.din) files of the dissector tests.

The files are encoded here field by field, independently of the C++ writers, so that the tests
compare the writers against a second reading of the format. Run from any folder:
    python3 make_golden.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return struct.pack('<B', v)


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def text(s, n):
    b = s.encode('latin-1') if isinstance(s, str) else s
    assert len(b) <= n
    return b + bytes(n - len(b))


def declaration(first_word, org, desc, decl, decl_bytes, lsb, consts, variables, ids):
    """The 368 bytes that both headers start with."""
    h = (u32(first_word) + text(org, 32) + text(desc, 256) + text(decl, 15) + u8(0) +
         text(decl_bytes, 16) + u8(lsb) + bytes(31) + u32(consts) + u32(variables) + u32(ids))
    assert len(h) == 368
    return h


def block(magic1, magic2, header):
    b = u32(magic1) + u32(magic2) + header
    return b + bytes(4104 - len(b))


# ---- catalogue files -------------------------------------------------------------------------

NO_ID = 0xFFFF


def node(type_, id_=NO_ID, comments='', ident='', unique='', ref=NO_ID, value_type=255, value=0,
         value_to=0, value_string='', bits=0, members=()):
    return dict(type=type_, id=id_, comments=comments, ident=ident, unique=unique, ref=ref,
                value_type=value_type, value=value, value_to=value_to, value_string=value_string,
                bits=bits, members=list(members))


def field_string(tag, s):
    b = s.encode('latin-1')
    return u8(tag) + u16(len(b)) + b


def record(n):
    """(record bytes, L) of a node: u32 L, then the fields in the writer's order."""
    f = b''
    f += u8(2) + u8(n['type'])
    if n['ref'] != NO_ID:
        f += u8(8) + u16(n['ref'])
    if n['id'] != NO_ID:
        f += u8(3) + u16(n['id'])
    if n['comments']:
        f += field_string(4, n['comments'])
    f += u8(9) + u8(n['value_type'])
    f += u8(10) + u32(n['value'])
    f += u8(11) + u32(n['value_to'])
    if n['bits'] != NO_ID:
        f += u8(13) + u16(n['bits'])
    if n['value_string']:
        f += field_string(12, n['value_string'])
    if n['ident']:
        f += field_string(5, n['ident'])
    if n['unique']:
        f += field_string(6, n['unique'])
    length = len(f)
    if n['members'] and n['ref'] == NO_ID:
        subs = [record(m) for m in n['members']]
        s = 2 + sum(sub_len + 8 for _, sub_len in subs)
        f += u8(7) + u32(s) + u16(len(subs)) + b''.join(u8(1) + rec for rec, _ in subs)
        length += 5 + s
    return u32(length) + f, length


def indexed(nodes):
    """Every node with an id, by id, as the compiler's index holds them (later ones win)."""
    index = {}

    def walk(n):
        if n['id'] != NO_ID:
            index[n['id']] = n
        for m in n['members']:
            walk(m)

    for n in nodes:
        walk(n)
    return index


def catalogue(name, header, root, others=()):
    index = indexed(list(others) + [root])
    entries = b''.join(u8(1) + record(index[i])[0] for i in sorted(index))
    data = block(0x2D876549, 0xB9C2FC38, header) + u16(root['id']) + u16(len(index)) + entries
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(data)


def root_only():
    root = node(3, 4, ident='P', unique='P')
    catalogue('root_only.cti', declaration(0, 'Halvorn', 'A catalogue of one node', '', b'', 0, 0, 0, 5),
              root)


def sub_members():
    a = node(8, 5, ident='a', unique='P.a', bits=3)
    b = node(4, 6, comments='length', ident='b', unique='P.b', bits=8)
    root = node(3, 4, ident='P', unique='P', members=[a, b])
    catalogue('sub_members.cti', declaration(0, 'Halvorn', 'Two fields', '', b'', 0, 0, 0, 7), root)


def lookups():
    zero = node(1, 0, ident='zero', unique='zero', value_type=0, value=0)
    one = node(1, 1, ident='one', value_type=0, value=1)
    crlf = node(1, 2, ident='crlf', value_type=3, value_string='\r\n')
    bits_left = node(2, 3, ident='bits_left')
    cause = node(5, 7, ident='Cause', unique='Cause', bits=8, members=[
        node(15, comments='normal', value_type=0, value=1),
        node(15, comments='busy', value_type=1, value=10, value_to=20),
        node(15, value_type=0, value=3),
        node(15, comments='three', value_type=0, value=3),
        node(15, comments='default', value_type=2),
    ])
    msg_type = node(4, 5, ident='message_type', unique='Msg.message_type', bits=8, members=[
        node(15, comments='SETUP', value_type=0, value=1),
        node(15, comments='RELEASE', value_type=0, value=2),
    ])
    msg_cause = node(5, 6, ident='cause', unique='Msg.cause', ref=7, bits=8)
    body = node(3, 8, ident='body', unique='Msg.body', members=[
        node(15, 9, comments='flag', ident='flag', unique='Msg.body.flag', value_type=0, value=1, bits=1),
    ])
    dup1 = node(4, 10, ident='dup', unique='Msg.dup', bits=8)
    dup2 = node(4, 11, ident='dup', unique='Msg.dup', bits=16)
    root = node(3, 4, ident='Msg', unique='Msg', members=[msg_type, msg_cause, body, dup1, dup2])
    catalogue('lookups.cti',
              declaration(0, 'Halvorn', 'Lookup catalogue', 'v1', b'\x01\x02\x03', 1, 3, 1, 12),
              root, [zero, one, crlf, bits_left, cause])


# ---- program files ---------------------------------------------------------------------------

def each_constant():
    header = declaration(1, 'Halvorn', 'Every constant type', 'v1', b'\xAA\xBB', 0, 5, 2, 8)
    header += u32(7) + bytes(512)
    assert len(header) == 884
    constants = [(1, 0, b''), (1, 1, b''), (2, 7, b''), (3, 2, b'\r\n'), (3, 0, b'')]
    variables = [1, 3]
    program = [(3, 0, 0, 0), (7, 4, 0, 0), (6, 5, 0, 0), (13, 5, 1, 8), (16, 4, 0, 0), (5, 0, 0, 0), (2, 0, 0, 0)]
    data = block(0x2DF77591, 0x59C22C3D, header)
    for type_, value, txt in constants:
        data += u32(type_) + u32(value) + u32(0) + txt
    for type_ in variables:
        data += u32(type_) + u32(0) + u32(0)
    for op, a, b, c in program:
        data += u8(op) + u16(a) + u16(b) + u32(c)
    with open(os.path.join(HERE, 'each_constant.din'), 'wb') as out:
        out.write(data)


if __name__ == '__main__':
    root_only()
    sub_members()
    lookups()
    each_constant()
