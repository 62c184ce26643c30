#!/usr/bin/env python3
"""Checks headless exports of a held note: each WAV must exist, carry sound,
and hold no sample at 16-bit full negative scale, which is what Ardour's
export makes of a float at or below -1.0, of an infinity and of a NaN."""
import array
import sys
import wave
from pathlib import Path


def glitches(path):
    with wave.open(str(path)) as w:
        if w.getsampwidth() != 2:
            raise SystemExit(f"{path}: expected 16-bit samples")
        channels = w.getnchannels()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    found = [(i // channels, i % channels) for i, s in enumerate(samples) if s == -32768]
    # +1.5 and the like give 32767, which a loud but clean sound can reach too:
    # reported, not failed.
    top = sum(1 for s in samples if s == 32767)
    if top:
        print(f"{path.name}: {top} samples at +32767")
    peak = max((abs(s) for s in samples), default=0)
    return found, peak, len(samples) // channels


def main():
    folder, runs = Path(sys.argv[1]), int(sys.argv[2])
    files = sorted(folder.rglob("*.wav"))
    bad = 0
    for f in files:
        try:
            found, peak, frames = glitches(f)
        except (wave.Error, EOFError) as e:
            bad += 1
            print(f"{f.name}: unreadable ({e})")
            continue
        if found:
            bad += 1
            frames_at = ", ".join(f"{frame}/{'LR'[ch] if ch < 2 else ch}" for frame, ch in found[:8])
            print(f"{f.name}: {len(found)} samples at -32768 ({frames_at}{', ...' if len(found) > 8 else ''})")
        elif peak < 64:
            bad += 1
            print(f"{f.name}: silent (peak {peak})")
    clean = len(files) - bad
    if len(files) != runs:
        print(f"expected {runs} exports, found {len(files)}")
    print(f"exports: {clean} passed, {bad} failed")
    return 0 if bad == 0 and len(files) == runs else 1


if __name__ == "__main__":
    sys.exit(main())
