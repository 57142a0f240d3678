#!/usr/bin/env python3
"""Writes a single-file version 2 VPK directory archive listing the given entry paths with
empty contents: mkvpk.py OUT.vpk PATH...  (for trying the program by hand)."""
import struct
import sys


def split(path):
    directory, _, file_name = path.rpartition('/')
    stem, dot, ext = file_name.rpartition('.')
    if not dot:
        stem, ext = file_name, ''
    return ext or ' ', directory or ' ', stem


def tree(paths):
    groups = {}
    for p in paths:
        ext, directory, name = split(p)
        groups.setdefault(ext, {}).setdefault(directory, []).append(name)
    out = bytearray()
    for ext, dirs in groups.items():
        out += ext.encode() + b'\0'
        for directory, names in dirs.items():
            out += directory.encode() + b'\0'
            for name in names:
                out += name.encode() + b'\0'
                out += struct.pack('<IHHIIH', 0, 0, 0x7FFF, 0, 0, 0xFFFF)
            out += b'\0'
        out += b'\0'
    out += b'\0'
    return bytes(out)


def main():
    if len(sys.argv) < 2:
        sys.exit('usage: mkvpk.py OUT.vpk PATH...')
    t = tree(sys.argv[2:])
    with open(sys.argv[1], 'wb') as f:
        f.write(struct.pack('<IIIIIII', 0x55AA1234, 2, len(t), 0, 0, 0, 0) + t)


if __name__ == '__main__':
    main()
