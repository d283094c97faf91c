#!/usr/bin/env python3
# pe-version.py FILE: prints the file version of a Windows module's version resource
# (VS_FIXEDFILEINFO) as A.B.C.D, or fails when it has none.
import struct
import sys

data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no version resource in " + sys.argv[1])
high, low = struct.unpack_from("<II", data, at + 8)
print("%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF))
