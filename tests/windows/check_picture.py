#!/usr/bin/env python3
"""check_picture.py SHOT.png: checks a screenshot of the intro under Wine after the fade-in.

The 400 x 300 picture must be lit, centred, in its 4:3 shape, at least half the screen high, black
all around, and scaled by whole pixels: the largest whole scale k that fits the screen, every k x k
block of the screen one colour. Prints one line of figures; exits 1 with the reasons when a check
fails, 2 when the shot cannot be read. Needs ImageMagick's convert and the standard library only.
"""
import subprocess
import sys


def read_rgb(path):
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    if len(raw) != width * height * 3:
        raise ValueError(f"{path}: {len(raw)} bytes for {width} x {height}")
    return width, height, [raw[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 2
    try:
        width, height, rows = read_rgb(sys.argv[1])
    except (OSError, ValueError, subprocess.CalledProcessError) as error:
        print(f"check_picture: cannot read {sys.argv[1]}: {error}", file=sys.stderr)
        return 2
    # The bounding box of every pixel that is not pure black.
    top = bottom = None
    left, right = width, 0
    for y, row in enumerate(rows):
        stripped = row.lstrip(b"\0")
        if not stripped:
            continue
        first = (len(row) - len(stripped)) // 3
        last = (len(row.rstrip(b"\0")) - 1) // 3
        top = y if top is None else top
        bottom = y
        left = min(left, first)
        right = max(right, last)
    if top is None:
        print(f"check_picture: the {width} x {height} screen is all black")
        return 1
    box_width, box_height = right - left + 1, bottom - top + 1
    scale = min(width // 400, height // 300)
    pic_width, pic_height = 400 * scale, 300 * scale
    x0, y0 = (width - pic_width) // 2, (height - pic_height) // 2

    # Brightness inside the picture's place.
    total = lit = 0
    for row in rows[y0:y0 + pic_height]:
        part = row[x0 * 3:(x0 + pic_width) * 3]
        for i in range(0, len(part), 3):
            grey = (part[i] * 299 + part[i + 1] * 587 + part[i + 2] * 114) // 1000
            total += grey
            lit += grey >= 10
    pixels = pic_width * pic_height
    mean = total / pixels if pixels else 0.0
    # Whole-pixel scaling: each k x k block is one colour.
    blocks = broken = 0
    for by in range(300 if scale else 0):
        block_rows = rows[y0 + by * scale:y0 + (by + 1) * scale]
        first_row = block_rows[0][x0 * 3:(x0 + pic_width) * 3]
        for other in block_rows[1:]:
            if other[x0 * 3:(x0 + pic_width) * 3] != first_row:
                broken += 1
                break
        for bx in range(400):
            pixel = first_row[bx * scale * 3:bx * scale * 3 + 3]
            blocks += 1
            if first_row[bx * scale * 3:(bx + 1) * scale * 3] != pixel * scale:
                broken += 1

    print(f"check_picture: screen {width} x {height}, picture {box_width} x {box_height} at ({left}, {top}), "
          f"expected {pic_width} x {pic_height} at ({x0}, {y0}); mean grey {mean:.1f}, "
          f"{100.0 * lit / max(pixels, 1):.1f} % lit; {broken} of {blocks} blocks of {scale} x {scale} not one colour")
    faults = []
    if scale < 1:
        faults.append("the screen is smaller than 400 x 300")
    if abs(box_width * 3 - box_height * 4) > 4 * 3:
        faults.append(f"the picture is {box_width} x {box_height}, not 4:3")
    if abs(left - (width - 1 - right)) > 2 or abs(top - (height - 1 - bottom)) > 2:
        faults.append("the picture is not centred")
    if box_height * 2 < height:
        faults.append("the picture is less than half the screen high")
    if left < x0 or right >= x0 + pic_width or top < y0 or bottom >= y0 + pic_height:
        faults.append("there is something other than black around the picture")
    if box_width < pic_width - 4 or box_height < pic_height - 4:
        faults.append(f"the picture does not fill its {pic_width} x {pic_height} place")
    if lit * 10 < pixels * 3 or mean < 32:
        faults.append("the picture is dark: the fade-in has not ended, or nothing is drawn")
    if broken:
        faults.append("the picture is not scaled by whole pixels")
    for fault in faults:
        print(f"check_picture: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
