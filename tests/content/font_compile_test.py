#!/usr/bin/env python3
"""font_compile_test.py -- the font's compiler: what it stores for a small source (halves, polylines, aliases) and
how it refuses a bad one, with line and column. Usage: font_compile_test.py FONT_COMPILE"""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = None


def compile_font(source):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "font.txt"
        path.write_text(source)
        run = subprocess.run([TOOL, str(path), folder], capture_output=True, text=True)
        if run.returncode != 0:
            return None, run.stderr.replace(str(path), "font.txt").strip()
        return (Path(folder) / "font_data.cpp").read_text(), (Path(folder) / "font_data.h").read_text()


def numbers_of(source, name):
    start = source.index("= {", source.index(f" {name}["))
    body = re.sub(r"//[^\n]*", "", source[start + 3:source.index("};", start)])
    return [int(n) for n in re.findall(r"\d+", body)]


class Stored(unittest.TestCase):
    def test_a_small_font(self):
        source, header = compile_font("# a comment\n'i'  1.5   0.5,32 0.5,64\n"
                                      "'f'  16    16,32 0,32 0,64 ; 0,40 12,40\n"
                                      "'\"'  8     2,20 0,30\n''' 2 2,20 0,30\n':' = 'i'\n")
        self.assertIn("FONT_DATA_SIZE = 32;", header)
        self.assertIn("FONT_GLYPH_COUNT = 4;", header)
        self.assertIn("FONT_ALIAS_COUNT = 1;", header)
        # x doubled (the half kept as an odd byte), y halved, advance doubled; a polyline of n points is n - 1
        # strokes, in the order and direction written.
        self.assertEqual(numbers_of(source, "font_data"),
                         [1, 3, 1, 16, 1, 32,
                          3, 32, 32, 16, 0, 16, 0, 16, 0, 32, 0, 20, 24, 20,
                          1, 16, 4, 10, 0, 15,
                          1, 4, 4, 10, 0, 15])
        self.assertEqual(numbers_of(source, "font_glyph_codes"), [105, 102, 34, 39])
        self.assertEqual(numbers_of(source, "font_alias_codes"), [58, 105])

    def test_refusals_name_line_and_column(self):
        for source, expected in [
            ("a 16 0,0 1,1\n", "font.txt:1:1: a glyph line starts with its character in single quotes"),
            ("'a' 16x 0,0 1,1\n", "font.txt:1:5: the advance is a whole or half number"),
            ("'a' 16 0,0 1,2 ; 2,2\n", "font.txt:1:18: a polyline needs at least two points"),
            ("'a' 16 0,0 1,3\n", "font.txt:1:14: y is an even whole number"),
            ("'a' 16 0,0 128,2\n", "font.txt:1:12: x is a whole or half number from 0 to 127.5"),
            ("'a' 16 0.25,0 1,2\n", "font.txt:1:8: x is a whole or half number"),
            ("'a' 16 0,0 12\n", "font.txt:1:12: a point is written x,y"),
            ("'a' 16\n", "font.txt:1:7: the glyph has no strokes"),
            ("'a' 16 0,0 1,2\n\n'a' 8 0,0 1,2\n", "font.txt:3:1: the character is given twice (first on line 1)"),
            ("'a' 16 0,0 1,2\n':'  =  'b'\n", "font.txt:2:9: the character after '=' has no strokes of its own"),
            ("'a' 16 0,0 1,2\n':' = 'a' x\n", "font.txt:2:11: text after the alias"),
            ("# nothing\n", "font.txt:1:1: the font has no glyphs"),
        ]:
            with self.subTest(expected=expected):
                result, message = compile_font(source)
                self.assertIsNone(result)
                self.assertTrue(message.startswith(expected), message)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
