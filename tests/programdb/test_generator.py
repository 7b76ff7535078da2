#!/usr/bin/env python3
"""The program table generator's rules, on small made-up data: which platform is chosen, how
quirk overrides are worked out and which source wins, colours, speed and the C strings."""

import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "programdb"))
import gen_programdb as gen  # noqa: E402

SHA_A = "a" * 40
SHA_B = "b" * 40
SHA_C = "c" * 40


def database(roms):
    """A database with the real platforms' quirk values for the ones used here."""
    off = {"shift": False, "memoryIncrementByX": False, "memoryLeaveIUnchanged": False,
           "jump": False, "vblank": False, "logic": False, "wrap": False}
    return {
        "quirks": [{"id": k, "default": False} for k in off],
        "platforms": [
            {"id": "originalChip8", "quirks": dict(off, logic=True, vblank=True)},
            {"id": "chip8x", "quirks": dict(off, logic=True, vblank=True)},
            {"id": "modernChip8", "quirks": dict(off)},
            {"id": "superchip1", "quirks": dict(off, shift=True, jump=True,
                                                memoryIncrementByX=True)},
            {"id": "superchip", "quirks": {"shift": True, "jump": True,
                                           "memoryLeaveIUnchanged": True, "wrap": False}},
            {"id": "xochip", "quirks": dict(off, wrap=True)},
        ],
        "roms": roms,
    }


def rom(platforms, **extra):
    return dict({"title": "T", "authors": ["A", "B"], "release": "1990", "platforms": platforms},
                **extra)


def build(db, archive=None):
    report = gen.Report()
    entries = gen.build_entries(db, {"programs": archive or {}}, report)
    return {e["sha1"]: e for e in entries}, report


class PlatformChoice(unittest.TestCase):
    def test_first_supported_platform_wins_and_unsupported_ones_are_reported(self):
        cases = [
            (["chip8x", "superchip", "xochip"], "schipmodern"),
            (["chip8x"], ""),
            (["superchip1", "originalChip8"], "schip10"),
            (["modernChip8", "originalChip8"], "modern"),
            (["hybridVIP"], "hybridvip"),
            ([], ""),
        ]
        for platforms, expected in cases:
            entries, report = build(database({SHA_A: rom(platforms)}))
            self.assertEqual(entries[SHA_A]["platform"], expected, platforms)
            self.assertEqual(report.counts["platform chip8x"], int("chip8x" in platforms))

    def test_archive_mode_stands_in_when_the_database_has_no_usable_platform(self):
        archive = {
            "one": {"sha1": SHA_A, "platform": "chip8", "title": "One", "authors": [],
                    "options": {}},
            "two": {"sha1": SHA_B, "platform": "schip", "title": "Two", "authors": ["X"],
                    "options": {}},
            "three": {"sha1": SHA_C, "platform": "xochip", "title": "Three", "authors": [],
                      "options": {}},
        }
        entries, _ = build(database({SHA_A: rom(["chip8x"])}), archive)
        self.assertEqual([entries[s]["platform"] for s in (SHA_A, SHA_B, SHA_C)],
                         ["modern", "schipmodern", "xochip"])
        # The database's title and authors stay; the archive's fill in where it has none.
        self.assertEqual(entries[SHA_A]["title"], "T")
        self.assertEqual(entries[SHA_B]["title"], "Two")
        self.assertEqual(entries[SHA_B]["authors"], "X")


class Quirks(unittest.TestCase):
    def test_overrides_are_what_differs_from_the_platform(self):
        all_off = {"shiftQuirks": False, "loadStoreQuirks": False, "jumpQuirks": False,
                   "vBlankQuirks": False, "logicQuirks": False, "clipQuirks": True}
        cases = [
            # (database platforms, quirkyPlatforms, archive options or None, expected)
            (["superchip"], None, None, ""),
            (["xochip"], {"xochip": {"wrap": False}}, None, "wrap=off"),
            (["xochip"], {"superchip": {"wrap": False}}, None, ""),
            (["superchip"], None, all_off, "shift=off,loadstore=off,jump=off"),
            # Switches the archive leaves out were off for the author: no clipping means wrap.
            (["modernChip8"], None, {}, "wrap=on"),
            (["originalChip8"], None, {"clipQuirks": 1, "vBlankQuirks": "true"}, "logic=off"),
            # Load/store off means I moves by X + 1, so increment-by-X goes off too.
            (["superchip1"], None, {"shiftQuirks": 1, "jumpQuirks": 1, "clipQuirks": 1},
             "incrementx=off"),
            (["superchip1"], None, {"shiftQuirks": 1, "jumpQuirks": 1, "clipQuirks": 1,
                                    "loadStoreQuirks": True}, "loadstore=on"),
            # The archive's options win over the database's override.
            (["xochip"], {"xochip": {"wrap": False}}, {"clipQuirks": False}, ""),
        ]
        for platforms, quirky, options, expected in cases:
            extra = {"quirkyPlatforms": quirky} if quirky else {}
            archive = None
            if options is not None:
                archive = {"p": {"sha1": SHA_A, "platform": "chip8", "title": "P",
                                 "authors": [], "options": options}}
            entries, _ = build(database({SHA_A: rom(platforms, **extra)}), archive)
            self.assertEqual(entries[SHA_A]["quirks"], expected, (platforms, quirky, options))

    def test_unknown_quirk_names_and_values_are_dropped_and_reported(self):
        db = database({SHA_A: rom(["xochip"], quirkyPlatforms={"xochip": {"bounce": True}})})
        archive = {"p": {"sha1": SHA_A, "platform": "xochip", "title": "P", "authors": [],
                         "options": {"shiftQuirks": "maybe"}}}
        entries, report = build(db, archive)
        self.assertEqual(entries[SHA_A]["quirks"], "")
        self.assertEqual(report.counts["database quirk bounce"], 1)
        self.assertEqual(report.counts["archive shiftQuirks 'maybe'"], 1)


class Values(unittest.TestCase):
    def test_colour_forms(self):
        report = gen.Report()
        cases = [("#1a2B3c", 0x1A2B3C), ("1A2B3C", 0x1A2B3C), ("#000", 0x000000),
                 ("#f0a", 0xFF00AA), ("navy", 0x000080), ("DeepPink", 0xFF1493),
                 ("nosuchcolour", None), ("#12345", None), (12, None)]
        for text, expected in cases:
            self.assertEqual(gen.parse_color(text, report, "c"), expected, text)
        self.assertEqual(sum(report.counts.values()), 3)

    def test_archive_speed_colours_and_rotation_win_over_the_database(self):
        db = database({SHA_A: rom(["xochip"], tickrate=100, screenRotation=90, colors={
            "pixels": ["#000000", "#111111", "#222222", "#333333"],
            "buzzer": "#444444", "silence": "#555555"})})
        archive = {"p": {"sha1": SHA_A, "platform": "xochip", "title": "P", "authors": [],
                         "options": {"tickrate": "30", "screenRotation": 270,
                                     "backgroundColor": "white", "fillColor": "black",
                                     "fillColor2": "red", "blendColor": "#00f",
                                     "buzzColor": "FFAA00"}}}
        e = build(db, archive)[0][SHA_A]
        self.assertEqual(e["tickrate"], 30)
        self.assertEqual(e["rotation"], 270)
        self.assertEqual((e["numcolors"], e["colors"]), (4, [0xFFFFFF, 0, 0xFF0000, 0x0000FF]))
        self.assertEqual((e["buzzcolor"], e["silencecolor"]), (0xFFAA00, 0x555555))

    def test_two_plane_colours_fall_back_to_the_database_and_two_colours_elsewhere(self):
        pixels = {"pixels": ["#000000", "#111111", "#222222", "#333333"]}
        options = {"backgroundColor": "#0000ff", "fillColor": "#ffffff"}
        archive = {"p": {"sha1": SHA_A, "platform": "xochip", "title": "P", "authors": [],
                         "options": options}}
        cases = [(["xochip"], 4, [0, 0x111111, 0x222222, 0x333333]),
                 (["superchip"], 2, [0x0000FF, 0xFFFFFF, 0, 0])]
        for platforms, n, colors in cases:
            e = build(database({SHA_A: rom(platforms, colors=pixels)}), archive)[0][SHA_A]
            self.assertEqual((e["numcolors"], e["colors"]), (n, colors), platforms)
        e = build(database({SHA_A: rom(["xochip"])}))[0][SHA_A]
        self.assertEqual((e["numcolors"], e["buzzcolor"]), (0, gen.UNKNOWN_COLOR))

    def test_speed_limits_and_bad_values(self):
        cases = [(200000, 0xFFFF), ("15", 15), ("fast", 0), (0, 0), (True, 0)]
        for value, expected in cases:
            e = build(database({SHA_A: rom(["xochip"], tickrate=value)}))[0][SHA_A]
            self.assertEqual(e["tickrate"], expected, value)

    def test_keys_in_fixed_order_as_hex_digits(self):
        keys = {"a": 10, "up": 14, "down": 15, "player2Up": 1, "jump": 3, "b": 16}
        entries, report = build(database({SHA_A: rom(["xochip"], keys=keys)}))
        self.assertEqual(entries[SHA_A]["keys"], "up=E,down=F,a=A,player2up=1")
        self.assertEqual(report.counts["key jump=3"] + report.counts["key b=16"], 2)

    def test_c_strings_escape_quotes_and_bytes_outside_ascii(self):
        self.assertEqual(gen.c_string('say "hi"\\'), '"say \\"hi\\"\\\\"')
        self.assertEqual(gen.c_string("é1"), '"\\303\\2511"')
        self.assertEqual(gen.c_string("??="), '"\\077\\077="')

    def test_rows_are_sorted_and_rendered_whole(self):
        db = database({SHA_B: rom(["xochip"]), SHA_A.upper(): rom(["modernChip8"])})
        report = gen.Report()
        entries = gen.build_entries(db, {"programs": {}}, report)
        self.assertEqual([e["sha1"] for e in entries], [SHA_A, SHA_B])
        text = gen.render(entries, "db", "archive")
        rows = [line for line in text.splitlines() if line.startswith("{{")]
        self.assertEqual(len(rows), 2)
        self.assertTrue(rows[0].startswith("{{" + ",".join(["0xaa"] * 20) + "}, \"T\", \"A, B\""))
        self.assertIn("LICENSE-chip-8-database.md", text)

    def test_unreadable_or_misshapen_data_is_one_line_and_a_failure(self):
        cases = ["{ not json", "[1, 2]", '{"roms": {"' + SHA_A + '": {"platforms": 7}}}',
                 '{"roms": [], "programs": {"x": []}}']
        for text in cases:
            with tempfile.TemporaryDirectory() as tmp:
                bad = os.path.join(tmp, "bad.json")
                with open(bad, "w") as f:
                    f.write(text)
                err = io.StringIO()
                old, sys.stderr = sys.stderr, err
                try:
                    status = gen.main(["--db", bad, "--archive", bad,
                                       "--out", os.path.join(tmp, "out.inc")])
                finally:
                    sys.stderr = old
                self.assertEqual(status, 1, text)
                self.assertEqual(len(err.getvalue().strip().splitlines()), 1, text)
                self.assertFalse(os.path.exists(os.path.join(tmp, "out.inc")), text)


if __name__ == "__main__":
    unittest.main()
