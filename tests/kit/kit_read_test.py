#!/usr/bin/env python3
"""kit_read_test.py -- the kit reader's rules (characters, widths at their limits, layout of texts.txt, colours.txt),
its conversion of the logo and warnings about it, and its PNG decoding of every common format.
Usage: KIT_GENERATED=(a build's intro/data/generated) kit_read_test.py [Rules Colours Logo LogoWarnings PngPacking|
PngFormats]; exits 77 when tests were skipped."""

import os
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
# The build's font and logo table, which the kit reader measures and converts with.
GENERATED = Path(os.environ.get("KIT_GENERATED", HERE.parent.parent / "build" / "intro" / "data" / "generated"))
FONT = kit_read.Font(GENERATED / "data" / "font_data.cpp")
TABLE = kit_read.LogoTable(GENERATED / "logo_table.txt")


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
        return kit_read.read_texts(self.path, FONT)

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
        # Digits and marks are the font's own; only ':', '-' and '4' take the show's stand-ins.
        show, _ = self.read(texts_with(show=["Rev 2027: v1.0, a&b! (it's \"4\") @#*_;<>+=/?."]))
        self.assertEqual(show[0][1], "rev 2027{ v1.0, a&b! (it's \"}\") @#*_;<>+=/?.")

    def test_refused_characters_name_line_and_column(self):
        for line, expected in [("abc~", ":2:4: the character '~'"), ("a{b", ":2:2: the character '{'"),
                               ("a|b", ":2:2: the character '|'"), ("a}", ":2:2: the character '}'"),
                               ("5$", ":2:2: the character '$'"), ("[x]", ":2:1: the character '['"),
                               ("a\tb", ":2:2: the character U+0009"), ("caf\u00e9", ":2:4: the character '\u00e9'")]:
            with self.subTest(line=line):
                message = self.refused(texts_with(show=[line] + ["a"] * 10))
                self.assertIn(expected, message)
                self.assertIn("is not in the font (letters, digits, spaces and !\"#&'()*+,-./:;<=>?@_ only)", message)

    def test_widths_come_from_the_stored_font(self):
        advances = FONT.advances
        self.assertEqual(len(FONT.characters), 26 + 10 + 21)
        for text, units in [("abc", 72), ("kod{", 81), ("kod:", 81), (" ", 32), ("il", 18), ("|}", 48), ("-4", 48),
                            ("2027", 96), ("v1.0", 81), ("(a)", 52), ("a!b", 57)]:
            self.assertEqual(kit_read.text_advance(text, advances), units, text)

    def test_presentation_width_at_its_limit(self):
        # 1316 font units are 394.8 pixels at 0.3 and fit right of x = 395; 1317 units do not.
        fits = "a" * 49 + "i" * 12 + " "
        too_wide = "a" * 50 + "i" * 13
        advances = FONT.advances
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
        advances = FONT.advances
        self.assertEqual((kit_read.text_advance(fits, advances), kit_read.text_advance(too_wide, advances)),
                         (1111, 1112))
        self.read(texts_with(credits=[fits] * 4))
        message = self.refused(texts_with(credits=["a"] * 3 + [too_wide]))
        self.assertIn(":18:46: credit line 4 is 389.20 pixels wide", message)

    def test_layout_of_the_file(self):
        for text, expected in [
            (texts_with(show=["a"] * 12), ":13:1: more than 11 presentation lines"),
            ("# c\n\nkod: x\n", ":2:1: the file has no presentation line before the empty line"),
            (texts_with(extra="one more\n"), ":19:1: more than 4 credit lines"),
            ("a\n\n\nb\n", ":3:1: credit line 1 is empty"),
            ("a\n\nb\n\nc\n", ":5:1: a line after the credit lines, which the empty line 4 ended"),
            ("# only a comment\n", ":2:1: the file ends after 0 presentation lines"),
            ("a\nb\n", ":3:1: the file ends after 2 presentation lines; it needs 1 to 11"),
            ("a\n\n", ":3:1: the file ends after 1 presentation line and the empty line"),
        ]:
            with self.subTest(expected=expected):
                self.assertIn(expected, self.refused(text))
        # Empty lines after the credits are left alone.
        self.read(texts_with(extra="\n\n"))

    def test_one_to_eleven_and_one_to_four_lines(self):
        for show_count, credit_count in [(1, 1), (6, 2), (11, 4), (3, 4)]:
            with self.subTest(show=show_count, credits=credit_count):
                show, credits = self.read(texts_with(show=["a"] * show_count, credits=["b"] * credit_count))
                self.assertEqual((len(show), len(credits)), (show_count, credit_count))
                source = kit_read.texts_source(show, credits, self.path)
                self.assertIn(f"const int32_t show_line_count = {show_count};", source)
                self.assertIn(f"const int32_t credit_line_count = {credit_count};", source)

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



class Colours(unittest.TestCase):
    """colours.txt: four named colours of six hex digits, each refused with its line and column when malformed."""

    DEFAULTS = {"presentation": 0x000000, "credits": 0xFFFFFF, "left-lens": 0x102080, "right-lens": 0x802010}

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = Path(self.folder.name) / "colours.txt"

    def tearDown(self):
        self.folder.cleanup()

    def read(self, data):
        self.path.write_bytes(data.encode("utf-8") if isinstance(data, str) else data)
        return kit_read.read_colours(self.path, self.DEFAULTS)

    def test_the_show_kit_names_the_shows_colours(self):
        self.assertEqual(kit_read.read_colours(DEFAULT_KIT / "colours.txt"), self.DEFAULTS)

    def test_colours_given_and_left_out(self):
        colours = self.read("\ufeff# a comment\r\n\n  credits   #40C0ff  \r\nright-lens\ta020a0\n")
        self.assertEqual(colours, {"presentation": 0x000000, "credits": 0x40C0FF, "left-lens": 0x102080,
                                   "right-lens": 0xA020A0})
        self.assertEqual(self.read(""), self.DEFAULTS)
        source = kit_read.colours_source(colours, self.path)
        self.assertIn("const KitColours kit_colours = {0x000000u, 0x40C0FFu, 0x102080u, 0xA020A0u};", source)

    def test_malformed_lines_name_line_and_column(self):
        for text, expected in [
            ("credit 40c0ff\n", ":1:1: unknown colour 'credit'; the colours are presentation, credits, left-lens "
                                "and right-lens"),
            ("# c\n  credits\n", ":2:10: credits has no colour; write six hex digits"),
            ("credits 40c0fg\n", ":1:14: 'g' is not a hex digit"),
            ("credits #40c0f\n", ":1:10: the colour has 5 hex digits; it needs six"),
            ("credits 40c0ff0\n", ":1:9: the colour has 7 hex digits"),
            ("credits 0x40c0ff\n", ":1:10: 'x' is not a hex digit"),
            ("credits 40c0ff 00\n", ":1:16: text after the colour of credits"),
            ("credits 40c0ff\n\ncredits 000000\n", ":3:1: credits is given twice (first on line 1)"),
            (b"credits \xff\n", ":1:9: the file is not UTF-8 text"),
        ]:
            with self.subTest(expected=expected), self.assertRaises(kit_read.KitError) as caught:
                self.read(text)
            self.assertIn(expected, str(caught.exception))


class Logo(unittest.TestCase):
    """The logo's conversion: each pixel to the value lit nearest its brightness; the show's own picture, drawn in
    its values, as it is."""

    def test_the_table_is_the_shows_conversion(self):
        # Values are lit with the greys of ramp levels 0 to 21; 229 lies halfway between 241 and 217 and takes the
        # brighter; black and the old background grey 43 are darker than anything lit.
        self.assertEqual((TABLE.lightest, TABLE.darkest, TABLE.lit[42]), (241, 102, 130))
        self.assertEqual([TABLE.value_for(g) for g in (255.0, 229.0, 228.9, 130.0, 43.0, 0.0)], [0, 0, 3, 42, 63, 63])

    def test_a_grey_ramp_comes_out_monotonic_and_spans_the_lit_range(self):
        width, height = kit_read.LOGO_WIDTH, kit_read.LOGO_HEIGHT
        ramp_row = bytes(x * 255 // (width - 1) for x in range(width))
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "ramp.png"
            path.write_bytes(kit_read.png_bytes(width, height, [ramp_row] * height))
            picture, warnings = kit_read.read_logo(path, TABLE)
        shown = [TABLE.lit[v] for v in picture[:width]]
        self.assertEqual(shown, sorted(shown))
        self.assertEqual((shown[0], shown[-1]), (TABLE.darkest, TABLE.lightest))
        self.assertEqual(len(set(shown)), 22)
        # Where the show's greys reach, the shown grey is within half a step of the PNG's.
        for grey, lit in zip(ramp_row, shown):
            if TABLE.darkest <= grey <= TABLE.lightest:
                self.assertLessEqual(abs(grey - lit), 12.5, grey)
        text = "\n".join(warnings)
        self.assertIn("pixels (40%) are darker than grey 102, the darkest the show lights, and are shown as 102 (the "
                      "first at pixel 0,0)", text)
        self.assertIn("pixels (5%) are lighter than grey 241, the lightest the show lights, and are shown as 241",
                      text)

    def test_the_shows_logo_is_taken_in_its_values(self):
        # More values than lit greys: taken as they are, not converted from the greys (compare_generated.cmake
        # checks they are the very values drawn).
        picture, _ = kit_read.read_logo(DEFAULT_KIT / "logo.png", TABLE)
        self.assertGreater(len(set(picture)), 22)

    def test_only_the_shows_own_palette_is_taken_as_values(self):
        palette = [(g, g, g) for g in TABLE.lit]
        indices = list(range(64))
        self.assertEqual(kit_read.show_values({"palette": palette, "indices": indices}, TABLE), bytes(indices))
        for name, changed in [("one entry darker", palette[:5] + [(0, 0, 0)] + palette[6:]),
                              ("one entry short", palette[:-1]), ("one entry more", palette + [(0, 0, 0)])]:
            with self.subTest(name=name):
                self.assertIsNone(kit_read.show_values({"palette": changed, "indices": indices}, TABLE))
        with_alpha = {"palette": palette, "indices": indices, "transparency": b"\x80"}
        self.assertIsNone(kit_read.show_values(with_alpha, TABLE))
        self.assertIsNone(kit_read.show_values({}, TABLE))


class LogoWarnings(unittest.TestCase):
    """What keeps a picture from looking right is warned about, never refused."""

    def warnings_of(self, picture):
        return "\n".join(kit_read.logo_warnings("logo.png", bytes(picture), TABLE))

    def test_the_show_logo_and_the_test_logo_have_none(self):
        for path in (DEFAULT_KIT / "logo.png", TEST_KIT / "logo.png"):
            with self.subTest(path=path.name):
                self.assertEqual(kit_read.read_logo(path, TABLE)[1], [])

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
        self.assertNotIn("is background", only_background)
        white = self.warnings_of([0] * (width * height))
        for expected in ("only 0% of the picture is background (PNG greys 128 to 134", "only 0% of the last 12 rows",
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

    def test_grey_formats_show_the_same_picture(self):
        # The show's logo in other formats is no longer in its values, but converted it is lit the same.
        source = DEFAULT_KIT / "logo.png"
        expected = [TABLE.lit[v] for v in kit_read.read_logo(source, TABLE)[0]]
        for name, options in [("grey.png", ["-define", "png:color-type=0"]), ("grey16.png", ["-depth", "16"]),
                              ("grey-interlaced.png", ["-interlace", "PNG"]),
                              ("grey-alpha.png", ["-alpha", "on", "-define", "png:color-type=4"])]:
            with self.subTest(name=name):
                picture, _ = kit_read.read_logo(self.convert(source, options, name), TABLE)
                self.assertEqual([TABLE.lit[v] for v in picture], expected)


if __name__ == "__main__":
    program = unittest.main(argv=sys.argv[:1] + sys.argv[1:], exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)
