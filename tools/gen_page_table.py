#!/usr/bin/env python3
"""Builds the embedded page table: every page file Brotli-compressed, a perfect-hash index over
the paths, and the content-security-policy hash sources of the scripts.

  gen_page_table.py --pages DIR --brotli /usr/bin/brotli --output page_assets.cpp FILE...

FILE are names inside DIR; each becomes the path "/" + FILE. A missing file is an error.

The index is hash-and-displace: the path is hashed once (FNV-1a, then a mixing step with the
table's key) into a bucket number g and two values f1, f2; the bucket's displacement pair
(d1, d2) places the path in slot (f1 + d1 * f2 + d2) mod N. The generator searches the key and
the displacements so that every path gets a slot of its own; the C++ side repeats the arithmetic
in context/page_table.cpp and compares one path.
"""

import argparse
import base64
import hashlib
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
from embed_bytes import cpp_byte_array, write_if_changed  # noqa: E402

MASK64 = (1 << 64) - 1
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
BUCKET_LOAD = 4  # paths per bucket, on average


def fnv1a64(data):
    h = FNV_OFFSET
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & MASK64
    return h


def mix64(x):
    z = (x + 0x9E3779B97F4A7C15) & MASK64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return z ^ (z >> 31)


def path_hash(path, key):
    """(g, f1, f2) of a path under the table key."""
    m = mix64(fnv1a64(path.encode()) ^ key)
    m2 = mix64(m)
    return m >> 32, m & 0xFFFFFFFF, m2 & 0xFFFFFFFF


def build_index(paths):
    """Returns (key, displacements, slots) with slots[i] the path stored at slot i."""
    n = len(paths)
    buckets = max(1, (n + BUCKET_LOAD - 1) // BUCKET_LOAD)
    for key in range(1, 1 << 16):
        hashes = {p: path_hash(p, key) for p in paths}
        members = [[] for _ in range(buckets)]
        for p in paths:
            members[hashes[p][0] % buckets].append(p)
        order = sorted(range(buckets), key=lambda b: -len(members[b]))
        taken = [None] * n
        displacements = [(0, 0)] * buckets
        for b in order:
            placed = False
            for d1 in range(n):
                for d2 in range(n):
                    slots = [(hashes[p][1] + d1 * hashes[p][2] + d2) % n for p in members[b]]
                    if len(set(slots)) == len(slots) and all(taken[s] is None for s in slots):
                        for p, s in zip(members[b], slots):
                            taken[s] = p
                        displacements[b] = (d1, d2)
                        placed = True
                        break
                if placed:
                    break
            if not placed:
                break
        else:
            return key, displacements, taken
    raise SystemExit("gen_page_table: no perfect hash found")


WINDOW_BITS = 16
# A file that Brotli shrinks by less than this share (a PNG, say) is stored instead.
MIN_SAVING = 0.02


class BitWriter:
    """Packs bit fields least significant bit first, as RFC 7932 streams are read."""

    def __init__(self):
        self.out = bytearray()
        self.bits = 0
        self.count = 0

    def put(self, value, width):
        self.bits |= value << self.count
        self.count += width
        while self.count >= 8:
            self.out.append(self.bits & 0xFF)
            self.bits >>= 8
            self.count -= 8

    def align(self):
        if self.count:
            self.put(0, 8 - self.count)


def stored_stream(data):
    """A Brotli stream (RFC 7932, section 9.2) that carries `data` in uncompressed meta-blocks
    of up to 64 KiB with a 64 KiB window; any decoder reads it at the speed of a memory copy."""
    chunk = 1 << WINDOW_BITS
    writer = BitWriter()
    writer.put(0, 1)  # WBITS = 16
    for start in range(0, len(data), chunk):
        piece = data[start:start + chunk]
        writer.put(0, 1)                # ISLAST: an uncompressed meta-block never is
        writer.put(0, 2)                # MNIBBLES = 4
        writer.put(len(piece) - 1, 16)  # MLEN - 1
        writer.put(1, 1)                # ISUNCOMPRESSED
        writer.align()
        writer.out += piece
    writer.put(1, 1)  # ISLAST
    writer.put(1, 1)  # ISLASTEMPTY
    writer.align()
    return bytes(writer.out)


def compress(brotli, source):
    """Brotli's best quality with a 64 KiB window: the decoder's ring buffer then stays small
    enough for the ordinary heap, where the default 4 MiB window makes every request map and
    fault in a fresh buffer. Already compressed files (the brand image) gain under one percent
    but would cost about a millisecond of literal decoding per request, so they are stored."""
    raw = source.read_bytes()
    packed = subprocess.run(
        [brotli, "-c", "-q", "11", "-w", str(WINDOW_BITS), "--", str(source)],
        check=True, capture_output=True).stdout
    if len(packed) > len(raw) * (1 - MIN_SAVING):
        packed = stored_stream(raw)
    unpacked = subprocess.run([brotli, "-d", "-c"], input=packed,
                              check=True, capture_output=True).stdout
    if unpacked != raw:
        raise SystemExit(f"gen_page_table: brotli round trip failed for {source}")
    return packed


def hash_source(data):
    """A script hash source: 'sha256-<standard Base64 of the SHA-256 digest>'."""
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def main():
    parser = argparse.ArgumentParser(description="Generate the embedded page table.")
    parser.add_argument("--pages", required=True, help="directory of the page files")
    parser.add_argument("--brotli", default="brotli", help="the brotli command-line tool")
    parser.add_argument("--output", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    pages = Path(args.pages)
    missing = [name for name in args.files if not (pages / name).is_file()]
    for name in missing:
        print(f"gen_page_table: missing page file: {pages / name}", file=sys.stderr)
    if missing:
        return 1

    paths = ["/" + name for name in args.files]
    key, displacements, slots = build_index(paths)

    arrays, entries = [], []
    for i, path in enumerate(slots):
        source = pages / path[1:]
        raw = source.read_bytes()
        packed = compress(args.brotli, source)
        arrays.append(f"// {path}: {len(raw)} bytes, {len(packed)} compressed\n"
                      f"constexpr std::uint8_t PAGE_{i}[] = {{\n{cpp_byte_array(packed)}\n}};\n")
        entries.append(f'  {{"{path}", PAGE_{i}, {len(raw)}}},')
    scripts = sorted(p for p in paths if p.endswith(".js"))
    hashes = [f'  "{hash_source((pages / p[1:]).read_bytes())}",  // {p}' for p in scripts]
    pairs = [f"  {{{d1}, {d2}}}," for d1, d2 in displacements]

    text = (
        "// Generated by tools/gen_page_table.py from the page files. Do not edit.\n"
        '#include "context/page_assets.hpp"\n\n'
        "namespace velmora {\nnamespace {\n\n"
        + "\n".join(arrays)
        + "\n// In slot order.\nconstexpr PageEntry ENTRIES[] = {\n" + "\n".join(entries) + "\n};\n\n"
        "constexpr PageDisplacement DISPLACEMENTS[] = {\n" + "\n".join(pairs) + "\n};\n\n"
        + ("constexpr std::string_view SCRIPT_HASHES[] = {\n" + "\n".join(hashes) + "\n};\n\n"
           if hashes else "constexpr std::span<const std::string_view> SCRIPT_HASHES{};\n\n")
        + "}  // namespace\n\n"
        "constinit const std::span<const std::string_view> PAGE_SCRIPT_HASHES{SCRIPT_HASHES};\n\n"
        "constinit const PageTableDescriptor PAGE_ASSETS{\n"
        f"  .key = {key}u,\n"
        "  .displacements = DISPLACEMENTS,\n"
        "  .entries = ENTRIES,\n"
        "  .script_hashes = SCRIPT_HASHES,\n"
        "  .inline_script_hashes = {},\n"
        "};\n\n"
        "}  // namespace velmora\n"
    )
    write_if_changed(args.output, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
