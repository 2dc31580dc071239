"""Prints how two float WAV files of the same layout differ: how many samples differ, and the
largest difference, as a value and in dB below full scale."""
import math
import struct
import sys


def samples(path):
    data = open(path, "rb").read()
    position = 12
    while position + 8 <= len(data):
        name, size = struct.unpack_from("<4sI", data, position)
        if name == b"data":
            body = data[position + 8 : position + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body[: len(body) // 4 * 4])
        position += 8 + size + (size & 1)
    sys.exit("%s has no data chunk" % path)


a, b = samples(sys.argv[1]), samples(sys.argv[2])
if len(a) != len(b):
    print("%d and %d samples" % (len(a), len(b)))
    sys.exit(0)
differences = [abs(x - y) for x, y in zip(a, b) if x != y]
largest = max(differences, default=0.0)
level = "%.1f dB" % (20 * math.log10(largest)) if largest > 0 else "none"
print("%d of %d samples differ, by at most %.3g (%s)" % (len(differences), len(a), largest, level))
