# peer_metrics_test.py -- proves the peer comparison's measures and target counting on made-up signals.
import os
import stat
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import numpy as np
    import peer_metrics as m
except ImportError:
    print("peer metric tests SKIPPED: no numpy (scripts/setup.sh installs python3-numpy)")
    sys.exit(77)

import peer_compare

RATE = m.RATE


def tone(freq, seconds, amplitude=0.5):
    t = np.arange(int(round(seconds * RATE))) / RATE
    return amplitude * np.sin(2 * np.pi * freq * t)


def bursts(seconds, seed=7):
    """A 440 Hz tone switched on and off at uneven 60-300 ms steps, silent in its first and last 0.4 s (so
    a shift within 200 ms loses nothing): an envelope with a shape."""
    rng = np.random.default_rng(seed)
    gate = np.zeros(int(seconds * RATE))
    at, on = int(0.4 * RATE), True
    while at < len(gate) - int(0.7 * RATE):
        step = int(rng.integers(60, 300) * RATE / 1000)
        if on:
            gate[at:at + step] = rng.uniform(0.3, 1.0)
        at, on = at + step, not on
    return tone(440, seconds) * gate


def delayed(x, frames):
    """x moved later by frames (earlier when negative), the same length, silence filling in."""
    if frames >= 0:
        return np.concatenate([np.zeros(frames), x[:len(x) - frames]])
    return np.concatenate([x[-frames:], np.zeros(-frames)])


def stereo(left, right):
    return np.stack([left, right], axis=1)


def wav_bytes(frames, channels=2, bits=16, kind=1, extra_chunk=b"", data_size=None):
    data = np.asarray(frames, dtype="<i2").tobytes()
    fmt = struct.pack("<HHIIHH", kind, channels, RATE, RATE * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra_chunk
    body += b"data" + struct.pack("<I", len(data) if data_size is None else data_size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


class WavReading(unittest.TestCase):
    def read(self, content, max_frames=None):
        with tempfile.NamedTemporaryFile(suffix=".wav", delete=False) as f:
            f.write(content)
        try:
            return m.read_wav(f.name, max_frames)
        finally:
            os.unlink(f.name)

    def test_walks_extra_chunks_and_scales_to_full_scale(self):
        info = b"LIST" + struct.pack("<I", 5) + b"INFOx" + b"\0"  # odd size: padded to even
        samples, total, rate = self.read(wav_bytes([[16384, -32768], [0, 32767], [-16384, 1]],
                                                   extra_chunk=info))
        self.assertEqual((total, rate), (3, RATE))
        np.testing.assert_allclose(samples, [[0.5, -1.0], [0.0, 32767 / 32768], [-0.5, 1 / 32768]])

    def test_reads_only_the_frames_asked_for_but_reports_the_whole_length(self):
        samples, total, _ = self.read(wav_bytes([[i, -i] for i in range(100)]), max_frames=10)
        self.assertEqual((len(samples), total), (10, 100))
        self.assertEqual(samples[9, 0], 9 / 32768)

    def test_a_data_size_past_the_end_counts_what_is_there(self):
        _, total, _ = self.read(wav_bytes([[1, 1]] * 5, data_size=4000))
        self.assertEqual(total, 5)

    def test_refuses_what_it_cannot_read(self):
        for name, content in [("not RIFF", b"RIFX" + bytes(40)),
                              ("8-bit", wav_bytes([[1, 1]], bits=8)),
                              ("float", wav_bytes([[1, 1]], kind=3)),
                              ("no data", wav_bytes([[1, 1]])[:36])]:
            with self.subTest(name):
                with self.assertRaises(m.WavError):
                    self.read(content)


class Envelope(unittest.TestCase):
    def test_rms_of_each_50_ms_window(self):
        square = np.where(np.arange(RATE) % 100 < 50, 0.5, -0.5)
        env = m.rms_envelope(square)
        self.assertEqual(len(env), 20)
        np.testing.assert_allclose(env, 0.5)

    def test_channels_that_cancel_in_a_mono_mix_still_count(self):
        x = tone(440, 1.0)
        np.testing.assert_allclose(m.rms_envelope(stereo(x, -x)), m.rms_envelope(x), rtol=1e-12)

    def test_shorter_than_a_window_is_one_value(self):
        np.testing.assert_allclose(m.rms_envelope(np.full(100, 0.25)), [0.25])

    def test_correlation_and_best_shift(self):
        a = bursts(10.0)
        cases = [
            # name, b, lowest correlation, highest correlation, expected shift in ms (None: any)
            ("identical", a, 0.9999, 1.0001, 0.0),
            ("half as loud", 0.5 * a, 0.9999, 1.0001, 0.0),
            ("120 ms late", delayed(a, int(0.120 * RATE)), 0.995, 1.0001, 120.0),
            ("80 ms early", delayed(a, -int(0.080 * RATE)), 0.995, 1.0001, -80.0),
            ("500 ms late: out of reach", delayed(a, int(0.500 * RATE)), -1.0, 0.5, None),
            ("another rhythm", bursts(10.0, seed=99), -1.0, 0.5, None),
            ("silence", np.zeros_like(a), 0.0, 0.0, None),
        ]
        for name, b, low, high, shift_ms in cases:
            with self.subTest(name):
                corr, shift = m.envelope_correlation(a, b)
                self.assertGreaterEqual(corr, low)
                self.assertLessEqual(corr, high)
                if shift_ms is not None:
                    self.assertAlmostEqual(1000.0 * shift / RATE, shift_ms, delta=1.0)

    def test_the_reference_holds_the_window_grid(self):
        # Envelopes that change faster than 50 ms windows are sampled differently at each phase of the
        # grid: the second render (the reference) keeps its windows and the first one's move.
        a = bursts(10.0) * (1.0 + 0.8 * np.sin(2 * np.pi * 13.0 * np.arange(10 * RATE) / RATE))
        b = delayed(bursts(10.0), int(0.037 * RATE))
        corr, shift = m.envelope_correlation(a, b)
        self.assertAlmostEqual(1000.0 * shift / RATE, 37.0, delta=3.0)
        moved_a = delayed(a, shift)
        self.assertAlmostEqual(corr, np.corrcoef(m.rms_envelope(moved_a), m.rms_envelope(b))[0, 1], places=9)
        # The other render holding the grid gives another figure for this pair.
        other, _ = m.envelope_correlation(b, a)
        self.assertGreater(abs(corr - other), 1e-3)

    def test_silence_matches_silence(self):
        self.assertEqual(m.envelope_correlation(np.zeros(RATE), np.zeros(RATE // 2)), (1.0, 0))

    def test_the_shorter_render_is_padded_with_silence(self):
        a = bursts(10.0)
        short = a[:5 * RATE]
        corr, _ = m.envelope_correlation(a, short)
        padded, _ = m.envelope_correlation(a, np.concatenate([short, np.zeros(5 * RATE)]))
        self.assertAlmostEqual(corr, padded, places=12)
        self.assertLess(corr, 0.9)


class Spectrum(unittest.TestCase):
    def test_full_scale_sine_is_0_dbfs(self):
        freq = 40 * RATE / m.FFT_SIZE  # on a bin
        for amplitude, top in [(1.0, 80.0), (0.1, 60.0), (1e-5, 0.0)]:
            with self.subTest(amplitude=amplitude):
                spectra = m.log_spectra(tone(freq, 0.5, amplitude))
                self.assertEqual(spectra.shape[0], int(0.5 * RATE) // m.FFT_SIZE)
                np.testing.assert_allclose(spectra.max(axis=1), top, atol=0.01)

    def test_similarity(self):
        a = tone(440, 2.0)
        noise = np.random.default_rng(3).standard_normal(len(a))
        freqs = np.fft.rfftfreq(len(a), 1.0 / RATE)

        def band_noise(low, high, rms):
            x = np.fft.irfft(np.fft.rfft(noise) * ((freqs > low) & (freqs < high)), len(a))
            return rms * x / np.std(x)

        cases = [
            # name, b, lowest, highest
            ("identical", a, 0.9999, 1.0001),
            ("the other channel alone is the same mono mix", stereo(a, a), 0.9999, 1.0001),
            ("a near pitch", tone(450, 2.0), 0.9, 0.99),
            ("an octave up", tone(880, 2.0), 0.0, 0.1),
            ("noise above 16 kHz is outside the band", a + band_noise(17500, 22050, 0.05), 0.9999, 1.0001),
            ("the same noise at 7-9 kHz", a + band_noise(7000, 9000, 0.05), 0.0, 0.6),
            ("noise under the -80 dBFS floor", a + 1e-5 * noise, 0.9999, 1.0001),
            ("noise at -40 dBFS", a + 1e-2 * noise, 0.0, 0.6),
            ("silence", np.zeros_like(a), 0.0, 0.0),
            ("half as long: the rest counts 0", a[:len(a) // 2], 0.45, 0.55),
        ]
        for name, b, low, high in cases:
            with self.subTest(name):
                # A mono signal is compared as itself; a stereo one through its mix.
                sim = m.spectral_similarity(stereo(a, a) if b.ndim == 2 else a, b)
                self.assertGreaterEqual(sim, low)
                self.assertLessEqual(sim, high)

    def test_frames_quieter_than_60_dbfs_in_both_are_left_out(self):
        def then(second):
            return np.concatenate([tone(440, 1.0), second])
        cases = [
            # name, a, b, lowest, highest
            ("digital silence after", then(np.zeros(RATE)), then(np.zeros(RATE)), 0.9999, 1.0001),
            ("different tones at -70 dBFS after", then(tone(880, 1.0, 4e-4)), then(tone(3000, 1.0, 4e-4)),
             0.9999, 1.0001),
            ("different tones at -50 dBFS after", then(tone(880, 1.0, 4e-3)), then(tone(3000, 1.0, 4e-3)),
             0.45, 0.6),
            ("-50 dBFS after in one only", then(tone(880, 1.0, 4e-3)), then(np.zeros(RATE)), 0.45, 0.55),
            # Loud in one only: compared, as spectra; the envelope measures the level.
            ("the same tone after at -50 and -65 dBFS", then(tone(880, 1.0, 4e-3)), then(tone(880, 1.0, 8e-4)),
             0.98, 1.0),
            # A DC offset is loud but has nothing in the band: those frames are left out.
            ("DC offsets in both", np.full(RATE, 0.01), np.full(RATE, -0.02), 1.0, 1.0),
            ("DC offsets in both after", then(np.full(RATE, 0.01)), then(np.full(RATE, -0.02)), 0.9999, 1.0001),
            ("a DC offset against a tone", np.full(RATE, 0.01), tone(440, 1.0), 0.0, 0.0),
            ("all silent", np.zeros(RATE), np.zeros(RATE), 1.0, 1.0),
        ]
        for name, a, b, low, high in cases:
            with self.subTest(name):
                sim = m.spectral_similarity(a, b)
                self.assertGreaterEqual(sim, low)
                self.assertLessEqual(sim, high)


    def test_frames_with_nothing_in_the_band_do_not_count(self):
        # A near pitch and then a DC offset in both: the similarity of the pitches alone (whole frames
        # of each, so that no frame holds both).
        seconds = 20 * m.FFT_SIZE / RATE
        near = m.spectral_similarity(tone(440, seconds), tone(450, seconds))
        self.assertLess(near, 0.99)
        dc = np.full(20 * m.FFT_SIZE, 0.01)
        self.assertAlmostEqual(m.spectral_similarity(np.concatenate([tone(440, seconds), dc]),
                                                     np.concatenate([tone(450, seconds), dc])), near, places=9)

    def test_spectra_are_compared_where_the_envelopes_align(self):
        a = bursts(10.0)
        late = delayed(a, int(0.120 * RATE))
        self.assertLess(m.spectral_similarity(a, late), 0.9)
        self.assertAlmostEqual(m.spectral_similarity(a, late, b_late=int(0.120 * RATE)), 1.0, places=6)
        # and the other way: a moved later is met by a negative shift
        self.assertAlmostEqual(m.spectral_similarity(late, a, b_late=-int(0.120 * RATE)), 1.0, places=6)


class Compare(unittest.TestCase):
    def test_only_the_first_60_seconds_count(self):
        a = bursts(61.0)
        b = a.copy()
        b[60 * RATE:] = tone(3000, 1.0)[:len(b) - 60 * RATE]
        result = m.compare(a, b)
        self.assertAlmostEqual(result["env"], 1.0, places=9)
        self.assertAlmostEqual(result["spectral"], 1.0, places=9)
        self.assertEqual(result["shift_ms"], 0.0)
        self.assertLess(m.compare(a, b, seconds=61.0)["spectral"], 0.999)


def row(folder, env, spectral, len_ours=10.0, len_peer=10.0, error=None):
    return {"set": folder, "name": "m", "env": env, "spectral": spectral, "len_ours": len_ours, "len_peer": len_peer,
            "error": error}


class Targets(unittest.TestCase):
    def passed(self, rows):
        return [ok for _, ok in peer_compare.target_results(rows)]

    def test_real_song_shares_are_counted_at_their_thresholds(self):
        # 19 of 20 at env 0.95 (95%) pass; 18 of 20 do not.
        good = [row("real", 0.95, 0.975)] * 19
        self.assertEqual(self.passed(good + [row("real2", 0.9, 0.975)]), [True, True, True])
        self.assertEqual(self.passed(good[:18] + [row("real2", 0.9, 0.975)] * 2)[0], False)
        # Median spectral similarity just under 0.975 fails.
        self.assertEqual(self.passed([row("real", 1.0, 0.974)] * 3 + [row("real", 1.0, 1.0)] * 2)[1], False)
        # Lengths: 1 s apart is within, 1.01 s is not; 9 of 10 within pass, 8 do not.
        within = [row("real", 1.0, 1.0, 10.0, 11.0)] * 9
        self.assertTrue(self.passed(within + [row("real", 1.0, 1.0, 10.0, 11.01)])[2])
        self.assertFalse(self.passed(within[:8] + [row("real", 1.0, 1.0, 12.0, 10.0)] * 2)[2])

    def test_ft2_module_count_and_median(self):
        rows = [row("ft2", 0.95, 0.95)] * 100 + [row("ft2", 0.1, 0.1)] * 22
        self.assertEqual(self.passed(rows), [True, True])
        self.assertEqual(self.passed(rows[1:]), [False, True])

    def test_a_module_that_could_not_be_compared_counts_as_a_miss(self):
        failed = row("ft2", None, None, None, None, "xm2wav exit 1")
        self.assertEqual(self.passed([row("ft2", 1.0, 1.0)] * 99 + [failed] * 23), [False, True])
        self.assertEqual(self.passed([row("ft2", 1.0, 1.0)] * 100 + [failed] * 101), [True, False])
        failed["set"] = "real"
        self.assertEqual(self.passed([row("real", 1.0, 1.0)] * 19 + [failed]), [True, True, True])
        self.assertEqual(self.passed([row("real", 1.0, 1.0)] * 17 + [failed] * 3), [False, True, False])


class NullTest(unittest.TestCase):
    def test_residual_at_the_best_gain_and_lag(self):
        a = stereo(bursts(3.0), bursts(3.0, seed=9))
        noise = np.random.default_rng(5).standard_normal(a.shape)
        cases = [
            # name, render, lowest, highest (dB)
            ("identical", a, -np.inf, -200.0),
            ("a quarter as loud", 0.25 * a, -np.inf, -200.0),
            ("10 ms late", np.stack([delayed(a[:, 0], 441), delayed(a[:, 1], 441)], axis=1), -np.inf, -200.0),
            ("noise 40 dB down", a + 0.01 * np.std(a) * noise, -41.0, -39.0),
            ("inverted", -a, -np.inf, -200.0),
            ("the channels swapped", a[:, ::-1], -3.0, 0.0),
            ("silence", np.zeros_like(a), 0.0, 0.0),
            ("a near pitch", stereo(tone(447, 3.0), tone(447, 3.0)), -1.0, 0.0),
        ]
        for name, render, low, high in cases:
            with self.subTest(name):
                r = m.residual_db(render, a)
                self.assertGreaterEqual(r, low)
                self.assertLessEqual(r, high)

    def test_a_lag_beyond_200_ms_is_not_found(self):
        a = np.random.default_rng(11).standard_normal((3 * RATE, 2))
        late = np.stack([delayed(a[:, 0], 9261), delayed(a[:, 1], 9261)], axis=1)  # 210 ms
        self.assertLess(m.residual_db(np.stack([delayed(a[:, 0], 8379), delayed(a[:, 1], 8379)], axis=1), a),
                        -10.0)  # 190 ms
        self.assertGreater(m.residual_db(late, a), -3.0)

    def test_silent_references(self):
        quiet = np.zeros((RATE, 2))
        self.assertEqual(m.residual_db(quiet, quiet), -np.inf)
        self.assertEqual(m.residual_db(stereo(tone(440, 1.0), tone(440, 1.0)), quiet), 0.0)


def judged_row(folder, resid, env=1.0, peer_resid=-10.0, error=None):
    return {"set": folder, "name": "m", "error": error, "judge_resid": resid, "judge_env": env,
            "judge_peer_resid": peer_resid}


class JudgeTargets(unittest.TestCase):
    def passed(self, rows):
        return [ok for _, ok in peer_compare.judge_target_results(rows)]

    def test_real_songs_median_and_worst(self):
        good = [judged_row("real", -45.0)] * 10
        self.assertEqual(self.passed(good + [judged_row("intro", -25.0)]), [True, True])
        self.assertEqual(self.passed(good + [judged_row("real2", -24.9)]), [True, False])
        self.assertEqual(self.passed([judged_row("real", -39.9)] * 3 + [judged_row("real", -50.0)] * 2),
                         [False, True])
        # The intro's module counts with the real songs.
        self.assertEqual(self.passed([judged_row("intro", -20.0)] + good), [True, False])

    def test_ft2_module_count_and_median(self):
        rows = [judged_row("ft2", -30.0, 0.95)] * 110 + [judged_row("ft2", -10.0, 0.5)] * 12
        self.assertEqual(self.passed(rows), [True, True])
        self.assertEqual(self.passed(rows[1:]), [False, True])
        self.assertEqual(self.passed([judged_row("ft2", -19.9, 1.0)] * 122), [True, False])

    def test_a_module_that_could_not_be_compared_counts_as_a_miss(self):
        failed = judged_row("ft2", None, None, None, "ft2judge exit 134")
        rows = [judged_row("ft2", -30.0, 1.0)] * 110
        self.assertEqual(self.passed(rows[1:] + [failed]), [False, True])
        failed["set"] = "real"
        self.assertEqual(self.passed([judged_row("real", -50.0)] * 5 + [failed]), [True, False])


class PlaybackDetection(unittest.TestCase):
    def test_asks_for_each_formats_mode_only_when_xm2wav_has_playback_modes(self):
        for help_text, modes in [("  --playback ft2|intro  playback mode", True),
                                 ("  --seconds S  render S seconds", False)]:
            with self.subTest(modes=modes), tempfile.TemporaryDirectory() as folder:
                fake = os.path.join(folder, "xm2wav")
                with open(fake, "w") as f:
                    f.write(f"#!/bin/sh\necho '{help_text}'\n")
                os.chmod(fake, stat.S_IRWXU)
                self.assertEqual(peer_compare.has_playback_option(fake), modes)
                xm, mod, s3m = (peer_compare.format_of(folder) for folder in ("real", "pt", "s3m"))
                self.assertEqual(peer_compare.playback_arguments(xm, modes), ["--playback", "ft2"] if modes else [])
                self.assertEqual(peer_compare.playback_arguments(mod, modes), [])
                self.assertEqual(peer_compare.playback_arguments(s3m, modes), [])


class BehaviourAgainstXmp(unittest.TestCase):
    """The behaviour modules of a format beyond XM pass when more reach 0.95 than xmp's renders do."""

    def passed(self, rows):
        return [ok for text, ok in peer_compare.target_results(rows) if text.startswith("pt/")]

    def test_more_than_xmp_is_needed(self):
        def pt(env, xmp_env):
            r = row("pt", env, 1.0)
            r["xmp_env"] = xmp_env
            return r
        self.assertEqual(self.passed([pt(0.99, 0.99), pt(0.99, 0.5), pt(0.5, 0.5)]), [True])
        self.assertEqual(self.passed([pt(0.99, 0.99), pt(0.5, 0.99)]), [False])
        # A module that could not be compared counts as below the threshold for us, not for xmp.
        failed = row("pt", None, None, None, None, "xm2wav exit 1")
        failed["xmp_env"] = 0.99
        self.assertEqual(self.passed([pt(0.99, 0.5), failed]), [False])


if __name__ == "__main__":
    unittest.main()
