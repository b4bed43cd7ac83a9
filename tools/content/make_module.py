#!/usr/bin/env python3
"""make_module.py -- builds the intro's XM module from the text score and the instrument recipes."""

import argparse
import math
import random
import re
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
DEFAULT_SCORE = HERE / "song.score"
DEFAULT_OUTPUT = REPO / "intro" / "data" / "music.xm"

ROWS = 64
BAR = 16
NOTE_KEY_OFF = 97
C4_HZ = 261.6255653
MAX_BYTES = 64 * 1024

# ---------------------------------------------------------------------------------------------
# Instruments: each recipe returns 8-bit sample frames (ints -127..127), the playback rate at which
# XM note C-4 sounds the way the recipe meant, and its forward loop (start, length) or None.
# ---------------------------------------------------------------------------------------------


def normalise(frames, peak=124):
    """Scales float frames so that the largest magnitude becomes peak, rounded to 8-bit values."""
    top = max(abs(v) for v in frames) or 1.0
    return [max(-127, min(127, round(v * peak / top))) for v in frames]


def one_pole_high_pass(values, a):
    out, prev_in, prev_out = [], 0.0, 0.0
    for v in values:
        prev_out = a * (prev_out + v - prev_in)
        prev_in = v
        out.append(prev_out)
    return out


def one_pole_low_pass(values, a):
    out, state = [], 0.0
    for v in values:
        state += a * (v - state)
        out.append(state)
    return out


def noise(rng, count):
    return [rng.uniform(-1.0, 1.0) for _ in range(count)]


def additive_cycle_wave(length, cycles, harmonic_amp):
    """A loopable wave: for each (cycles per loop, weight), a sum of sines with harmonic_amp(k)."""
    out = [0.0] * length
    for per_loop, weight in cycles:
        harmonics = []
        k = 1
        while True:
            amp = harmonic_amp(k)
            if amp is None:
                break
            if amp:
                harmonics.append((k, amp))
            k += 1
        for i in range(length):
            phase = 2.0 * math.pi * per_loop * i / length
            out[i] += weight * sum(a * math.sin(k * phase) for k, a in harmonics)
    return out


def make_kick(rng):
    rate = 16744.0
    count = int(rate * 0.30)
    frames, phase = [], 0.0
    for i in range(count):
        t = i / rate
        freq = 44.0 + 120.0 * math.exp(-t / 0.030) + 60.0 * math.exp(-t / 0.006)
        phase += 2.0 * math.pi * freq / rate
        body = math.sin(phase) * math.exp(-t / 0.16)
        click = rng.uniform(-1.0, 1.0) * math.exp(-t / 0.0015) * 0.5
        frames.append(math.tanh(1.8 * (body + click)))
    return normalise(frames), rate, None


def make_snare(rng):
    rate = 16744.0
    count = int(rate * 0.22)
    hiss = one_pole_high_pass(noise(rng, count), 0.55)
    frames = []
    for i in range(count):
        t = i / rate
        tone = (math.sin(2 * math.pi * 182.0 * t) + 0.5 * math.sin(2 * math.pi * 331.0 * t)) * math.exp(-t / 0.045)
        frames.append(math.tanh(1.4 * (0.8 * tone + 1.6 * hiss[i] * math.exp(-t / 0.065))))
    return normalise(frames), rate, None


def make_closed_hat(rng):
    rate = 33488.0
    count = int(rate * 0.055)
    hiss = one_pole_high_pass(one_pole_high_pass(noise(rng, count), 0.3), 0.3)
    frames = [hiss[i] * math.exp(-(i / rate) / 0.014) for i in range(count)]
    return normalise(frames), rate, None


def make_open_hat(rng):
    rate = 25088.0
    count = int(rate * 0.26)
    hiss = one_pole_high_pass(one_pole_high_pass(noise(rng, count), 0.35), 0.35)
    frames = []
    for i in range(count):
        t = i / rate
        frames.append(hiss[i] * math.exp(-t / 0.09) * min(1.0, t / 0.002))
    return normalise(frames), rate, None


def make_crash(rng):
    """A bright noise burst running into a loop of washy noise; the envelope shapes its decay."""
    rate = 33488.0
    attack, loop = 1024, 4096
    hiss = one_pole_high_pass(noise(rng, attack + loop + 256), 0.5)
    hiss = one_pole_low_pass(hiss, 0.7)
    frames = [hiss[i] * (1.0 + 0.6 * math.exp(-i / 300.0)) for i in range(attack + loop)]
    # Cross-fade the loop's end into the noise just before its start so the loop seam is smooth.
    fade = 256
    for j in range(fade):
        w = j / fade
        frames[attack + loop - fade + j] = frames[attack + loop - fade + j] * (1 - w) + hiss[attack - fade + j] * w
    return normalise(frames), rate, (attack, loop)


def make_bass(rng):
    """A saw with a sub sine whose brightness falls over its first cycles; then one cycle loops."""
    period = 128
    rate = C4_HZ * period
    attack_cycles = 28

    def cycle(brightness):
        cut = 3.0 + 22.0 * brightness
        amps = [(k, (1.0 / k) / (1.0 + (k / cut) ** 4)) for k in range(1, 49)]
        wave = []
        for i in range(period):
            ph = 2.0 * math.pi * i / period
            v = sum(a * math.sin(k * ph) for k, a in amps) + 0.7 * math.sin(ph)
            wave.append(math.tanh(0.9 * v))
        return wave

    frames = []
    for c in range(attack_cycles):
        frames.extend(cycle(math.exp(-c / 6.0)))
    frames.extend(cycle(math.exp(-attack_cycles / 6.0)))
    return normalise(frames), rate, (attack_cycles * period, period)


def make_pad(rng):
    """Three detuned saws, gently filtered, in a loop of whole cycles of each (a slow chorus)."""
    length = 4096
    rate = C4_HZ * 32
    wave = additive_cycle_wave(length, [(127, 1.0), (128, 1.0), (129, 1.0)],
                               lambda k: None if k > 14 else (1.0 / k) * math.exp(-k / 6.0))
    return normalise(wave), rate, (0, length)


def make_lead(rng):
    """A hollow square with a saw edge, doubled a little sharp, looped over whole cycles."""
    length = 4096
    rate = C4_HZ * 32

    def amp(k):
        if k > 15:
            return None
        odd = (1.0 / k) if k % 2 else 0.0
        return odd + 0.35 / k

    wave = additive_cycle_wave(length, [(128, 1.0), (129, 0.55)], amp)
    return normalise(wave), rate, (0, length)


def make_pluck(rng):
    """A band-limited 25% pulse, one cycle; the envelope makes it a pluck."""
    period = 32
    rate = C4_HZ * period
    wave = []
    for i in range(period):
        ph = 2.0 * math.pi * i / period
        wave.append(sum((math.sin(math.pi * k * 0.25) / k) * math.cos(k * ph) for k in range(1, 16)))
    return normalise(wave), rate, (0, period)


# number: (name, recipe, volume, pan, envelope points, sustain point or None, stored fade-out)
INSTRUMENTS = {
    1: ("kick", make_kick, 64, 128, None, None, 0),
    2: ("snare", make_snare, 64, 128, None, None, 0),
    3: ("closed hat", make_closed_hat, 64, 150, None, None, 0),
    4: ("open hat", make_open_hat, 64, 150, None, None, 0),
    5: ("bass", make_bass, 64, 128, [(0, 64), (6, 52), (30, 40), (60, 36)], 3, 1800),
    6: ("pad", make_pad, 64, 128, [(0, 0), (24, 64), (60, 52)], 2, 700),
    7: ("lead", make_lead, 64, 128, [(0, 64), (8, 56), (40, 48)], 2, 1400),
    8: ("pluck", make_pluck, 64, 128, [(0, 64), (4, 40), (14, 20), (40, 8), (80, 0)], None, 2000),
    9: ("crash", make_crash, 64, 110, [(0, 64), (10, 44), (60, 18), (140, 0)], None, 1000),
}
INSTRUMENT_COUNT = 14
# The instruments without samples carry the credits, as trackers show them.
EMPTY_INSTRUMENT_NAMES = {10: "zarvo drive", 11: "music by oboe4", 12: "of team zarvo", 13: "made with", 14: "make_module.py"}


def rate_to_tuning(rate):
    """Relative note and finetune that make XM note C-4 play a sample at rate Hz."""
    semitones = 12.0 * math.log2(rate / 8363.0)
    relative = round(semitones)
    finetune = max(-128, min(127, round((semitones - relative) * 128.0)))
    return relative, finetune


# ---------------------------------------------------------------------------------------------
# The score
# ---------------------------------------------------------------------------------------------

NOTE_NAMES = {"C-": 0, "C#": 1, "D-": 2, "D#": 3, "E-": 4, "F-": 5, "F#": 6, "G-": 7, "G#": 8, "A-": 9,
              "A#": 10, "B-": 11}


class ScoreError(Exception):
    pass


def parse_note(text):
    """'A-4' -> XM note number (1 is C-0)."""
    if len(text) != 3 or text[:2] not in NOTE_NAMES or not text[2].isdigit():
        raise ScoreError(f"bad note {text!r}")
    return 1 + NOTE_NAMES[text[:2]] + 12 * int(text[2])


def empty_cell():
    return [0, 0, 0, 0, 0]


def parse_effect(text):
    if not re.fullmatch(r"[0-9A-F][0-9A-F]{2}", text):
        raise ScoreError(f"bad effect {text!r}")
    return int(text[0], 16), int(text[1:], 16)


def parse_token(token, instrument):
    """One row of a note track: '.', '^' (key off), '/EPP' (effect only) or NOTE[:VOL][/EPP]."""
    cell = empty_cell()
    if token == ".":
        return cell
    m = re.fullmatch(r"(\^|[A-G][-#][0-9])?(?::(\d+))?(?:/([0-9A-F]{3}))?", token)
    if not m or token == "":
        raise ScoreError(f"bad token {token!r}")
    note, vol, effect = m.groups()
    if note == "^":
        cell[0] = NOTE_KEY_OFF
    elif note:
        cell[0] = parse_note(note)
        cell[1] = instrument
    if vol is not None:
        if int(vol) > 64:
            raise ScoreError(f"volume above 64 in {token!r}")
        cell[2] = 0x10 + int(vol)
    if effect:
        cell[3], cell[4] = parse_effect(effect)
    return cell


def repeat_to_pattern(cells, what):
    if len(cells) in (16, 32):
        cells = cells * (ROWS // len(cells))
    if len(cells) != ROWS:
        raise ScoreError(f"{what}: {len(cells)} rows, expected 16, 32 or 64")
    return cells


class Song:
    def __init__(self):
        self.title = ""
        self.speed = 6
        self.bpm = 125
        self.restart = 0
        self.orders = []
        self.channels = 0
        self.patterns = {}  # number -> list of rows, each a list of channels' cells


def place(pattern, channel, row, cell, where):
    target = pattern[row][channel]
    if any(target):
        raise ScoreError(f"{where}: row {row} of channel {channel} is written twice")
    pattern[row][channel] = list(cell)


def expand_drums(pattern, channel, mapping, steps, where):
    """D lines: one character per row, each mapped to instrument:volume."""
    table = {}
    for item in mapping.split(","):
        key, _, rest = item.partition("=")
        instr, _, vol = rest.partition(":")
        table[key] = (int(instr), int(vol))
    rows = repeat_to_pattern([c for c in steps if not c.isspace()], where)
    for row, ch in enumerate(rows):
        if ch == ".":
            continue
        if ch not in table:
            raise ScoreError(f"{where}: step {ch!r} is not mapped")
        instr, vol = table[ch]
        place(pattern, channel, row, [parse_note("C-4"), instr, 0x10 + vol, 0, 0], where)


RIFF_STEPS = {"r": 0, "o": 12, "f": 7, "u": 24}


def expand_riff(pattern, channel, instrument, volume, bar_roots, steps, where):
    """R lines: a 16-step rhythm over the bars' roots ('r' root, 'o' octave, 'f' fifth, 'u' two octaves,
    '-' the bar's effect only, '^' key off, 's' root cut short); a root may carry :EPP for its bar."""
    steps = [c for c in steps if not c.isspace()]
    if len(steps) != BAR:
        raise ScoreError(f"{where}: a riff has 16 steps")
    if len(bar_roots) != ROWS // BAR:
        raise ScoreError(f"{where}: a riff names one root per bar")
    for bar, root_text in enumerate(bar_roots):
        root_name, _, effect_text = root_text.partition(":")
        root = parse_note(root_name)
        effect = parse_effect(effect_text) if effect_text else (0, 0)
        for i, ch in enumerate(steps):
            row = bar * BAR + i
            if ch == ".":
                continue
            if ch == "^":
                place(pattern, channel, row, [NOTE_KEY_OFF, 0, 0, 0, 0], where)
            elif ch == "-":
                if effect != (0, 0):
                    place(pattern, channel, row, [0, 0, 0, effect[0], effect[1]], where)
            elif ch == "s":
                place(pattern, channel, row, [root, instrument, 0x10 + volume, 0xE, 0xC5], where)
            elif ch in RIFF_STEPS:
                place(pattern, channel, row, [root + RIFF_STEPS[ch], instrument, 0x10 + volume, *effect], where)
            else:
                raise ScoreError(f"{where}: bad riff step {ch!r}")


def expand_chords(pattern, channels, instrument, volume, pans, chords, where):
    """C lines: one chord per bar, voiced on two banks of channels that take turns, so each chord's
    release overlaps the next chord's swell; '=' holds the previous chord."""
    voices = len(pans)
    if len(channels) != 2 * voices:
        raise ScoreError(f"{where}: a chord line needs two banks of {voices} channels")
    if len(chords) != ROWS // BAR:
        raise ScoreError(f"{where}: a chord line names one chord per bar")
    # The previous pattern's last chord rings on the second bank; the first chord releases it.
    previous = 1
    for bar, chord in enumerate(chords):
        row = bar * BAR
        if chord == "=":
            continue
        notes = [parse_note(n) for n in chord.split("+")]
        if len(notes) != voices:
            raise ScoreError(f"{where}: chord {chord!r} needs {voices} notes")
        for ch in channels[previous * voices:(previous + 1) * voices]:
            place(pattern, ch, row, [NOTE_KEY_OFF, 0, 0, 0, 0], where)
        bank = 1 - previous
        for k, ch in enumerate(channels[bank * voices:(bank + 1) * voices]):
            place(pattern, ch, row, [notes[k], instrument, 0x10 + volume, 0x8, pans[k]], where)
        previous = bank


def expand_echo(pattern, destination, source, delay, volume, pan, transpose, where):
    """E lines: a quieter copy of a channel, some rows later and panned aside (the overflow is dropped);
    its notes trade their effect for the pan, except a note delay."""
    for row in range(ROWS - 1, -1, -1):
        cell = pattern[row][source]
        target = row + delay
        if target >= ROWS or not any(cell):
            continue
        copy = list(cell)
        if copy[0] and copy[0] != NOTE_KEY_OFF:
            copy[0] += transpose
            copy[2] = 0x10 + volume
            if not (copy[3] == 0xE and copy[4] >> 4 == 0xD):
                copy[3], copy[4] = 0x8, pan
        elif copy[2]:
            copy[2] = 0x10 + min(volume, copy[2] - 0x10)
        place(pattern, destination, target, copy, where)


def parse_score(text):
    song = Song()
    pattern = None
    pattern_number = None
    note_tracks = {}

    def finish_pattern():
        for (channel, instrument), tokens in note_tracks.items():
            where = f"pattern {pattern_number} channel {channel}"
            cells = repeat_to_pattern([parse_token(t, instrument) for t in tokens], where)
            for row, cell in enumerate(cells):
                if any(cell):
                    place(pattern, channel, row, cell, where)
        note_tracks.clear()

    deferred = []
    for line_number, raw in enumerate(text.splitlines(), 1):
        line = re.sub(r"(^|\s)#.*$", "", raw).strip()
        if not line:
            continue
        where = f"line {line_number}"
        words = line.split()
        try:
            key = words[0]
            if key == "title":
                song.title = line[len("title"):].strip()
            elif key == "speed":
                song.speed = int(words[1])
            elif key == "bpm":
                song.bpm = int(words[1])
            elif key == "restart":
                song.restart = int(words[1])
            elif key == "channels":
                song.channels = int(words[1])
            elif key == "order":
                song.orders = [int(w) for w in words[1:]]
            elif key == "pattern":
                if pattern is not None:
                    finish_pattern()
                    for job in deferred:
                        job()
                    deferred.clear()
                pattern_number = int(words[1])
                if pattern_number in song.patterns:
                    raise ScoreError(f"pattern {pattern_number} given twice")
                pattern = [[empty_cell() for _ in range(song.channels)] for _ in range(ROWS)]
                song.patterns[pattern_number] = pattern
            elif pattern is None:
                raise ScoreError(f"{key!r} outside a pattern")
            elif key == "N":  # N channel instrument : tokens (lines accumulate)
                head, _, body = line.partition(" : ")
                _, channel, instrument = head.split()
                note_tracks.setdefault((int(channel), int(instrument)), []).extend(body.replace("|", " ").split())
            elif key == "D":  # D channel map : steps
                head, _, body = line.partition(" : ")
                _, channel, mapping = head.split()
                expand_drums(pattern, int(channel), mapping, body.replace("|", ""), where)
            elif key == "R":  # R channel instrument volume root root root root : steps
                head, _, body = line.partition(" : ")
                parts = head.split()
                if len(parts) != 8:
                    raise ScoreError("a riff names four roots")
                expand_riff(pattern, int(parts[1]), int(parts[2]), int(parts[3]), parts[4:8], body, where)
            elif key == "C":  # C channels instrument volume pans : chord | chord | chord | chord
                head, _, body = line.partition(" : ")
                parts = head.split()
                channels = [int(c) for c in parts[1].split(",")]
                pans = [int(p) for p in parts[4].split(",")]
                chords = [c.strip() for c in body.split("|")]
                expand_chords(pattern, channels, int(parts[2]), int(parts[3]), pans, chords, where)
            elif key == "E":  # E destination source delay volume pan transpose (after the pattern's tracks)
                args = [int(w) for w in words[1:7]]
                p, w = pattern, where
                deferred.append(lambda p=p, w=w, a=args: expand_echo(p, *a, w))
            else:
                raise ScoreError(f"unknown line {key!r}")
        except (ScoreError, ValueError, IndexError) as error:
            message = str(error)
            raise ScoreError(message if message.startswith(where + ":") else f"{where}: {message}") from None
    if pattern is not None:
        finish_pattern()
        for job in deferred:
            job()
    return song


# ---------------------------------------------------------------------------------------------
# XM writing
# ---------------------------------------------------------------------------------------------


def fixed_text(text, size):
    data = text.encode("ascii")[:size]
    return data + b"\0" * (size - len(data))


def pack_pattern(rows):
    out = bytearray()
    for row in rows:
        for note, instrument, volume, effect, param in row:
            fields = [note, instrument, volume, effect, param]
            mask = sum(1 << i for i, v in enumerate(fields) if v)
            if mask == 0x1F:
                out += bytes(fields)
            else:
                out.append(0x80 | mask)
                out += bytes(v for v in fields if v)
    return bytes(out)


def delta_code(frames):
    out, previous = bytearray(), 0
    for v in frames:
        out.append((v - previous) & 0xFF)
        previous = v
    return bytes(out)


def instrument_block(number):
    if number not in INSTRUMENTS:
        name = EMPTY_INSTRUMENT_NAMES.get(number, "")
        return struct.pack("<I", 29) + fixed_text(name, 22) + b"\0" + struct.pack("<H", 0)
    name, recipe, volume, pan, envelope, sustain, fadeout = INSTRUMENTS[number]
    rng = random.Random(0x5A2 + number)
    frames, rate, loop = recipe(rng)
    relative, finetune = rate_to_tuning(rate)
    points = envelope or []
    env_bytes = b"".join(struct.pack("<HH", x, y) for x, y in points) + b"\0" * (48 - 4 * len(points))
    env_type = 0
    if points:
        env_type = 1 | (2 if sustain is not None else 0)
    head = struct.pack("<I", 263) + fixed_text(name, 22) + b"\0" + struct.pack("<H", 1) + struct.pack("<I", 40)
    head += bytes(96) + env_bytes + bytes(48)
    head += bytes([len(points), 0, sustain or 0, 0, 0, 0, 0, 0, env_type, 0, 0, 0, 0, 0])
    head += struct.pack("<H", fadeout) + bytes(22)
    loop_start, loop_length = loop if loop else (0, 0)
    sample_type = 1 if loop else 0
    head += struct.pack("<IIIBbBBbB", len(frames), loop_start, loop_length, volume, finetune, sample_type, pan,
                        relative, 0)
    head += fixed_text(name, 22)
    return head + delta_code(frames)


def build_module(song):
    if not 1 <= song.channels <= 32:
        raise ScoreError("the score needs 'channels' between 1 and 32")
    if not song.patterns or sorted(song.patterns) != list(range(len(song.patterns))):
        raise ScoreError("patterns must be numbered 0 upwards without gaps")
    if not 1 <= len(song.orders) <= 256 or any(o not in song.patterns for o in song.orders):
        raise ScoreError("the order list must name between 1 and 256 of the score's patterns")
    if not 0 <= song.restart < len(song.orders):
        raise ScoreError("the restart position must lie inside the order list")
    header = bytearray(b"Extended Module: ")
    header += fixed_text(song.title, 20) + b"\x1a" + fixed_text("make_module.py", 20)
    header += struct.pack("<H", 0x0104)
    header += struct.pack("<IHHHHHHHH", 276, len(song.orders), song.restart, song.channels, len(song.patterns),
                          INSTRUMENT_COUNT, 1, song.speed, song.bpm)
    header += bytes(song.orders) + bytes(256 - len(song.orders))
    out = bytearray(header)
    for number in range(len(song.patterns)):
        packed = pack_pattern(song.patterns[number])
        out += struct.pack("<IBHH", 9, 0, ROWS, len(packed)) + packed
    for number in range(1, INSTRUMENT_COUNT + 1):
        out += instrument_block(number)
    return bytes(out)


def describe(song):
    """A one-line-per-channel summary of pattern usage, for the person tuning the score."""
    lines = []
    for number, rows in sorted(song.patterns.items()):
        used = sorted({c for row in rows for c, cell in enumerate(row) if any(cell)})
        lines.append(f"pattern {number}: channels {used}")
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the intro's XM module from its text score.")
    parser.add_argument("--score", type=Path, default=DEFAULT_SCORE, help="score file (default: %(default)s)")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT, help="module to write (default: %(default)s)")
    parser.add_argument("--verbose", action="store_true", help="print which channels each pattern uses")
    args = parser.parse_args(argv)
    try:
        song = parse_score(args.score.read_text())
        data = build_module(song)
    except ScoreError as error:
        print(f"make_module: {args.score}: {error}", file=sys.stderr)
        return 1
    if len(data) > MAX_BYTES:
        print(f"make_module: the module is {len(data)} bytes, more than {MAX_BYTES}", file=sys.stderr)
        return 1
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_bytes(data)
    if args.verbose:
        print(describe(song))
    print(f"make_module: wrote {args.output} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
