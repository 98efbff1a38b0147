#!/usr/bin/env python3
"""Prints the StringFileInfo strings of a PE file's version resource as name: value."""
import struct
import sys


def rva_to_offset(sections, rva):
    for va, size, raw in sections:
        if va <= rva < va + size:
            return rva - va + raw
    raise ValueError(f"RVA {rva:#x} outside every section")


def version_resource(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    machine, nsections, _, _, _, opt_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    res_rva, _ = struct.unpack_from("<II", data, dirs + 2 * 8)
    sections = []
    for i in range(nsections):
        s = opt + opt_size + 40 * i
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, max(vsize, rawsize), raw))
    base = rva_to_offset(sections, res_rva)

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, offset + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, offset + 16 + 8 * i)

    for type_id, sub in entries(base):
        if type_id != 16 or not sub & 0x80000000:  # RT_VERSION
            continue
        for _, sub2 in entries(base + (sub & 0x7FFFFFFF)):
            for _, leaf in entries(base + (sub2 & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                off = rva_to_offset(sections, rva)
                return data[off:off + size]
    return None


def blocks(buf, start, end):
    """(key, value bytes, value length, type, children start, block end) of each block."""
    pos = start
    while pos + 6 <= end:
        length, value_len, vtype = struct.unpack_from("<HHH", buf, pos)
        if length == 0:
            break
        key_end = pos + 6
        while buf[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = buf[pos + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        yield key, value, value_len, vtype, pos + length
        pos = (pos + length + 3) & ~3


def version_strings(res):
    """[(name, text)] of every StringFileInfo table, in order."""
    found = []
    for key, value, vlen, _, end in blocks(res, 0, len(res)):  # VS_VERSION_INFO
        children = (value + vlen + 3) & ~3
        for fkey, fvalue, _, _, fend in blocks(res, children, end):
            if fkey != "StringFileInfo":
                continue
            for table, tvalue, _, _, tend in blocks(res, fvalue, fend):
                for name, svalue, slen, _, _ in blocks(res, tvalue, tend):
                    found.append((name, res[svalue:svalue + 2 * slen].decode("utf-16-le").rstrip("\0")))
    return found


def fixed_versions(res):
    """(file version, product version) of VS_FIXEDFILEINFO, each as four numbers."""
    for _, value, vlen, _, _ in blocks(res, 0, len(res)):
        signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", res, value)
        if vlen < 52 or signature != 0xFEEF04BD:
            return None
        split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        return split(fms, fls), split(pms, pls)
    return None


def main():
    data = open(sys.argv[1], "rb").read()
    res = version_resource(data)
    if res is None:
        print("(no version resource)")
        return 1
    for name, text in version_strings(res):
        print(f"{name}: {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
