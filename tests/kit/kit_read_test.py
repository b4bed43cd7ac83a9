#!/usr/bin/env python3
"""kit_read_test.py -- the kit reader's rules (characters, widths at their limits, layout of texts.txt) and its PNG
warnings about the logo, and its PNG decoding of every common format.
Usage: kit_read_test.py [Rules LogoWarnings PngPacking|PngFormats]; exits 77 when tests were skipped."""

import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tools" / "kit"))
import kit_read  # noqa: E402

TEST_KIT = HERE / "testkit"
DEFAULT_KIT = HERE.parent.parent / "kit"


def texts_with(show=None, credits=None, extra=""):
    show = show or [f"line {name}" for name in "abcdefghijk"]
    credits = credits or ["kod: one - group"] * 4
    return "# comment\n" + "\n".join(show) + "\n\n# another comment\n" + "\n".join(credits) + "\n" + extra


class Rules(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = Path(self.folder.name) / "texts.txt"

    def tearDown(self):
        self.folder.cleanup()

    def read(self, text, newline="\n"):
        self.path.write_bytes(text.replace("\n", newline).encode("utf-8"))
        return kit_read.read_texts(self.path)

    def refused(self, text):
        with self.assertRaises(kit_read.KitError) as caught:
            self.read(text)
        return str(caught.exception)

    def test_characters_map_to_the_font_codes(self):
        # Windows line ends and an editor's byte-order mark are taken as well.
        show, credits = self.read("\ufeff" + texts_with(show=["AbC: x-4 Z"] + ["a"] * 10), newline="\r\n")
        self.assertEqual(show[0], ("AbC: x-4 Z", "abc{ x|} z"))
        self.assertEqual(len(show), 11)
        self.assertEqual(credits[0][1], "kod{ one | group")

    def test_refused_characters_name_line_and_column(self):
        for line, expected in [("abc!", ":2:4: the character '!'"), ("a{b", ":2:2: the character '{'"),
                               ("a|b", ":2:2: the character '|'"), ("5", ":2:1: the character '5'"),
                               ("a\tb", ":2:2: the character U+0009"), ("caf\u00e9", ":2:4: the character '\u00e9'")]:
            with self.subTest(line=line):
                self.assertIn(expected, self.refused(texts_with(show=[line] + ["a"] * 10)))

    def test_widths_come_from_the_stored_font(self):
        advances = kit_read.font_advances()
        self.assertEqual(len(advances), 29)
        for text, units in [("abc", 72), ("kod{", 81), (" ", 32), ("il", 18), ("|}", 48)]:
            self.assertEqual(kit_read.text_advance(text, advances), units, text)

    def test_presentation_width_at_its_limit(self):
        # 1316 font units are 394.8 pixels at 0.3 and fit right of x = 395; 1317 units do not.
        fits = "a" * 49 + "i" * 12 + " "
        too_wide = "a" * 50 + "i" * 13
        advances = kit_read.font_advances()
        self.assertEqual((kit_read.text_advance(fits, advances), kit_read.text_advance(too_wide, advances)),
                         (1316, 1317))
        self.read(texts_with(show=["a"] * 10 + [fits]))
        message = self.refused(texts_with(show=["a"] * 10 + [too_wide]))
        self.assertIn(":12:1: presentation line 11 is 395.1 pixels wide", message)
        self.assertIn("columns 1 to 1 would be cut off", message)

    def test_credit_width_at_its_limit(self):
        # 1111 font units are 388.85 pixels at 0.35 and fit right of x = 11; 1112 units do not.
        fits = "a" * 41 + "i" * 7 + "  "
        too_wide = "a" * 45 + " "
        advances = kit_read.font_advances()
        self.assertEqual((kit_read.text_advance(fits, advances), kit_read.text_advance(too_wide, advances)),
                         (1111, 1112))
        self.read(texts_with(credits=[fits] * 4))
        message = self.refused(texts_with(credits=["a"] * 3 + [too_wide]))
        self.assertIn(":18:46: credit line 4 is 389.20 pixels wide", message)

    def test_layout_of_the_file(self):
        for text, expected in [
            (texts_with(show=["a"] * 12), ":13:1: an empty line must follow"),
            (texts_with(show=["a"] * 10), ":12:1: presentation line 11 is empty"),
            (texts_with(show=["a"] * 5 + [""] + ["a"] * 5), ":7:1: presentation line 6 is empty"),
            (texts_with(extra="one more\n"), ":19:1: more than 4 credit lines"),
            ("# only a comment\n", ":2:1: the file ends after 0 presentation lines"),
            (texts_with(credits=["a"] * 3)[:-1], ":18:1: the file ends after 3 credit lines"),
        ]:
            with self.subTest(expected=expected):
                self.assertIn(expected, self.refused(text))
        # Empty lines after the credits are left alone.
        self.read(texts_with(extra="\n\n"))

    def test_titles(self):
        path = Path(self.folder.name) / "title.txt"
        for data, expected in [(b"T" * 63 + b"\r\n", "T" * 63), (b'a "b" \\ c', 'a "b" \\ c'),
                               (b"\xef\xbb\xbfTitle\n", "Title")]:
            path.write_bytes(data)
            self.assertEqual(kit_read.read_title(path), expected)
        for data, expected in [(b"T" * 64, ":1:64: the title is 64 characters long"),
                               (b"a\nb\n", ":2:1: the title is one line"), (b"\n", ":1:1: the title is empty"),
                               (b"caf\xc3\xa9", ":1:4: the byte 0xC3")]:
            path.write_bytes(data)
            with self.subTest(expected=expected), self.assertRaises(kit_read.KitError) as caught:
                kit_read.read_title(path)
            self.assertIn(expected, str(caught.exception))

    def test_brightness_takes_the_nearest_ramp_level(self):
        greys = kit_read.ramp_greys()
        self.assertEqual(greys[:4] + greys[-3:], [241, 217, 200, 188, 4, 3, 0])
        values = kit_read.logo_values([255.0, 241.0, 229.0, 228.9, 77.4, 77.6, 1.4, 1.6, 0.0], greys)
        # 229 lies halfway between 241 and 217: the brighter level is taken.
        self.assertEqual(list(values), [0, 0, 0, 1, 28, 27, 63, 62, 63])


class LogoWarnings(unittest.TestCase):
    """What keeps a picture from looking right is warned about, never refused."""

    def warnings_of(self, picture):
        return "\n".join(kit_read.logo_warnings("logo.png", bytes(picture)))

    def test_the_show_logo_and_the_test_logo_have_none(self):
        for path in (DEFAULT_KIT / "logo.png", TEST_KIT / "logo.png"):
            with self.subTest(path=path.name):
                self.assertEqual(kit_read.read_logo(path)[1], [])

    def test_each_property_is_named(self):
        width, height = kit_read.LOGO_WIDTH, kit_read.LOGO_HEIGHT
        flat = [42] * (width * height)
        lettered = list(flat)
        for y in range(5, 55):
            for x in range(10, 160):
                lettered[y * width + x] = 5
        self.assertEqual(self.warnings_of(lettered), "")
        only_background = self.warnings_of(flat)
        self.assertIn("only 0% of the picture is light lettering", only_background)
        self.assertNotIn("background (PNG greys 39 to 48)", only_background)
        white = self.warnings_of([0] * (width * height))
        for expected in ("only 0% of the picture is background", "only 0% of the last 12 rows",
                         "pixel 0,0 on the picture's left or right edge"):
            self.assertIn(expected, white)
        at_edge = list(lettered)
        at_edge[30 * width + width - 1] = 5
        self.assertIn("pixel 447,30 on the picture's left or right edge", self.warnings_of(at_edge))


class PngPacking(unittest.TestCase):
    """Greys of 1, 2 and 4 bits packed most significant first, rows padded to whole bytes, and transparency."""

    def png(self, header, body, extra=b""):
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(body))
                + chunk(b"IEND", b""))

    def decode(self, data):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "p.png"
            path.write_bytes(data)
            return kit_read.decode_png(path)

    def test_low_bit_depths(self):
        width, height = 5, 3  # odd widths leave unused bits at each row's end
        for depth in (1, 2, 4):
            values = [[(x * 3 + y) % (1 << depth) for x in range(width)] for y in range(height)]
            body = b""
            for row in values:
                bits = "".join(format(v, f"0{depth}b") for v in row)
                bits += "0" * (-len(bits) % 8)
                body += b"\0" + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
            header = struct.pack(">IIBBBBB", width, height, depth, 0, 0, 0, 0)
            with self.subTest(depth=depth):
                _, _, pixels = self.decode(self.png(header, body))
                top = (1 << depth) - 1
                self.assertEqual([p[0] for p in pixels], [v * 255 / top for row in values for v in row])

    def test_transparency_is_laid_over_black(self):
        # A palette with a half-transparent white and an opaque grey; a grey picture with a colour key.
        header = struct.pack(">IIBBBBB", 2, 1, 8, 3, 0, 0, 0)
        palette = struct.pack(">I", 6) + b"PLTE" + bytes([255, 255, 255, 100, 100, 100])
        palette += struct.pack(">I", zlib.crc32(palette[4:]) & 0xFFFFFFFF)
        alphas = struct.pack(">I", 1) + b"tRNS" + bytes([51])
        alphas += struct.pack(">I", zlib.crc32(alphas[4:]) & 0xFFFFFFFF)
        _, _, pixels = self.decode(self.png(header, b"\0\0\1", palette + alphas))
        self.assertEqual(kit_read.brightness_of(pixels), [51.0, 100.0])
        header = struct.pack(">IIBBBBB", 2, 1, 8, 0, 0, 0, 0)
        key = struct.pack(">I", 2) + b"tRNS" + struct.pack(">H", 200)
        key += struct.pack(">I", zlib.crc32(key[4:]) & 0xFFFFFFFF)
        _, _, pixels = self.decode(self.png(header, b"\0" + bytes([200, 201]), key))
        self.assertEqual(kit_read.brightness_of(pixels), [0.0, 201.0])

    def test_damaged_files_are_refused(self):
        header = struct.pack(">IIBBBBB", 2, 1, 8, 0, 0, 0, 0)
        good = self.png(header, b"\0\1\2")
        two_rows = struct.pack(">IIBBBBB", 2, 2, 8, 0, 0, 0, 0)
        for name, data, expected in [
            ("a wrong checksum", good[:29] + b"\0\0\0\0" + good[33:], "IHDR chunk has a wrong checksum"),
            ("cut short", good[:45], "the IDAT chunk runs past the end of the file"),
            ("too few rows", self.png(two_rows, b"\0\1\2"), "the image data ends in row 2"),
            ("an unknown filter", self.png(header, b"\7\1\2"), "row 1 has the unknown filter 7"),
        ]:
            with self.subTest(name=name), self.assertRaises(kit_read.KitError) as caught:
                self.decode(data)
            self.assertIn(expected, str(caught.exception))


@unittest.skipUnless(shutil.which("convert"), "ImageMagick's convert is missing (bash scripts/setup.sh installs it)")
class PngFormats(unittest.TestCase):
    """The same pictures written by ImageMagick in other PNG formats decode to the same pixels."""

    def convert(self, source, options, name, format_prefix=""):
        target = Path(self.folder.name) / name
        subprocess.run(["convert", str(source)] + options + [format_prefix + str(target)], check=True)
        return target

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_colour_formats(self):
        source = TEST_KIT / "logo.png"
        expected = kit_read.decode_png(source)[2]
        for name, options, format_prefix in [("interlaced.png", ["-interlace", "PNG"], ""),
                                             ("rgb16.png", ["-depth", "16"], "PNG48:"), ("rgba.png", [], "PNG32:"),
                                             ("palette.png", [], "PNG8:"),
                                             ("palette-interlaced.png", ["-interlace", "PNG"], "PNG8:")]:
            with self.subTest(name=name):
                target = self.convert(source, options, name, format_prefix)
                pixels = kit_read.decode_png(target)[2]
                self.assertEqual(len(pixels), len(expected))
                for i, (got, want) in enumerate(zip(pixels, expected)):
                    if any(abs(g - w) > 1e-6 for g, w in zip(got, want)):
                        self.fail(f"pixel {i % 448},{i // 448}: {got} instead of {want}")

    def test_grey_formats_give_the_same_picture(self):
        source = DEFAULT_KIT / "logo.png"
        expected, _ = kit_read.read_logo(source)
        for name, options in [("grey16.png", ["-depth", "16"]), ("grey-interlaced.png", ["-interlace", "PNG"]),
                              ("grey-alpha.png", ["-alpha", "on", "-define", "png:color-type=4"]),
                              ("grey-palette.png", ["-define", "png:color-type=3"])]:
            with self.subTest(name=name):
                picture, _ = kit_read.read_logo(self.convert(source, options, name))
                self.assertEqual(picture, expected)


if __name__ == "__main__":
    program = unittest.main(argv=sys.argv[:1] + sys.argv[1:], exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)
