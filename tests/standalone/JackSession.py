#!/usr/bin/env python3
"""Plays the Standalone the way a JACK user does, on a dummy JACK server and a
virtual X display of its own: the ports it shows, a note from a MIDI sequencer
recorded from its outputs, Ctrl+Q, and its state and connections on the next
run; the server going away under it, one coming back at another rate, and a
note held across such a loss; then, with no server at all, that it takes the
ALSA road and starts none.

usage: JackSession.py <path of the Murmex2 Standalone>
"""

import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
# The rate of the server that comes back after the first has gone away.
OTHER_RATE = 44100
PERIOD = 256
# The sequencer's loop: one note of 0.1 s every second. A second is not a whole
# number of periods, so notes placed at the start of their period instead of at
# their frame would come 47872 and 48128 frames apart.
LOOP = 48000
NOTE_AT = 100
NOTE_LENGTH = 4800

# JUCE's MemoryBlock::toBase64Encoding: "<size>." and six bits a character,
# least significant first.
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

failures = []


def check(condition, message):
    print(("ok:   " if condition else "FAIL: ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def pitch(samples, rate):
    """The fundamental of the notes, in Hz: the median over the notes of the
    autocorrelation's peak between 200 and 370 Hz, around middle C and clear
    of its octaves."""
    lags = range(int(rate / 370), int(rate / 200) + 2)
    found = []
    for start in onsets(samples):
        window = samples[start + 1000 : start + 4000]
        if len(window) < 3000:
            continue
        scores = [sum(a * b for a, b in zip(window, window[lag:])) / (len(window) - lag) for lag in lags]
        best = max(range(1, len(scores) - 1), key=scores.__getitem__)
        below, at, above = scores[best - 1 : best + 2]
        curvature = below - 2 * at + above
        found.append(rate / (lags[best] + (0.5 * (below - above) / curvature if curvature else 0.0)))
    return sorted(found)[len(found) // 2] if found else 0.0


def juce_base64_decode(text):
    size, _, chars = text.partition(".")
    value = sum(JUCE_BASE64.index(c) << (6 * i) for i, c in enumerate(chars))
    return value.to_bytes(len(chars) * 6 // 8 + 1, "little")[: int(size)]


def juce_base64_encode(data):
    value = int.from_bytes(data, "little")
    return "%d." % len(data) + "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def read_wav(path):
    """The channels of a 32-bit PCM WAV as lists of floats."""
    data = open(path, "rb").read()
    position, channels, samples = 12, 0, b""
    while position + 8 <= len(data):
        chunk, size = data[position : position + 4], struct.unpack("<I", data[position + 4 : position + 8])[0]
        if chunk == b"fmt ":
            channels, bits = struct.unpack("<H", data[position + 10 : position + 12])[0], struct.unpack("<H", data[position + 22 : position + 24])[0]
            assert bits == 32, bits
        elif chunk == b"data":
            samples = data[position + 8 : position + 8 + size]
        position += 8 + size + (size & 1)
    values = struct.unpack("<%di" % (len(samples) // 4), samples)
    return [[v / 2147483648.0 for v in values[c::channels]] for c in range(channels)]


def peak(left, right, empty=0.0):
    """The loudest sample of a recording; `empty` if nothing was recorded."""
    return max(map(abs, left + right), default=empty)


def onsets(samples):
    """Frames where sound starts after at least 1000 frames of digital silence."""
    found, quiet = [], 0
    for frame, value in enumerate(samples):
        if value == 0.0:
            quiet += 1
        else:
            if quiet >= 1000:
                found.append(frame)
            quiet = 0
    return found


class Session:
    def __init__(self, standalone, folder):
        self.standalone = standalone
        self.folder = folder
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home)
        self.settings = os.path.join(self.home, ".config", "Murmex2.settings")
        self.server = "murmex2-test-%d" % os.getpid()
        self.env = dict(os.environ, HOME=self.home, JACK_DEFAULT_SERVER=self.server)
        self.processes = []

    def start(self, command, **kwargs):
        log = open(os.path.join(self.folder, os.path.basename(command[0]) + ".log"), "ab")
        process = subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def start_display(self):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        # Xvfb writes the number and the newline apart; it stops if the pipe
        # is closed in between.
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_server(self, rate):
        self.server_process = self.start(["jackd", "-n", self.server, "--no-realtime", "-d", "dummy", "-r", str(rate), "-p", str(PERIOD)])
        return wait_until(lambda: self.jack("jack_lsp").returncode == 0, 20)

    def jack(self, *command):
        return subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=20)

    def ports(self):
        result = self.jack("jack_lsp", "-c", "-t", "-p")
        return result.stdout if result.returncode == 0 else ""

    def run_standalone(self):
        app = self.start([self.standalone])
        if not wait_until(lambda: "Murmex2:midi_in" in self.ports(), 20):
            return app
        # The window is up once X knows it by name.
        wait_until(lambda: self.window_of(app) is not None, 20)
        return app

    def window_of(self, app):
        result = subprocess.run(["xdotool", "search", "--pid", str(app.pid), "--name", "^Murmex2$"],
                                env=self.env, capture_output=True, text=True)
        ids = result.stdout.split()
        return ids[0] if ids else None

    def title_of(self, app):
        result = subprocess.run(["xdotool", "search", "--pid", str(app.pid), "--name", "^Murmex2", "getwindowname"],
                                env=self.env, capture_output=True, text=True)
        return result.stdout.strip()

    def log(self):
        return open(os.path.join(self.folder, "Murmex2.log"), errors="replace").read()

    def stop_server(self):
        self.server_process.terminate()
        self.server_process.wait(10)

    def quit_with_ctrl_q(self, app):
        window = self.window_of(app)
        if not check(window is not None, "the Standalone shows its window"):
            return False
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+q"], env=self.env, timeout=20)
        try:
            app.wait(15)
        except subprocess.TimeoutExpired:
            pass
        return check(app.poll() == 0, "Ctrl+Q quits the Standalone (exit code %s)" % app.poll())

    def record(self, name, seconds=5):
        path = os.path.join(self.folder, name)
        self.jack("jack_rec", "-f", path, "-d", str(seconds), "-b", "32", "Murmex2:out_1", "Murmex2:out_2")
        return read_wav(path) if os.path.exists(path) else [[], []]

    def saved(self, key):
        text = open(self.settings).read() if os.path.exists(self.settings) else ""
        match = re.search(r'<VALUE name="%s"( val="([^"]*)")?' % key, text)
        return text, match

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()


def saved_parameter(blob, parameter):
    match = re.search(r'<PARAM id="%s" value="([^"]*)"' % re.escape(parameter), blob[8:].decode("utf-8", "replace"))
    return float(match.group(1)) if match else None


def with_parameter(blob, parameter, value):
    """The state blob (JUCE's packed XML: magic, length, text) with one value changed."""
    xml = re.sub(r'(<PARAM id="%s" value=")[^"]*"' % re.escape(parameter), r'\g<1>%s"' % value, blob[8:-1].decode("utf-8"))
    text = xml.encode("utf-8") + b"\0"
    return blob[:4] + struct.pack("<I", len(text)) + text


def play_through_jack(session):
    app = session.run_standalone()
    ports = session.ports()
    check(re.search(r"^Murmex2:midi_in\n(\t.*\n)*\t.*midi", ports, re.M) is not None, "a JACK MIDI input port Murmex2:midi_in")
    check(re.search(r"^Murmex2:midi_in\n(\t.*\n)*\tproperties: input", ports, re.M) is not None, "Murmex2:midi_in takes input")
    for out in ("out_1", "out_2"):
        check(re.search(r"^Murmex2:%s\n(\s.*\n)*\tproperties: output" % out, ports, re.M) is not None, "an audio output Murmex2:%s" % out)
    check(re.search(r"^Murmex2:out_1\n   system:playback_1$", ports, re.M) is not None
          and re.search(r"^Murmex2:out_2\n   system:playback_2$", ports, re.M) is not None,
          "on the first run the outputs go to the playback ports")

    sequencer = session.start(["jack_midiseq", "sequencer", str(LOOP), str(NOTE_AT), "60", str(NOTE_LENGTH)])
    wait_until(lambda: "sequencer:out" in session.ports(), 10)
    session.jack("jack_connect", "sequencer:out", "Murmex2:midi_in")
    time.sleep(1)

    left, right = session.record("first-run.wav")
    first_peak = peak(left, right)
    check(first_peak > 0.05, "a note from the sequencer sounds (peak %.3f)" % first_peak)
    starts = onsets(left)
    spacing = [b - a for a, b in zip(starts, starts[1:])]
    # An xrun on a loaded machine can shift one note; notes held to the start of
    # their period can never be a whole loop apart.
    check(any(abs(s - LOOP) <= 1 for s in spacing),
          "notes sound at their frames: %d frames apart (%s)" % (LOOP, spacing))

    if session.quit_with_ctrl_q(app):
        text, state = session.saved("filterState")
        check(state is not None and state.group(2), "the processor's state is saved")
        check(re.search(r'<PORT name="midi_in">\s*<CONNECTION port="sequencer:out"/>', text) is not None,
              "the JACK connections are saved")
        return sequencer, first_peak, state.group(2) if state else None
    return sequencer, first_peak, None


def come_back(session, first_peak, state):
    # The next run must bring back the state: a volume 12 dB below the first
    # run's (the first factory preset's) is heard.
    first = juce_base64_decode(state)
    lowered = saved_parameter(first, "Volume") - 12.0
    blob = with_parameter(first, "Volume", lowered)
    text = open(session.settings).read().replace(state, juce_base64_encode(blob))
    open(session.settings, "w").write(text)

    app = session.run_standalone()
    ports = session.ports()
    check(re.search(r"^Murmex2:midi_in\n   sequencer:out$", ports, re.M) is not None,
          "the next run reconnects the sequencer by itself")
    left, right = session.record("second-run.wav")
    restored_peak = peak(left, right)
    check(0.002 < restored_peak < 0.5 * first_peak,
          "the restored state plays 12 dB down (peak %.3f after %.3f)" % (restored_peak, first_peak))
    return app, lowered, pitch(left, RATE)


# Connections of the user's own, which neither the saved ones nor the first
# run's would make: the outputs crossed over.
CROSSED = {"Murmex2:out_1": "system:playback_2", "Murmex2:out_2": "system:playback_1"}


def crossed_and_sequenced(ports):
    return (re.search(r"^Murmex2:midi_in\n   sequencer:out$", ports, re.M) is not None
            and all(re.search(r"^%s\n   %s$" % item, ports, re.M) for item in CROSSED.items()))


def outlive_the_server(session, app, sequencer, first_pitch):
    """Stops the server under the playing Standalone and starts one again at
    another rate; returns the sequencer playing on the new server."""
    session.jack("jack_disconnect", "Murmex2:out_1", "system:playback_1")
    session.jack("jack_disconnect", "Murmex2:out_2", "system:playback_2")
    for ours, theirs in CROSSED.items():
        session.jack("jack_connect", ours, theirs)
    # It reads changed connections twice a second.
    time.sleep(1)

    session.stop_server()
    sequencer.terminate()
    check(wait_until(lambda: "the JACK server has gone away; waiting for one to start" in session.log(), 5),
          "the Standalone says on stderr that the server has gone away")
    check(app.poll() is None, "the Standalone outlives the server")
    title = session.title_of(app)
    check("JACK has gone away" in title and "waiting" in title, "its window's title says so too (%r)" % title)

    # It looks for a server twice a second. Held still while the server and
    # the sequencer come up, it finds the sequencer's port there.
    os.kill(app.pid, signal.SIGSTOP)
    try:
        if not check(session.start_server(OTHER_RATE), "a server starts again at %d Hz" % OTHER_RATE):
            return sequencer
        sequencer = session.start(["jack_midiseq", "sequencer", str(LOOP), str(NOTE_AT), "60", str(NOTE_LENGTH)])
        wait_until(lambda: "sequencer:out" in session.ports(), 10)
    finally:
        os.kill(app.pid, signal.SIGCONT)

    check(wait_until(lambda: crossed_and_sequenced(session.ports()), 5),
          "the Standalone joins the new server with its ports and their connections from before")
    check("playing through JACK again as Murmex2" in session.log(), "it says on stderr that it plays again")
    check(wait_until(lambda: session.title_of(app) == "Murmex2", 2), "its title is its name again")

    left, _ = session.record("other-rate.wav", 3)
    heard = pitch(left, OTHER_RATE)
    # Prepared for the old rate it would play 8.1 % flat; a quarter tone is 2.9 %.
    check(first_pitch > 0 and abs(heard / first_pitch - 1) < 0.029,
          "the note keeps its pitch at %d Hz (%.1f Hz, %.1f Hz at %d Hz)" % (OTHER_RATE, heard, first_pitch, RATE))
    return sequencer


def release_held_notes(session, sequencer):
    """A note held when the server goes away must not sound on once a server
    is back: its note-off went nowhere."""
    # The sequencer's own note-offs would end the held note.
    sequencer.terminate()
    # Half a second to connect it before the note starts.
    held = session.start(["jack_midiseq", "held", str(12 * OTHER_RATE), str(OTHER_RATE // 2), "60", str(10 * OTHER_RATE)])
    wait_until(lambda: "held:out" in session.ports(), 10)
    session.jack("jack_connect", "held:out", "Murmex2:midi_in")
    left, right = session.record("held-note.wav", 1)
    if not check(peak(left, right) > 0.01, "a held note sounds"):
        return

    session.stop_server()
    held.terminate()
    wait_until(lambda: session.log().count("the JACK server has gone away") == 2, 5)
    session.start_server(OTHER_RATE)
    if not check(wait_until(lambda: session.log().count("playing through JACK again") == 2, 5),
                 "the Standalone joins a server at the same rate again"):
        return
    # The envelope's release is 0.4 s.
    time.sleep(1)
    left, right = session.record("after-held-note.wav", 1)
    # Nothing recorded is no proof of silence.
    after = peak(left, right, empty=1.0)
    check(after < 1e-4, "a note held when the server went away is released (peak %.2g)" % after)


def quit_after_the_server_came_back(session, app, volume):
    if session.quit_with_ctrl_q(app):
        text, saved = session.saved("filterState")
        saved_volume = saved_parameter(juce_base64_decode(saved.group(2)), "Volume") if saved else None
        check(saved_volume is not None and abs(saved_volume - volume) < 1e-3, "the restored state is saved again (Volume %s)" % saved_volume)
        check(re.search(r'<PORT name="out_1">\s*<CONNECTION port="system:playback_2"/>', text) is not None,
              "the connections on the new server are saved")


def play_without_jack(session):
    # No server by this name: the Standalone must choose ALSA and start none.
    session.env["JACK_DEFAULT_SERVER"] = session.server + "-absent"
    app = session.start([session.standalone])
    wait_until(lambda: session.window_of(app) is not None, 20)
    check(session.jack("jack_lsp").returncode != 0, "without a JACK server none is started")
    session.quit_with_ctrl_q(app)
    check("no JACK server running; playing through ALSA" in session.log(), "without JACK the ALSA devices are chosen")


def main():
    standalone = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="murmex2-standalone-") as folder:
        session = Session(standalone, folder)
        try:
            session.start_display()
            if not check(session.start_server(RATE), "the JACK server runs"):
                return 1
            sequencer, peak, state = play_through_jack(session)
            if state is not None:
                app, volume, first_pitch = come_back(session, peak, state)
                sequencer = outlive_the_server(session, app, sequencer, first_pitch)
                release_held_notes(session, sequencer)
                quit_after_the_server_came_back(session, app, volume)
            else:
                sequencer.terminate()
            play_without_jack(session)
        finally:
            session.stop_all()
            if failures:
                for name in sorted(os.listdir(folder)):
                    if name.endswith(".log") or name.endswith(".settings"):
                        print("---- %s\n%s" % (name, open(os.path.join(folder, name), errors="replace").read()[-3000:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
