#!/usr/bin/env python3
"""music_includes.py -- the include graph of intro/music, held to the player's one direction.

Reads every #include "..." of the folder's files and fails, naming the include, on:
- an include into the program's other subsystems (shell, fx, display, data): the player takes what
  it needs from its caller;
- a circle among the folder's files;
- an include against the layers: audio output -> render -> playback modes -> voice -> mixer ->
  song model <- loaders, and the program's formats (its table of loaders and modes, and the choice
  among them) on the playback modes and the loaders (a file may include its own layer and those
  below; the loaders only the song model's layer);
- one playback mode including another's files (a mode borrows nothing of the other).

    music_includes.py FOLDER          check FOLDER (intro/music)
    music_includes.py --self-test     the checks on small fixtures: each fault is caught
"""
import os
import re
import sys
import tempfile

FORBIDDEN = ("shell/", "fx/", "display/", "data/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Layers by file stem, lowest first; the loaders stand beside the voices on the song model.
LAYERS = [
    ("song", ("song", "memory_stream", "xm_commands", "it_song", "module_kinds")),
    ("loaders", ("load", "load_")),
    ("mixer", ("mixer",)),
    ("voice", ("voice",)),
    ("playback", ("playback",)),
    ("formats", ("format_table", "program_formats", "playback_choice", "load_choice")),
    ("render", ("render",)),
    ("output", ("audio_output",)),
]
# What each layer may include besides itself.
MAY_INCLUDE = {
    "song": {"song"},
    "loaders": {"song", "loaders"},
    "mixer": {"song", "mixer"},
    "voice": {"song", "mixer", "voice"},
    "playback": {"song", "mixer", "voice", "playback"},
    "formats": {"song", "loaders", "mixer", "voice", "playback", "formats"},
    "render": {"song", "mixer", "voice", "playback", "render"},
    "output": {"song", "mixer", "voice", "playback", "render", "output"},
}
MODES = ("playback_intro", "playback_ft2")


def layer_of(name):
    stem = os.path.splitext(name)[0]
    for layer, stems in reversed(LAYERS):
        for s in stems:
            if stem == s or (s.endswith("_") and stem.startswith(s)) or stem.startswith(s + "_"):
                return layer
    return None


def mode_of(name):
    stem = os.path.splitext(name)[0]
    for mode in MODES:
        if stem == mode or stem.startswith(mode + "_"):
            return mode
    return None


def check(folder):
    """The faults of the folder's include graph, as lines."""
    faults = []
    files = sorted(f for f in os.listdir(folder) if f.endswith((".h", ".cpp")))
    edges = {}
    for name in files:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            includes = INCLUDE.findall(f.read())
        edges[name] = []
        for inc in includes:
            if inc.startswith(FORBIDDEN):
                faults.append(f"{name} includes {inc}: the player includes nothing of shell, fx, display or data")
                continue
            if not inc.startswith("music/"):
                continue
            target = inc[len("music/"):]
            if target not in files:
                faults.append(f"{name} includes {inc}, which is not in the folder")
                continue
            edges[name].append(target)
            source_layer, target_layer = layer_of(name), layer_of(target)
            if source_layer is None or target_layer is None:
                faults.append(f"{name} -> {target}: a file of no layer (add it to the layers of this test)")
            elif target_layer not in MAY_INCLUDE[source_layer]:
                faults.append(f"{name} ({source_layer}) includes {target} ({target_layer}): against the layers")
            if mode_of(name) and mode_of(target) and mode_of(name) != mode_of(target):
                faults.append(f"{name} includes {target}: one playback mode borrows from another")
    # Circles: a depth-first walk that meets a file still on its path.
    state = {}
    path = []

    def walk(node):
        state[node] = "open"
        path.append(node)
        for nxt in edges.get(node, []):
            if state.get(nxt) == "open":
                circle = path[path.index(nxt):] + [nxt]
                faults.append("a circle of includes: " + " -> ".join(circle))
            elif nxt not in state:
                walk(nxt)
        path.pop()
        state[node] = "done"

    for name in files:
        if name not in state:
            walk(name)
    return faults


def self_test():
    """Each kind of fault, in a fixture of two or three files, is found; a sound fixture passes."""
    cases = {
        "sound": ({"song.h": "", "mixer.h": '#include "music/song.h"', "voice.cpp": '#include "music/mixer.h"'}, 0),
        "circle": ({"song.h": '#include "music/memory_stream.h"', "memory_stream.h": '#include "music/song.h"'},
                   "a circle"),
        "into shell": ({"render.cpp": '#include "shell/startup.h"'}, "includes nothing of shell"),
        "into data": ({"load.cpp": '#include "data/embedded.h"'}, "includes nothing of shell"),
        "upward": ({"song.h": "", "mixer.h": '#include "music/render.h"', "render.h": '#include "music/song.h"'},
                   "against the layers"),
        "loader to playback": ({"load_xm.cpp": '#include "music/playback.h"', "playback.h": ""},
                               "against the layers"),
        "loader to the formats": ({"load_xm.cpp": '#include "music/format_table.h"', "format_table.h": ""},
                                  "against the layers"),
        "mode to the formats": ({"playback_pt2.cpp": '#include "music/format_table.h"', "format_table.h": ""},
                                "against the layers"),
        "mode to mode": ({"playback_ft2.cpp": '#include "music/playback_intro.h"', "playback_intro.h": ""},
                         "borrows"),
    }
    failed = 0
    for name, (fixture, expected) in cases.items():
        with tempfile.TemporaryDirectory() as folder:
            for file, text in fixture.items():
                with open(os.path.join(folder, file), "w") as f:
                    f.write(text + "\n")
            faults = check(folder)
        if expected == 0:
            ok = not faults
        else:
            ok = any(expected in fault for fault in faults)
        if not ok:
            failed += 1
            print(f"self-test '{name}': expected {'no fault' if expected == 0 else repr(expected)}, got {faults}")
    print(f"music_includes self-test: {len(cases) - failed} of {len(cases)} fixtures as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    count = len([f for f in os.listdir(sys.argv[1]) if f.endswith((".h", ".cpp"))])
    print(f"music_includes: {count} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
