"""Checks of the page-table generator's own pieces: the stored Brotli stream (read back by the
brotli tool) and the perfect-hash placement."""

import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import gen_page_table as gen  # noqa: E402

BROTLI = shutil.which("brotli")


class StoredStream(unittest.TestCase):
    @unittest.skipIf(BROTLI is None, "brotli tool missing")
    def test_round_trips_at_block_boundaries(self):
        block = 1 << gen.WINDOW_BITS
        for size in (0, 1, block - 1, block, block + 1, 3 * block + 17):
            data = bytes((i * 7919 + size) & 0xFF for i in range(size))
            stream = gen.stored_stream(data)
            out = subprocess.run([BROTLI, "-d", "-c"], input=stream, check=True,
                                 capture_output=True).stdout
            self.assertEqual(out, data, f"size {size}")
            self.assertLessEqual(len(stream), size + 3 * (size // block + 1) + 2)


class PerfectHash(unittest.TestCase):
    def test_every_path_gets_its_own_slot_and_is_found_there(self):
        for paths in (["/only.html"],
                      ["/index.html", "/main.js", "/styles.css", "/brand-icon.png"],
                      [f"/page-{i}.html" for i in range(40)]):
            key, displacements, slots = gen.build_index(paths)
            self.assertEqual(sorted(slots), sorted(paths))
            for path in paths:
                g, f1, f2 = gen.path_hash(path, key)
                d1, d2 = displacements[g % len(displacements)]
                self.assertEqual(slots[(f1 + d1 * f2 + d2) % len(slots)], path)


class HashSource(unittest.TestCase):
    def test_known_digest(self):
        # SHA-256 of the empty string, Base64 encoded.
        self.assertEqual(gen.hash_source(b""),
                         "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='")
        self.assertEqual(len(gen.hash_source(b"x")), 53)


if __name__ == "__main__":
    unittest.main()
