#!/usr/bin/env python3
"""kit_read.py -- checks an intro kit's texts, logo, title and colours; writes the program's data sources."""

import argparse
import bisect
import re
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent

MAX_SHOW_LINES = 11
MAX_CREDIT_LINES = 4
# Where and how big the show draws its lines: the presentation lines right-aligned at x = 396 and the
# credits left-aligned at x = 10, each with a wobble of up to one pixel, in a 400-pixel-wide picture.
PICTURE_WIDTH = 400
SHOW_RIGHT_END = 395  # 396 less the wobble
SHOW_SCALE_TENTHS = 3  # 0.3
CREDITS_LEFT_END = 11  # 10 plus the wobble
CREDITS_SCALE_HUNDREDTHS = 35  # 0.35
SPACE_ADVANCE = 32
GLYPH_SPACING = 8

LOGO_WIDTH, LOGO_HEIGHT = 448, 75
TITLE_MAX = 63
# Some editors open a text file with this mark; it is not part of the text.
UTF8_BOM = b"\xef\xbb\xbf"
COLOUR_NAMES = ("presentation", "credits", "left-lens", "right-lens")


class KitError(Exception):
    """A problem in a kit file: where it is and what it is."""

    def __init__(self, path, where, message):
        super().__init__(f"{path}:{where}: {message}")


def c_array_numbers(path, name=None):
    """The numbers of a braced initialiser in a C++ source (the first, or the one of the array `name`),
    comments left out."""
    text = re.sub(r"//[^\n]*", "", Path(path).read_text())
    start = text.index("= {") if name is None else text.index("= {", text.index(f" {name}["))
    body = text[start + 3:text.index("};", start)]
    return [int(n) for n in re.findall(r"\d+", body)]


class Font:
    """What the kit needs of the stored font (the build's generated font_data.cpp): each character's
    advance and the character the font draws it as."""

    def __init__(self, path):
        data = c_array_numbers(path, "font_data")
        codes = c_array_numbers(path, "font_glyph_codes")
        pairs = c_array_numbers(path, "font_alias_codes")
        self.advances, self.drawn_as, at = {}, {}, 0
        for code in codes:
            strokes, advance = data[at], data[at + 1] >> 1
            self.advances[chr(code)] = advance
            self.drawn_as[chr(code)] = chr(code)
            at += 2 + 4 * strokes
        stand_ins = set()
        for code, target in zip(pairs[0::2], pairs[1::2]):
            self.advances[chr(code)] = self.advances[chr(target)]
            self.drawn_as[chr(code)] = chr(target)
            stand_ins.add(chr(target))
        # A glyph that draws another character (the show's '{' for ':') is not written in a kit.
        self.characters = sorted(c for c in self.drawn_as if c not in stand_ins)

    def describe(self):
        marks = "".join(c for c in self.characters if not c.isalnum())
        return f"letters, digits, spaces and {marks}"


def text_advance(text, advances):
    return sum(SPACE_ADVANCE if c == " " else advances[c] + GLYPH_SPACING for c in text)


# ---------------------------------------------------------------- texts

def font_text(path, number, line, font):
    """The line in the font's characters (upper case as lower case); refuses any character the font
    cannot draw."""
    out = []
    for column, c in enumerate(line, 1):
        c = c.lower() if "A" <= c <= "Z" else c
        if c == " ":
            out.append(c)
        elif c in font.characters:
            out.append(font.drawn_as[c])
        else:
            shown = repr(c) if c.isprintable() and c != " " else f"U+{ord(c):04X}"
            raise KitError(path, f"{number}:{column}",
                           f"the character {shown} is not in the font ({font.describe()} only)")
    return "".join(out)


def check_show_line(path, number, index, text, advances):
    """A presentation line, right-aligned at the show's right end, must not run off the left edge."""
    units = text_advance(text, advances)
    if units * SHOW_SCALE_TENTHS <= SHOW_RIGHT_END * 10:
        return
    # The pen starts at the right end less the width; count the characters that start left of x = 0.
    pen_tenths, cut = SHOW_RIGHT_END * 10 - units * SHOW_SCALE_TENTHS, 0
    for c in text:
        if pen_tenths >= 0:
            break
        cut += 1
        pen_tenths += (SPACE_ADVANCE if c == " " else advances[c] + GLYPH_SPACING) * SHOW_SCALE_TENTHS
    raise KitError(path, f"{number}:1",
                   f"presentation line {index + 1} is {units * SHOW_SCALE_TENTHS / 10:.1f} pixels wide at the show's "
                   f"scale 0.3 ({units} font units); right-aligned at x = {SHOW_RIGHT_END + 1} ({SHOW_RIGHT_END} "
                   f"with its wobble) it runs off the left edge (at most {SHOW_RIGHT_END} pixels fit): columns 1 to "
                   f"{cut} would be cut off")


def check_credit_line(path, number, index, text, advances):
    """A credit line, left-aligned at the credits' left end, must end inside the picture."""
    room_hundredths = (PICTURE_WIDTH - CREDITS_LEFT_END) * 100
    units = text_advance(text, advances)
    if units * CREDITS_SCALE_HUNDREDTHS <= room_hundredths:
        return
    pen = 0
    for column, c in enumerate(text, 1):
        pen += SPACE_ADVANCE if c == " " else advances[c] + GLYPH_SPACING
        if pen * CREDITS_SCALE_HUNDREDTHS > room_hundredths:
            break
    raise KitError(path, f"{number}:{column}",
                   f"credit line {index + 1} is {units * CREDITS_SCALE_HUNDREDTHS / 100:.2f} pixels wide at the "
                   f"credits' scale 0.35 ({units} font units); from x = {CREDITS_LEFT_END - 1} "
                   f"({CREDITS_LEFT_END} with its wobble) it runs off the right edge from column {column} on (at most "
                   f"{PICTURE_WIDTH - CREDITS_LEFT_END} pixels fit)")


def read_texts(path, font):
    """The presentation lines (1 to 11) and the credit lines (1 to 4) of texts.txt, as (plain, font)
    pairs: the presentation lines, one empty line, the credit lines."""
    raw = Path(path).read_bytes()
    raw = raw[len(UTF8_BOM):] if raw.startswith(UTF8_BOM) else raw
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        line = raw[:error.start].count(b"\n") + 1
        column = error.start - (raw.rfind(b"\n", 0, error.start) + 1) + 1
        raise KitError(path, f"{line}:{column}", "the file is not UTF-8 text") from None
    advances = font.advances
    show, credits, blank_seen, credits_ended = [], [], False, 0
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()  # the newline that ends the last line
    last_number = 0
    for number, line in enumerate(lines, 1):
        last_number = number
        line = line[:-1] if line.endswith("\r") else line
        if line.startswith("#"):
            continue
        if not blank_seen:
            if line == "":
                if not show:
                    raise KitError(path, f"{number}:1", "the file has no presentation line before the empty line "
                                                        f"(1 to {MAX_SHOW_LINES} presentation lines come first)")
                blank_seen = True
                continue
            if len(show) == MAX_SHOW_LINES:
                raise KitError(path, f"{number}:1", f"more than {MAX_SHOW_LINES} presentation lines (the show "
                                                    f"presents at most {MAX_SHOW_LINES}); an empty line ends them")
            text_line = font_text(path, number, line, font)
            check_show_line(path, number, len(show), text_line, advances)
            show.append((line, text_line))
        elif line == "":
            if not credits:
                raise KitError(path, f"{number}:1", "credit line 1 is empty; one empty line separates the "
                                                    "presentation lines from the credit lines")
            credits_ended = credits_ended or number
        elif credits_ended:
            raise KitError(path, f"{number}:1", f"a line after the credit lines, which the empty line "
                                                f"{credits_ended} ended")
        elif len(credits) == MAX_CREDIT_LINES:
            raise KitError(path, f"{number}:1", f"more than {MAX_CREDIT_LINES} credit lines "
                                                f"(the credits page shows at most {MAX_CREDIT_LINES})")
        else:
            text_line = font_text(path, number, line, font)
            check_credit_line(path, number, len(credits), text_line, advances)
            credits.append((line, text_line))
    if not credits:
        found = f"{len(show)} presentation line{'s' if len(show) != 1 else ''}" + \
            (" and the empty line" if blank_seen else "")
        raise KitError(path, f"{last_number + 1}:1", f"the file ends after {found}; it needs 1 to {MAX_SHOW_LINES} "
                                                     f"presentation lines, an empty line and 1 to "
                                                     f"{MAX_CREDIT_LINES} credit lines")
    return show, credits


# ---------------------------------------------------------------- colours

def read_colours(path, defaults=None):
    """The colours of colours.txt as {name: 0xRRGGBB}; with defaults, every colour the file leaves out
    is taken from them."""
    raw = Path(path).read_bytes()
    raw = raw[len(UTF8_BOM):] if raw.startswith(UTF8_BOM) else raw
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        line = raw[:error.start].count(b"\n") + 1
        column = error.start - (raw.rfind(b"\n", 0, error.start) + 1) + 1
        raise KitError(path, f"{line}:{column}", "the file is not UTF-8 text") from None
    colours, lines_of = {}, {}
    names = ", ".join(COLOUR_NAMES[:-1]) + " and " + COLOUR_NAMES[-1]
    for number, line in enumerate(text.split("\n"), 1):
        line = line[:-1] if line.endswith("\r") else line
        if line.startswith("#") or not line.strip():
            continue
        fields = [(m.start() + 1, m.group()) for m in re.finditer(r"[^ \t]+", line)]
        column, name = fields[0]
        if name not in COLOUR_NAMES:
            raise KitError(path, f"{number}:{column}", f"unknown colour {name!r}; the colours are {names}")
        if name in colours:
            raise KitError(path, f"{number}:{column}", f"{name} is given twice (first on line {lines_of[name]})")
        if len(fields) < 2:
            raise KitError(path, f"{number}:{column + len(name)}",
                           f"{name} has no colour; write six hex digits RRGGBB after it, like 102080")
        column, value = fields[1]
        digits = value[1:] if value.startswith("#") else value
        first = column + len(value) - len(digits)
        for offset, c in enumerate(digits):
            if c not in "0123456789abcdefABCDEF":
                raise KitError(path, f"{number}:{first + offset}", f"{c!r} is not a hex digit (0-9, a-f); "
                                                                     f"a colour is six hex digits RRGGBB")
        if len(digits) != 6:
            raise KitError(path, f"{number}:{first}", f"the colour has {len(digits)} hex digits; it needs six "
                                                      f"(RRGGBB)")
        if len(fields) > 2:
            raise KitError(path, f"{number}:{fields[2][0]}", f"text after the colour of {name}")
        colours[name], lines_of[name] = int(digits, 16), number
    if defaults is not None:
        colours = {name: colours.get(name, defaults[name]) for name in COLOUR_NAMES}
    return colours


# ---------------------------------------------------------------- title

def read_title(path):
    raw = Path(path).read_bytes()
    raw = raw[len(UTF8_BOM):] if raw.startswith(UTF8_BOM) else raw
    lines = raw.split(b"\n")
    if len(lines) > 1 and lines[-1] == b"":
        lines.pop()
    if len(lines) > 1:
        raise KitError(path, "2:1", "the title is one line")
    title = lines[0][:-1] if lines[0].endswith(b"\r") else lines[0]
    for column, byte in enumerate(title, 1):
        if not 0x20 <= byte <= 0x7E:
            raise KitError(path, f"1:{column}", f"the byte 0x{byte:02X} is not printable ASCII")
    if not title.strip():
        raise KitError(path, "1:1", "the title is empty")
    if len(title) > TITLE_MAX:
        raise KitError(path, f"1:{TITLE_MAX + 1}", f"the title is {len(title)} characters long; "
                                                   f"at most {TITLE_MAX} fit")
    return title.decode("ascii")


# ---------------------------------------------------------------- logo

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(path, data, at, width, height, bits_per_pixel):
    """The raw rows of one (sub-)image starting at byte `at` of the inflated data; returns (rows, next)."""
    stride = (width * bits_per_pixel + 7) // 8
    step = max(1, bits_per_pixel // 8)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        if at + 1 + stride > len(data):
            raise KitError(path, "image data", f"the image data ends in row {y + 1}")
        kind, row = data[at], bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(step, stride):
                row[i] = (row[i] + row[i - step]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                row[i] = (row[i] + ((row[i - step] if i >= step else 0) + previous[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - step] if i >= step else 0
                corner = previous[i - step] if i >= step else 0
                row[i] = (row[i] + paeth(left, previous[i], corner)) & 0xFF
        elif kind != 0:
            raise KitError(path, "image data", f"row {y + 1} has the unknown filter {kind}")
        rows.append(row)
        previous = row
    return rows, at


def samples_of(row, width, depth, channels):
    """The row's samples as integers, channels interleaved."""
    count = width * channels
    if depth == 8:
        return list(row[:count])
    if depth == 16:
        return [row[2 * i] << 8 | row[2 * i + 1] for i in range(count)]
    per_byte, mask = 8 // depth, (1 << depth) - 1
    return [(row[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & mask for i in range(count)]


def decode_png(path, size=None, indexed=None):
    """Every pixel of a PNG, row by row, as (red, green, blue) from 0 to 255 (floats; grey gives three equal
    values) and its opacity from 0 to 1; with size, a picture of any other size is refused. With indexed (a
    dict), a palette picture also gives its palette, its opacities and every pixel's index there."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise KitError(path, "byte 1", "not a PNG file")
    at, header, palette, transparency, idat = 8, None, None, None, []
    while True:
        if at + 8 > len(data):
            raise KitError(path, f"byte {at + 1}", "the file ends before the IEND chunk")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) < length or at + 12 + length > len(data):
            raise KitError(path, f"byte {at + 1}", f"the {kind.decode('latin-1')} chunk runs past the end of the file")
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise KitError(path, f"byte {at + 1}", f"the {kind.decode('latin-1')} chunk has a wrong checksum")
        if kind == b"IHDR":
            if length != 13:
                raise KitError(path, f"byte {at + 1}", "the IHDR chunk is not 13 bytes long")
            header = struct.unpack(">IIBBBBB", body)
            width, height = header[0], header[1]
            if size and (width, height) != size:
                raise KitError(path, "IHDR", f"the picture is {width} x {height} pixels; it must be "
                                             f"{size[0]} x {size[1]}")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length - length % 3, 3)]
        elif kind == b"tRNS":
            transparency = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise KitError(path, "byte 9", "the file has no IHDR chunk")
    width, height, depth, colour, compression, filtering, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    allowed = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
    if channels is None or depth not in allowed[colour] or compression or filtering or interlace > 1:
        raise KitError(path, "IHDR", f"unsupported PNG format (colour type {colour}, bit depth {depth}, "
                                     f"interlace {interlace})")
    if colour == 3 and not palette:
        raise KitError(path, "PLTE", "a palette picture without a palette")
    try:
        inflated = zlib.decompress(b"".join(idat))
    except zlib.error as error:
        raise KitError(path, "IDAT", f"the image data cannot be inflated ({error})") from None

    bits_per_pixel = depth * channels
    if interlace == 0:
        rows, _ = unfilter(path, inflated, 0, width, height, bits_per_pixel)
        placed = [[(x, y) for x in range(width)] for y in range(height)]
    else:
        rows, placed, at = [], [], 0
        # Adam7: seven passes of (first column, first row, column step, row step).
        for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                               (0, 1, 1, 2)):
            pass_width, pass_height = (width - x0 + dx - 1) // dx, (height - y0 + dy - 1) // dy
            if pass_width == 0 or pass_height == 0:
                continue
            pass_rows, at = unfilter(path, inflated, at, pass_width, pass_height, bits_per_pixel)
            rows += pass_rows
            placed += [[(x0 + dx * i, y0 + dy * j) for i in range(pass_width)] for j in range(pass_height)]

    top = (1 << depth) - 1
    key = None
    if transparency is not None and colour in (0, 2):
        key = tuple(struct.unpack(f">{channels}H", transparency[:2 * channels]))
    alphas = list(transparency or b"")
    pixels = [None] * (width * height)
    for row, where in zip(rows, placed):
        samples = samples_of(row, len(where), depth, channels)
        for i, (x, y) in enumerate(where):
            pixel = samples[i * channels:(i + 1) * channels]
            alpha = 1.0
            if colour == 3:
                if pixel[0] >= len(palette):
                    raise KitError(path, f"pixel {x},{y}", f"palette index {pixel[0]} past the palette's end")
                index = pixel[0]
                if indexed is not None:
                    indexed.setdefault("indices", [0] * (width * height))[y * width + x] = index
                pixel, top_value = list(palette[index]), 255
                alpha = (alphas[index] if index < len(alphas) else 255) / 255.0
            else:
                top_value = top
                if colour in (4, 6):
                    alpha = pixel[-1] / top
                    pixel = pixel[:-1]
                elif key is not None and tuple(pixel) == key:
                    alpha = 0.0
            scale = 255.0 / top_value
            if len(pixel) == 1:
                pixel = pixel * 3
            pixels[y * width + x] = (pixel[0] * scale, pixel[1] * scale, pixel[2] * scale, alpha)
    if indexed is not None and colour == 3:
        indexed.update(palette=palette, transparency=transparency)
    return width, height, pixels


def brightness_of(pixels):
    """Each pixel's brightness (the luma of its colour), laid over black by its opacity."""
    return [(0.299 * r + 0.587 * g + 0.114 * b) * a for r, g, b, a in pixels]


class LogoTable:
    """How the show lights the logo (the build's logo_table.txt, written by the show's own conversion): the
    grey each picture value is lit with, and the picture value taken for each PNG grey, in thousandths, as runs."""

    def __init__(self, path):
        rows = {}
        for line in Path(path).read_text().splitlines():
            if line and not line.startswith("#"):
                name, *numbers = line.split()
                rows[name] = [int(n) for n in numbers]
        self.lit = rows["lit"]
        self.starts, self.values = rows["runs"][0::2], rows["runs"][1::2]
        self.darkest, self.lightest = min(self.lit), max(self.lit)

    def value_for(self, grey):
        thousandths = min(max(int(grey * 1000 + 0.5), 0), 255000)
        return self.values[bisect.bisect_right(self.starts, thousandths) - 1]

    def png_greys(self, low, high):
        """The first and the last whole PNG grey that is shown lit between low and high."""
        greys = [g for g in range(256) if low <= self.lit[self.value_for(g)] <= high]
        return greys[0], greys[-1]


def logo_values(brightness, table):
    """Each pixel's value: the one whose lit grey is nearest its brightness."""
    return bytes(table.value_for(b) for b in brightness)


def show_values(indexed, table):
    """A palette picture drawn in the show's own values (its palette is the 64 lit greys, entry v the grey of
    value v): its indices, or None for any other picture."""
    palette = indexed.get("palette")
    if palette is None or indexed.get("transparency") is not None:
        return None
    if palette != [(g, g, g) for g in table.lit]:
        return None
    return bytes(indexed["indices"])


# Bands of lit greys the warnings speak of: the grid's flat background (0.35, lit 130 and 133), near it,
# and light lettering.
BACKGROUND_LIT = (130, 133)
NEAR_BACKGROUND_LIT = (130, 137)
LETTERING_LIT = (164, 255)


def logo_warnings(path, picture, table, brightness=None):
    """What keeps a picture from looking right under the light grid, as warnings; with the PNG's
    brightness, also what the show cannot light."""
    lit = [table.lit[v] for v in picture]

    def share(first, last, band):
        part = lit[first * LOGO_WIDTH:last * LOGO_WIDTH]
        return sum(band[0] <= g <= band[1] for g in part) / len(part)

    def greys(band):
        low, high = table.png_greys(*band)
        return f"PNG greys {low} to {high}" if high < 255 else f"PNG greys {low} and above"

    warnings = []
    if brightness is not None:
        for what, beyond, limit, end in (
                ("darker", lambda b: b < table.darkest - 0.5, table.darkest, "darkest"),
                ("lighter", lambda b: b > table.lightest + 0.5, table.lightest, "lightest")):
            count = sum(1 for b in brightness if beyond(b))
            if count:
                first = next(i for i, b in enumerate(brightness) if beyond(b))
                warnings.append(f"{count} pixels ({count / len(brightness):.0%}) are {what} than grey {limit}, the "
                                f"{end} the show lights, and are shown as {limit} (the first at pixel "
                                f"{first % LOGO_WIDTH},{first // LOGO_WIDTH})")
    background = share(0, LOGO_HEIGHT, BACKGROUND_LIT)
    if background < 0.40:
        warnings.append(f"only {background:.0%} of the picture is background ({greys(BACKGROUND_LIT)}, shown as "
                        f"the grid's flat 0.35); with less than 40% the glow has little flat ground to light")
    bottom = share(LOGO_HEIGHT - 12, LOGO_HEIGHT, NEAR_BACKGROUND_LIT)
    if bottom < 0.85:
        warnings.append(f"only {bottom:.0%} of the last 12 rows are near the background "
                        f"({greys(NEAR_BACKGROUND_LIT)}); they meet the grid's unsampled bottom rows, so anything "
                        f"else shows as a seam")
    for y in range(LOGO_HEIGHT):
        for x in (0, 1, LOGO_WIDTH - 2, LOGO_WIDTH - 1):
            if not NEAR_BACKGROUND_LIT[0] <= lit[y * LOGO_WIDTH + x] <= NEAR_BACKGROUND_LIT[1]:
                warnings.append(f"pixel {x},{y} on the picture's left or right edge is not background "
                                f"({greys(NEAR_BACKGROUND_LIT)}); the sliding picture shows its edges, and a letter "
                                f"there is cut")
                break
        else:
            continue
        break
    light = share(0, LOGO_HEIGHT, LETTERING_LIT)
    if light < 0.20:
        warnings.append(f"only {light:.0%} of the picture is light lettering ({greys(LETTERING_LIT)}); "
                        f"less than 20% leaves little for the light grid to show")
    return [f"{path}: warning: {w}" for w in warnings]


def png_bytes(width, height, rows, colour_type=0):
    """A PNG of 8-bit greyscale (colour type 0) or RGB (2) rows, each row the bytes of its pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def shown_png(picture, table):
    """A greyscale PNG of the picture as the show lights it: value v takes byte v of the ramp, level v div 3."""
    rows = [picture[y * LOGO_WIDTH:(y + 1) * LOGO_WIDTH] for y in range(LOGO_HEIGHT)]
    return png_bytes(LOGO_WIDTH, LOGO_HEIGHT, [bytes(table.lit[v] for v in row) for row in rows])


def read_logo(path, table):
    """The picture's values and the warnings about it: a palette picture in the show's own values is taken
    as it is, any other is converted pixel by pixel to the value lit nearest its brightness."""
    indexed = {}
    pixels = decode_png(path, (LOGO_WIDTH, LOGO_HEIGHT), indexed)[2]
    picture = show_values(indexed, table)
    if picture is not None:
        return picture, logo_warnings(path, picture, table)
    brightness = brightness_of(pixels)
    picture = logo_values(brightness, table)
    return picture, logo_warnings(path, picture, table, brightness)


# ---------------------------------------------------------------- outputs

def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def texts_source(show, credits, source):
    lines = [f"// texts.cpp -- generated from {source.name} by kit_read.py: the presentation and credit lines in the",
             "// font's characters (the show's ':', '-' and '4' are written with the font's '{', '|' and '}').",
             '#include "data/embedded.h"', "",
             f"const int32_t show_line_count = {len(show)};",
             f"const int32_t credit_line_count = {len(credits)};", "",
             "const char* const show_line_texts[MAX_SHOW_LINES] = {"]
    lines += [f"    {c_string(font)}," for _, font in show]
    lines += ["};", "", "const char* const credit_line_texts[MAX_CREDIT_LINES] = {"]
    lines += [f"    {c_string(font)}," for _, font in credits]
    lines += ["};", ""]
    return "\n".join(lines)


def colours_source(colours, source):
    fields = ", ".join(f"0x{colours[name]:06X}u" for name in COLOUR_NAMES)
    return (f"// colours.cpp -- generated from {source.name} by kit_read.py: the kit's colours as 0xRRGGBB.\n"
            '#include "data/embedded.h"\n\n'
            f"// {', '.join(COLOUR_NAMES)}\n"
            f"const KitColours kit_colours = {{{fields}}};\n")


def title_header(title, source):
    return (f"// window_title.h -- generated from {source.name} by kit_read.py: the title of the show's window.\n"
            "#pragma once\n\n"
            f"static const char WINDOW_TITLE[] = {c_string(title)};\n")


def write_if_changed(path, data):
    path = Path(path)
    if isinstance(data, str):
        data = data.encode()
    if not path.exists() or path.read_bytes() != data:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def main(argv):
    parser = argparse.ArgumentParser(description="Checks an intro kit's texts.txt, logo.png, title.txt and colours.txt "
                                                 "and writes the program's texts and colours sources, logo picture "
                                                 "and title header.")
    parser.add_argument("--texts", type=Path, required=True, help="the kit's texts.txt")
    parser.add_argument("--logo", type=Path, required=True, help="the kit's logo.png (448 x 75)")
    parser.add_argument("--title", type=Path, required=True, help="the kit's title.txt")
    parser.add_argument("--colours", type=Path, help="the kit's colours.txt (without it: the default colours)")
    parser.add_argument("--default-colours", type=Path, required=True,
                        help="the show's own colours.txt, naming every colour, for those the kit leaves out")
    parser.add_argument("--font", type=Path, required=True, help="the build's generated font_data.cpp")
    parser.add_argument("--logo-table", type=Path, required=True, help="the build's generated logo_table.txt")
    parser.add_argument("--out", type=Path, help="folder for texts.cpp, colours.cpp, logo_picture.bin, "
                                                 "logo_shown.png and window_title.h (without it: check only)")
    args = parser.parse_args(argv)
    try:
        font, table = Font(args.font), LogoTable(args.logo_table)
        show, credits = read_texts(args.texts, font)
        picture, warnings = read_logo(args.logo, table)
        title = read_title(args.title)
        defaults = read_colours(args.default_colours)
        missing = [name for name in COLOUR_NAMES if name not in defaults]
        if missing:
            raise KitError(args.default_colours, "1:1", f"the show's own colours must name every colour; "
                                                        f"{', '.join(missing)} missing")
        colours = read_colours(args.colours or args.default_colours, defaults)
    except KitError as error:
        print(error, file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{error.filename}: cannot be read: {error.strerror}", file=sys.stderr)
        return 1
    for warning in warnings:
        print(warning, file=sys.stderr)
    if args.out:
        write_if_changed(args.out / "texts.cpp", texts_source(show, credits, args.texts))
        write_if_changed(args.out / "colours.cpp", colours_source(colours, args.colours or args.default_colours))
        write_if_changed(args.out / "logo_picture.bin", picture)
        write_if_changed(args.out / "logo_shown.png", shown_png(picture, table))
        write_if_changed(args.out / "window_title.h", title_header(title, args.title))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
