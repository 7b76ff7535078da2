#!/usr/bin/env python3
"""Turns the community program database and the archive's per-program options into the
compact C++ table that programdb/programdb.cpp searches (programdb/programdb_table.inc).

Run by hand when the data changes; the build only uses the committed table:
    tools/programdb/gen_programdb.py [--db programdb.json] [--archive archive-options.json]
                                     [--out programdb/programdb_table.inc]
Items the table has no place for (touch input modes, font styles, file names, size limits,
display scales, unknown platforms, quirks or colour names) are dropped and counted on stderr.
"""

import argparse
import collections
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
DATA = os.path.normpath(os.path.join(REPO, "..", "shared", "data"))

# Database platform ids we support, and the preset each stands for.
PLATFORMS = {
    "originalChip8": "chip8",
    "hybridVIP": "hybridvip",
    "modernChip8": "modern",
    "chip48": "chip48",
    "superchip1": "schip10",
    "superchip": "schipmodern",
    "xochip": "xochip",
}

# The archive only says chip8, schip or xochip: the three modes of the authoring tool it was
# made with, whose quirks are all switches of a modern interpreter. Of the archive's chip8
# programs that the database also knows, 35 of 47 are listed there with modern CHIP-8 first,
# and 19 of its 24 schip programs with SuperChip (modern) first; so a program only the archive
# knows takes those platforms, and its own quirk options then say where it differs.
ARCHIVE_PLATFORMS = {"chip8": "modernChip8", "schip": "superchip", "xochip": "xochip"}

QUIRK_ORDER = ["shift", "incrementx", "loadstore", "jump", "vblank", "logic", "wrap"]
DB_QUIRKS = {
    "shift": "shift",
    "memoryIncrementByX": "incrementx",
    "memoryLeaveIUnchanged": "loadstore",
    "jump": "jump",
    "vblank": "vblank",
    "logic": "logic",
    "wrap": "wrap",
}
# Archive option -> (our quirk, inverted). clipQuirks on means clip, i.e. wrap off.
ARCHIVE_QUIRKS = {
    "shiftQuirks": ("shift", False),
    "loadStoreQuirks": ("loadstore", False),
    "jumpQuirks": ("jump", False),
    "vBlankQuirks": ("vblank", False),
    "logicQuirks": ("logic", False),
    "clipQuirks": ("wrap", True),
}
# Options the table has no place for; dropped without comment beyond the count.
ARCHIVE_DROPPED = {"enableXO", "maxSize", "displayScale", "fontStyle", "touchInputMode",
                   "vfOrderQuirks"}
DB_DROPPED = {"file", "fontStyle", "touchInputMode"}

KEY_ORDER = ["up", "down", "left", "right", "a", "b", "player2up", "player2down"]
ROTATIONS = {0, 90, 180, 270}
TICKRATE_MAX = 0xFFFF  # the table keeps 16 bits; faster than this is "as fast as it goes"
UNKNOWN_COLOR = 0xFFFFFFFF

# The colour names the archive's options use (their usual 24-bit values).
COLOR_NAMES = {
    "black": 0x000000, "white": 0xFFFFFF, "gray": 0x808080, "grey": 0x808080,
    "lightgray": 0xD3D3D3, "lightgrey": 0xD3D3D3, "darkgray": 0xA9A9A9, "darkgrey": 0xA9A9A9,
    "silver": 0xC0C0C0, "red": 0xFF0000, "green": 0x008000, "lime": 0x00FF00,
    "blue": 0x0000FF, "yellow": 0xFFFF00, "cyan": 0x00FFFF, "aqua": 0x00FFFF,
    "magenta": 0xFF00FF, "fuchsia": 0xFF00FF, "navy": 0x000080, "teal": 0x008080,
    "maroon": 0x800000, "olive": 0x808000, "purple": 0x800080, "orange": 0xFFA500,
    "pink": 0xFFC0CB, "hotpink": 0xFF69B4, "deeppink": 0xFF1493, "powderblue": 0xB0E0E6,
    "skyblue": 0x87CEEB, "lightblue": 0xADD8E6, "aquamarine": 0x7FFFD4, "coral": 0xFF7F50,
    "lightcyan": 0xE0FFFF, "lavender": 0xE6E6FA, "gold": 0xFFD700, "brown": 0xA52A2A,
}


class Report:
    """Counts what was dropped, for the summary on stderr."""

    def __init__(self):
        self.counts = collections.Counter()

    def drop(self, what):
        self.counts[what] += 1

    def write(self, out):
        for what, n in sorted(self.counts.items()):
            print(f"dropped: {what} ({n}x)", file=out)


def parse_color(value, report, what):
    """'#rgb', '#rrggbb', 'rrggbb' or a colour name -> 0xRRGGBB, or None."""
    if not isinstance(value, str):
        report.drop(f"{what} {value!r}")
        return None
    text = value.strip().lower()
    if text in COLOR_NAMES:
        return COLOR_NAMES[text]
    digits = text[1:] if text.startswith("#") else text
    if len(digits) == 3:
        digits = "".join(c * 2 for c in digits)
    if len(digits) == 6:
        try:
            return int(digits, 16)
        except ValueError:
            pass
    report.drop(f"{what} {value!r}")
    return None


def parse_flag(value):
    """The archive writes switches as true/false, 0/1 or their strings."""
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return value != 0
    if isinstance(value, str) and value.strip().lower() in ("1", "true", "0", "false"):
        return value.strip().lower() in ("1", "true")
    return None


def parse_int(value):
    if isinstance(value, bool):
        return None
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        try:
            return int(value.strip())
        except ValueError:
            return None
    return None


def platform_quirks(db, dbid):
    """The quirk switches a database platform has, in our names."""
    defaults = {DB_QUIRKS[q["id"]]: bool(q.get("default", False))
                for q in db.get("quirks", []) if q.get("id") in DB_QUIRKS}
    values = {name: defaults.get(name, False) for name in QUIRK_ORDER}
    for p in db.get("platforms", []):
        if p.get("id") == dbid:
            for key, on in p.get("quirks", {}).items():
                if key in DB_QUIRKS:
                    values[DB_QUIRKS[key]] = bool(on)
    return values


def choose_platform(rom, archive, report):
    """The database id of the first listed platform we support; the archive's mode when the
    database does not know the program or lists none that we support.

    The database wins here: it lists every platform a program is known to run on, in order of
    preference, and tells the original VIP from modern CHIP-8 and SuperChip from XO-CHIP where
    the archive's three modes cannot (it lists five of the archive's schip programs as
    XO-CHIP only)."""
    for dbid in (rom or {}).get("platforms", []):
        if dbid in PLATFORMS:
            return dbid
        report.drop(f"platform {dbid}")
    if archive is not None:
        mode = archive.get("platform")
        if mode in ARCHIVE_PLATFORMS:
            return ARCHIVE_PLATFORMS[mode]
        report.drop(f"archive platform {mode!r}")
    return None


def effective_quirks(db, dbid, rom, archive, report):
    """Our quirk overrides for the chosen platform, as {name: on}, in the fixed order.

    The database's per-platform overrides come first; the archive's options are applied over
    them because they are the settings the program's authors ran it with. The archive lists
    only the switches its authoring tool knew when the program was saved; that tool starts
    every switch off, so a switch it does not list was off for the author too."""
    base = platform_quirks(db, dbid)
    values = dict(base)
    for key, on in ((rom or {}).get("quirkyPlatforms") or {}).get(dbid, {}).items():
        if key in DB_QUIRKS:
            values[DB_QUIRKS[key]] = bool(on)
        else:
            report.drop(f"database quirk {key}")
    if archive is not None:
        options = archive.get("options", {})
        for key, (name, inverted) in ARCHIVE_QUIRKS.items():
            on = parse_flag(options.get(key, False))
            if on is None:
                report.drop(f"archive {key} {options.get(key)!r}")
                continue
            values[name] = (not on) if inverted else on
        # The authoring tool has no increment-by-X mode: off means I moves by X + 1.
        if not values["loadstore"]:
            values["incrementx"] = False
    return {name: values[name] for name in QUIRK_ORDER if values[name] != base[name]}


def choose_colors(rom, archive, preset, report):
    """(numcolors, [4 colours]) from the archive's options if they give what the platform shows
    (four colours for XO-CHIP's two planes, else two), else from the database."""
    want = 4 if preset == "xochip" else 2
    sets = []
    if archive is not None:
        options = archive.get("options", {})
        keys = ["backgroundColor", "fillColor", "fillColor2", "blendColor"]
        values = [parse_color(options[k], report, f"archive {k}") if k in options else None
                  for k in keys]
        sets.append(values)
    pixels = ((rom or {}).get("colors") or {}).get("pixels") or []
    if pixels:
        values = [parse_color(p, report, "database colour") for p in pixels[:4]]
        sets.append(values + [None] * (4 - len(values)))
    for need in (want, 2):
        for values in sets:
            if all(v is not None for v in values[:need]):
                chosen = values[:need] + [0] * (4 - need)
                return need, chosen
    return 0, [0, 0, 0, 0]


def choose_sound_color(archive_key, db_key, rom, archive, report):
    if archive is not None and archive_key in archive.get("options", {}):
        value = parse_color(archive["options"][archive_key], report, f"archive {archive_key}")
        if value is not None:
            return value
    value = ((rom or {}).get("colors") or {}).get(db_key)
    if value is not None:
        parsed = parse_color(value, report, f"database {db_key}")
        if parsed is not None:
            return parsed
    return UNKNOWN_COLOR


def build_entry(sha1, db, rom, archive, report):
    """One table row as a dict of plain values."""
    dbid = choose_platform(rom, archive, report)
    preset = PLATFORMS.get(dbid, "") if dbid else ""
    quirks = effective_quirks(db, dbid, rom, archive, report) if dbid else {}
    options = archive.get("options", {}) if archive is not None else {}

    # The archive's options are the authors' own settings, so they win over the database for
    # speed, colours and rotation; the database is the curated catalogue, so its names, authors
    # and dates win for what is shown about the program.
    tickrate = 0
    for source, value in (("archive", options.get("tickrate")), ("database", (rom or {}).get("tickrate"))):
        if value is None:
            continue
        rate = parse_int(value)
        if rate is None or rate <= 0:
            report.drop(f"{source} tickrate {value!r}")
            continue
        if rate > TICKRATE_MAX:
            report.drop(f"{source} tickrate {rate} above {TICKRATE_MAX}, kept as {TICKRATE_MAX}")
            rate = TICKRATE_MAX
        tickrate = rate
        break

    numcolors, colors = choose_colors(rom, archive, preset, report)
    rotation = 0
    for source, value in (("archive", options.get("screenRotation")),
                          ("database", (rom or {}).get("screenRotation"))):
        if value is None:
            continue
        angle = parse_int(value)
        if angle in ROTATIONS:
            rotation = angle
            break
        report.drop(f"{source} rotation {value!r}")

    title = (rom or {}).get("title") or (archive or {}).get("title") or ""
    authors = (rom or {}).get("authors") or (archive or {}).get("authors") or []
    keys = []
    for name, key in sorted(((rom or {}).get("keys") or {}).items(),
                            key=lambda kv: KEY_ORDER.index(kv[0].lower())
                            if kv[0].lower() in KEY_ORDER else len(KEY_ORDER)):
        lname = name.lower()
        if lname not in KEY_ORDER or not isinstance(key, int) or not 0 <= key <= 15:
            report.drop(f"key {name}={key!r}")
            continue
        keys.append(f"{lname}={key:X}")
    for key in (rom or {}):
        if key in DB_DROPPED:
            report.drop(f"database {key}")
    for key in options:
        if key in ARCHIVE_DROPPED:
            report.drop(f"archive {key}")

    return {
        "sha1": sha1,
        "title": title,
        "authors": ", ".join(a for a in authors if isinstance(a, str)),
        "release": (rom or {}).get("release") or "",
        "platform": preset,
        "quirks": ",".join(f"{name}={'on' if on else 'off'}" for name, on in quirks.items()),
        "tickrate": tickrate,
        "numcolors": numcolors,
        "colors": colors,
        "buzzcolor": choose_sound_color("buzzColor", "buzzer", rom, archive, report),
        "silencecolor": choose_sound_color("quietColor", "silence", rom, archive, report),
        "rotation": rotation,
        "keys": ",".join(keys),
    }


def build_entries(db, archive_doc, report):
    roms = {h.lower(): r for h, r in db.get("roms", {}).items()}
    archive = {}
    for name, program in archive_doc.get("programs", {}).items():
        sha1 = str(program.get("sha1", "")).lower()
        if len(sha1) != 40 or any(c not in "0123456789abcdef" for c in sha1):
            report.drop(f"archive program without a usable SHA-1 ({name})")
            continue
        archive[sha1] = program
    entries = []
    for sha1 in sorted(set(roms) | set(archive)):
        if len(sha1) != 40 or any(c not in "0123456789abcdef" for c in sha1):
            report.drop("database program without a usable SHA-1")
            continue
        entries.append(build_entry(sha1, db, roms.get(sha1), archive.get(sha1), report))
    return entries


def c_string(text):
    """A C string literal; bytes outside printable ASCII as 3-digit octal escapes."""
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    out.append('"')
    return "".join(out)


def render(entries, db_source, archive_source):
    lines = [
        "// Generated by tools/programdb/gen_programdb.py; do not edit by hand.",
        "// Facts taken from the CHIP-8 database under its MIT licence (the notice is in",
        "// LICENSE-chip-8-database.md beside this file) and from the program archive's own",
        "// per-program options (public domain).",
        "// Database: " + db_source.replace("\n", " "),
        "// Archive: " + archive_source.replace("\n", " "),
        "// One row per program, sorted by SHA-1: sha1, title, authors, release, platform, quirks,",
        "// tickrate, numcolors, colors, buzzcolor, silencecolor, rotation, keys.",
    ]
    for e in entries:
        sha = ",".join(f"0x{e['sha1'][i:i + 2]}" for i in range(0, 40, 2))
        colors = ",".join(f"0x{c:06X}" for c in e["colors"])
        lines.append(
            f"{{{{{sha}}}, {c_string(e['title'])}, {c_string(e['authors'])}, "
            f"{c_string(e['release'])}, {c_string(e['platform'])}, {c_string(e['quirks'])}, "
            f"{e['tickrate']}, {e['numcolors']}, {{{colors}}}, 0x{e['buzzcolor']:06X}, "
            f"0x{e['silencecolor']:06X}, {e['rotation']}, {c_string(e['keys'])}}},")
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--db", default=os.path.join(DATA, "programdb.json"))
    parser.add_argument("--archive", default=os.path.join(DATA, "archive-options.json"))
    parser.add_argument("--out", default=os.path.join(REPO, "programdb", "programdb_table.inc"))
    args = parser.parse_args(argv)
    try:
        with open(args.db, encoding="utf-8") as f:
            db = json.load(f)
        with open(args.archive, encoding="utf-8") as f:
            archive = json.load(f)
    except (OSError, ValueError) as err:
        print(f"gen_programdb: cannot read the data: {err}", file=sys.stderr)
        return 1
    report = Report()
    try:
        entries = build_entries(db, archive, report)
        text = render(entries, str(db.get("source", "")), str(archive.get("source", "")))
    except (AttributeError, KeyError, TypeError, ValueError) as err:
        print(f"gen_programdb: the data is not laid out as expected: {err!r}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print(f"gen_programdb: {len(entries)} programs -> {args.out}", file=sys.stderr)
    report.write(sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
