#!/usr/bin/env python3
"""Writes a C++ source file that holds the bytes of a file as a constant array.

  embed_bytes.py --namespace velmora --name TRAY_ICON_PIXELS --input art.rgba --output out.cpp

The array is `extern const std::array<std::uint8_t, N> NAME` in the given namespace; the header
that declares it lives beside the code that uses it. Also importable: `cpp_byte_array` formats
bytes for other generators.
"""

import argparse
import sys
from pathlib import Path


def cpp_byte_array(data, indent="  ", per_line=20):
    """The bytes as the body of a C++ brace initialiser, one line per `per_line` bytes."""
    lines = []
    for start in range(0, len(data), per_line):
        chunk = data[start:start + per_line]
        lines.append(indent + ",".join(str(b) for b in chunk) + ",")
    return "\n".join(lines)


def write_if_changed(path, text):
    """Leaves an unchanged output untouched, so that nothing that depends on it rebuilds."""
    path = Path(path)
    if path.exists() and path.read_text() == text:
        return
    path.write_text(text)


def main():
    parser = argparse.ArgumentParser(description="Embed a file as a C++ byte array.")
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--size", type=int, help="the exact size the file must have")
    args = parser.parse_args()

    source = Path(args.input)
    if not source.is_file():
        print(f"embed_bytes: missing input file: {source}", file=sys.stderr)
        return 1
    data = source.read_bytes()
    if args.size is not None and len(data) != args.size:
        print(f"embed_bytes: {source} has {len(data)} bytes, expected {args.size}", file=sys.stderr)
        return 1

    text = (
        f"// Generated from {source.name} by tools/embed_bytes.py. Do not edit.\n"
        "#include <array>\n#include <cstdint>\n\n"
        f"namespace {args.namespace} {{\n\n"
        f"extern const std::array<std::uint8_t, {len(data)}> {args.name};\n"
        f"const std::array<std::uint8_t, {len(data)}> {args.name} = {{\n"
        f"{cpp_byte_array(data)}\n}};\n\n"
        f"}}  // namespace {args.namespace}\n"
    )
    write_if_changed(args.output, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
