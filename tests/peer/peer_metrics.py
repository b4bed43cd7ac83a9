# peer_metrics.py -- how alike two renders of one song sound: loudness envelope correlation, log-spectral
# similarity and length, on 16-bit stereo WAV files.
import math
import struct

import numpy as np

RATE = 44100
ENVELOPE_WINDOW = 2205          # 50 ms of frames: one RMS value of the loudness envelope
MAX_SHIFT_MS = 200              # the envelopes are aligned within +-200 ms, tried in steps of 1 ms
FFT_SIZE = 2048                 # spectral frames, Hann windowed, not overlapping
BAND_LOW_HZ = 40.0
BAND_HIGH_HZ = 16000.0
DB_FLOOR = -80.0                # spectra are taken as dB above -80 dBFS; quieter bins count as 0
SILENT_FRAME_DB = -60.0         # a spectral frame quieter than this (RMS, dBFS) counts as silent
LAG_SEARCH_FRAMES = 1 << 19     # the null test finds its lag on this much of the reference (11.9 s)


class WavError(Exception):
    pass


def read_wav(path, max_frames=None):
    """Reads a 16-bit PCM WAV file: (float64 samples in full-scale units, one row per frame and one column
    per channel, at most max_frames rows; total frames in the file; rate). Walks the chunks, so headers
    with extra chunks are read too."""
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) < 12 or head[0:4] != b"RIFF" or head[8:12] != b"WAVE":
            raise WavError(f"{path}: not a RIFF WAVE file")
        channels = rate = bits = None
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                raise WavError(f"{path}: no data chunk")
            tag, size = chunk[0:4], struct.unpack("<I", chunk[4:8])[0]
            if tag == b"fmt ":
                fmt = f.read(size)
                if len(fmt) < 16:
                    raise WavError(f"{path}: short fmt chunk")
                kind, channels, rate = struct.unpack("<HHI", fmt[0:8])
                bits = struct.unpack("<H", fmt[14:16])[0]
                if kind != 1 or bits != 16 or channels not in (1, 2):
                    raise WavError(f"{path}: not 16-bit PCM mono or stereo (format {kind}, {bits} bits, "
                                   f"{channels} channels)")
                if size & 1:
                    f.read(1)
            elif tag == b"data":
                if channels is None:
                    raise WavError(f"{path}: data chunk before fmt chunk")
                frame_bytes = 2 * channels
                total_frames = size // frame_bytes
                wanted = total_frames if max_frames is None else min(total_frames, max_frames)
                raw = f.read(wanted * frame_bytes)
                got = len(raw) // frame_bytes
                if got < wanted:
                    # A writer that stopped early leaves a size it never filled: trust what is there.
                    total_frames = got
                samples = np.frombuffer(raw[:got * frame_bytes], dtype="<i2").astype(np.float64)
                samples = samples.reshape(-1, channels) / 32768.0
                return samples, total_frames, rate
            else:
                f.seek(size + (size & 1), 1)


def _frames(x):
    """x as a float64 array of one row per frame (a 1-D signal is one channel)."""
    x = np.asarray(x, dtype=np.float64)
    return x.reshape(len(x), -1)


def _padded_pair(a, b):
    """Both signals at the longer one's length, the shorter padded with silence."""
    a, b = _frames(a), _frames(b)
    n = max(len(a), len(b))
    return np.pad(a, ((0, n - len(a)), (0, 0))), np.pad(b, ((0, n - len(b)), (0, 0)))


def _power(x):
    """Power per frame, averaged over the channels: two channels that cancel in a mono mix still count."""
    return np.mean(x * x, axis=1)


def rms_envelope(x, window=ENVELOPE_WINDOW):
    """RMS over the channels of each whole window of x (a last partial window is dropped; a signal shorter
    than one window gives one value over all of it)."""
    power = _power(_frames(x))
    count = len(power) // window
    if count == 0:
        return np.array([np.sqrt(np.mean(power))]) if len(power) else np.zeros(1)
    return np.sqrt(np.mean(power[:count * window].reshape(count, window), axis=1))


def _correlation(u, v):
    su, sv = np.std(u), np.std(v)
    if su == 0 or sv == 0:
        # A flat envelope has no shape to correlate: alike only when the other is the same flat line.
        return 1.0 if np.allclose(u, v, rtol=1e-6, atol=1e-9) else 0.0
    return float(np.mean((u - u.mean()) * (v - v.mean())) / (su * sv))


def envelope_correlation(a, b, window=ENVELOPE_WINDOW, max_shift_ms=MAX_SHIFT_MS, rate=RATE):
    """Correlation of the loudness envelopes of a and of the reference b at the best shift of a within
    +-max_shift_ms, in whole milliseconds: (correlation, shift in frames; positive when b is late). b's
    windows stay where they are and a's move: a 50 ms grid samples an envelope that changes every tick
    differently at each phase, so which render holds the grid matters, and the reference holds it. The
    shorter signal is padded with silence."""
    a, b = _padded_pair(a, b)
    n = len(a)
    count = max(1, n // window)
    width = min(window, n) if n else 0
    env_b = rms_envelope(b, window)
    # a's envelope at every shift from running sums of its power, a padded with silence on both sides:
    # at shift s its window k covers a[k * window + s ...], so a late b is met at a negative s.
    shifts = np.round(np.arange(-max_shift_ms, max_shift_ms + 1) * rate / 1000.0).astype(np.int64)
    max_shift = int(shifts[-1])
    power = np.concatenate([np.zeros(max_shift), _power(a), np.zeros(max_shift + window)])
    sums = np.concatenate([[0.0], np.cumsum(power)])
    starts = np.arange(count)[None, :] * window + shifts[:, None] + max_shift
    env_a = np.sqrt(np.maximum(sums[starts + width] - sums[starts], 0.0) / max(width, 1))
    best, best_shift = -2.0, 0
    for i, shift in enumerate(shifts):
        c = _correlation(env_a[i], env_b)
        # Ties go to the smallest shift, so identical signals report 0.
        if c > best + 1e-12 or (abs(c - best) <= 1e-12 and abs(shift) < abs(best_shift)):
            best, best_shift = c, int(-shift)
    return best, best_shift


def _moved(x, frames):
    """x moved earlier by frames (later when negative), the same length, silence filling in."""
    out = np.zeros_like(x)
    if frames >= 0:
        out[:len(x) - frames] = x[frames:]
    else:
        out[-frames:] = x[:len(x) + frames]
    return out


def _mono_frames(x, size):
    """The mono mix of x cut into whole frames of size samples, one row each."""
    x = np.mean(_frames(x), axis=1)
    count = len(x) // size
    return x[:count * size].reshape(count, size)


def log_spectra(x, rate=RATE, size=FFT_SIZE):
    """Per-frame log-magnitude spectra of x (its channels mixed to mono): one row per whole frame, the bins
    from 40 Hz to 16 kHz in dB above -80 dBFS (0 where quieter). A full-scale sine peaks at about 80."""
    window = np.hanning(size)
    magnitude = np.abs(np.fft.rfft(_mono_frames(x, size) * window, axis=1)) / (window.sum() / 2)
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    band = (freqs >= BAND_LOW_HZ) & (freqs <= BAND_HIGH_HZ)
    db = 20 * np.log10(np.maximum(magnitude[:, band], 1e-12))
    return np.maximum(db - DB_FLOOR, 0.0)


def frame_levels(x, size=FFT_SIZE):
    """RMS level in dBFS of each whole frame of x's mono mix (-inf for digital silence)."""
    frames = _mono_frames(x, size)
    with np.errstate(divide="ignore"):
        return 10 * np.log10(np.mean(frames * frames, axis=1))


def spectral_similarity(a, b, rate=RATE, size=FFT_SIZE, b_late=0):
    """Mean cosine similarity of the frames' log spectra of a and b (the shorter padded with silence),
    with a moved b_late frames later first (the envelopes' best shift), so that both frame the same
    notes. A frame is compared when it is louder than -60 dBFS in either render and has something above
    the floor in the band in either: frames quiet in both, or loud only below 40 Hz or above 16 kHz (a
    DC offset) in both, have no spectrum to compare and are left out. One with nothing in the band
    against one with something counts 0. Nothing to compare at all: 1."""
    a, b = _padded_pair(a, b)
    a = _moved(a, -b_late)
    loud = (frame_levels(a, size) > SILENT_FRAME_DB) | (frame_levels(b, size) > SILENT_FRAME_DB)
    sa, sb = log_spectra(a, rate, size)[loud], log_spectra(b, rate, size)[loud]
    na, nb = np.linalg.norm(sa, axis=1), np.linalg.norm(sb, axis=1)
    compared = (na > 0) | (nb > 0)
    if not compared.any():
        return 1.0
    norms = (na * nb)[compared]
    cosines = np.sum(sa[compared] * sb[compared], axis=1) / np.where(norms > 0, norms, 1.0)
    return float(np.mean(np.where(norms > 0, cosines, 0.0)))


def compare(a, b, rate=RATE, seconds=60.0):
    """The measures over the first `seconds` of a render a against the reference render b: dict with env,
    shift_ms (how much later b is) and spectral (at that shift)."""
    limit = int(round(seconds * rate))
    a, b = a[:limit], b[:limit]
    env, shift = envelope_correlation(a, b)
    return {"env": env, "shift_ms": 1000.0 * shift / rate,
            "spectral": spectral_similarity(a, b, rate, b_late=shift)}


def best_lag(a, b, max_shift, start=0, length=LAG_SEARCH_FRAMES):
    """The lag s (|s| <= max_shift frames) at which a[i + s] matches the reference b[i] best: the
    largest cross-correlation (in size) of the two mono mixes over b[start:start + length] (a padded
    with silence); the smallest |s| among equal ones."""
    ma, mb = np.mean(_frames(a), axis=1), np.mean(_frames(b), axis=1)
    end = min(len(mb), start + length)
    seg_b = mb[start:end]
    lo, hi = start - max_shift, end + max_shift
    seg_a = np.zeros(hi - lo)
    take_lo, take_hi = max(lo, 0), min(hi, len(ma))
    if take_hi > take_lo:
        seg_a[take_lo - lo:take_hi - lo] = ma[take_lo:take_hi]
    size = 1 << int(math.ceil(math.log2(len(seg_a) + 1)))
    corr = np.fft.irfft(np.fft.rfft(seg_a, size) * np.conj(np.fft.rfft(seg_b, size)), size)[:2 * max_shift + 1]
    strength = np.abs(corr)  # an inverted render lines up as well
    best = float(np.max(strength))
    lags = np.arange(-max_shift, max_shift + 1)
    close = strength >= best - 1e-9 * max(best, 1e-30)
    return int(lags[close][np.argmin(np.abs(lags[close]))])


def residual_db(a, b, max_shift_ms=MAX_SHIFT_MS, rate=RATE):
    """Null test of a render a against the reference b (the shorter padded with silence): b's power
    left after subtracting a at its best lag within +-max_shift_ms and its least-squares gain, in dB
    of b's power (-inf: the same up to gain and lag; 0: nothing in common). The lag is found on the
    reference's first 11.9 s from where it first sounds. A silent reference: -inf when a is silent
    too, else 0."""
    a, b = _padded_pair(a, b)
    power_b, power_a = float(np.sum(b * b)), float(np.sum(a * a))
    if power_b == 0.0:
        return -math.inf if power_a == 0.0 else 0.0
    if power_a == 0.0:
        return 0.0
    sounding = np.nonzero(np.any(b != 0.0, axis=1))[0]
    start = int(sounding[0]) if len(sounding) else 0
    start = max(0, min(start, len(b) - LAG_SEARCH_FRAMES))
    lag = best_lag(a, b, int(round(max_shift_ms * rate / 1000.0)), start)
    moved = _moved(a, lag)
    scale = float(np.sum(moved * moved))
    gain = float(np.sum(moved * b)) / scale if scale > 0 else 0.0
    rest = b - gain * moved
    left = float(np.sum(rest * rest))
    return 10.0 * math.log10(left / power_b) if left > 0 else -math.inf
