#!/usr/bin/env python3
"""Generates the terminal library's Unicode property tables.

Last run on Unicode 15.0.0 (Debian 12 package unicode-data 15.0.0-1).

Reads the Unicode Character Database from /usr/share/unicode (or --ucd DIR)
and writes vt/src/unicode/tables.{hpp,cpp}: a three-stage lookup from a code
point to a 16-bit property record.

    stage1[cp >> 8]                    -> block offset into stage2
    stage2[offset + (cp & 0xFF)]       -> index into stage3
    stage3[index]                      -> record

Record bits:
    0-1  width (0, 1 or 2)
    2    width_zero_in_grapheme: adds no width when it joins a cluster
    3-7  grapheme boundary class (values below, shared with props.hpp)
    8    emoji_vs_base: has FE0E/FE0F variation sequences

Width of a code point:
    0  general category Mn, Me, Cf, Cc, Cs, Zl, Zp, or Default_Ignorable_Code_Point,
       or a conjoining Hangul vowel or final (grapheme class V or T);
       prepended concatenation marks (class Prepend) keep width 1
    2  East_Asian_Width W or F (unlisted code points take the file's @missing
       defaults), or Emoji_Presentation
    1  everything else, including ambiguous, private use and unassigned
width_zero_in_grapheme: width 0, general category Mc, or class SpacingMark.

Run:  python3 scripts/gen_unicode_tables.py [--ucd DIR] [--out DIR]
"""

import argparse
import os
import re
import sys

MAX_CP = 0x10FFFF
NCP = MAX_CP + 1

# Grapheme boundary classes; the numbering is part of the record format.
CLASSES = {
    "Other": 0,
    "CR": 1,
    "LF": 2,
    "Control": 3,
    "Extend": 4,
    "ZWJ": 5,
    "Regional_Indicator": 6,
    "Prepend": 7,
    "SpacingMark": 8,
    "L": 9,
    "V": 10,
    "Extended_Pictographic": 11,
    "T": 12,
    "LV": 13,
    "LVT": 14,
    # Indic conjunct break (InCB), used only when the data defines it.
    "InCB_Consonant": 15,
    "Extend_InCB_Linker": 16,
    "Extend_InCB_Extend": 17,
    "ZWJ_InCB_Extend": 18,
}

RANGE_RE = re.compile(r"^([0-9A-Fa-f]+)(?:\.\.([0-9A-Fa-f]+))?\s*;\s*([^#;]+?)\s*(?:[#;].*)?$")
MISSING_RE = re.compile(r"^#\s*@missing:\s*([0-9A-Fa-f]+)\.\.([0-9A-Fa-f]+)\s*;\s*([^#;]+?)\s*$")


def read_ranges(path, missing=False):
    """Yields (first, last, value) for each data line; @missing lines first if asked."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if missing:
        for line in lines:
            m = MISSING_RE.match(line)
            if m:
                yield int(m.group(1), 16), int(m.group(2), 16), m.group(3)
    for line in lines:
        if not line or line.startswith("#"):
            continue
        m = RANGE_RE.match(line)
        if not m:
            continue
        lo = int(m.group(1), 16)
        hi = int(m.group(2), 16) if m.group(2) else lo
        yield lo, hi, m.group(3)


def general_categories(ucd):
    gc = ["Cn"] * NCP
    first = None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            name, cat = fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                for c in range(first, cp + 1):
                    gc[c] = cat
                first = None
                continue
            gc[cp] = cat
    return gc


def unicode_version(ucd):
    with open(os.path.join(ucd, "auxiliary", "GraphemeBreakProperty.txt"), encoding="utf-8") as f:
        m = re.match(r"#\s*GraphemeBreakProperty-([0-9.]+)\.txt", f.readline())
    if not m:
        sys.exit("cannot read the Unicode version")
    return m.group(1)


def build_records(ucd):
    gc = general_categories(ucd)

    wide = [False] * NCP
    for lo, hi, v in read_ranges(os.path.join(ucd, "extracted", "DerivedEastAsianWidth.txt"), missing=True):
        w = v in ("W", "F", "Wide", "Fullwidth")
        for c in range(lo, hi + 1):
            wide[c] = w

    emoji_presentation = [False] * NCP
    ext_pict = [False] * NCP
    for lo, hi, v in read_ranges(os.path.join(ucd, "emoji", "emoji-data.txt")):
        target = {"Emoji_Presentation": emoji_presentation, "Extended_Pictographic": ext_pict}.get(v)
        if target is not None:
            for c in range(lo, hi + 1):
                target[c] = True

    ignorable = [False] * NCP
    incb = [None] * NCP
    with open(os.path.join(ucd, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = [p.strip() for p in line.split(";")]
            lo, _, hi = parts[0].partition("..")
            lo = int(lo, 16)
            hi = int(hi, 16) if hi else lo
            if parts[1] == "Default_Ignorable_Code_Point":
                for c in range(lo, hi + 1):
                    ignorable[c] = True
            elif parts[1] == "InCB" and len(parts) > 2:
                for c in range(lo, hi + 1):
                    incb[c] = parts[2]

    gbp = ["Other"] * NCP
    for lo, hi, v in read_ranges(os.path.join(ucd, "auxiliary", "GraphemeBreakProperty.txt")):
        if v not in CLASSES:
            sys.exit(f"unknown grapheme break value {v}")
        for c in range(lo, hi + 1):
            gbp[c] = v

    vs_base = [False] * NCP
    with open(os.path.join(ucd, "emoji", "emoji-variation-sequences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            seq = line.split(";")[0].split()
            if len(seq) == 2 and int(seq[1], 16) in (0xFE0E, 0xFE0F):
                vs_base[int(seq[0], 16)] = True

    records = [0] * NCP
    for cp in range(NCP):
        cls = gbp[cp]
        if ext_pict[cp]:
            if cls != "Other":
                sys.exit(f"U+{cp:04X} is Extended_Pictographic with class {cls}")
            cls = "Extended_Pictographic"
        if incb[cp] == "Consonant" and cls == "Other":
            cls = "InCB_Consonant"
        elif incb[cp] == "Linker" and cls == "Extend":
            cls = "Extend_InCB_Linker"
        elif incb[cp] == "Extend" and cls == "Extend":
            cls = "Extend_InCB_Extend"
        elif incb[cp] == "Extend" and cls == "ZWJ":
            cls = "ZWJ_InCB_Extend"
        elif incb[cp] is not None:
            sys.exit(f"U+{cp:04X}: InCB={incb[cp]} with class {cls} has no record class")

        zero = (gc[cp] in ("Mn", "Me", "Cf", "Cc", "Cs", "Zl", "Zp") or ignorable[cp]
                or gbp[cp] in ("V", "T")) and gbp[cp] != "Prepend"
        if zero:
            width = 0
        elif wide[cp] or emoji_presentation[cp]:
            width = 2
        else:
            width = 1
        zero_in_grapheme = width == 0 or gc[cp] == "Mc" or gbp[cp] == "SpacingMark"

        records[cp] = (width | (zero_in_grapheme << 2) | (CLASSES[cls] << 3)
                       | (vs_base[cp] << 8))
    return records


def build_stages(records):
    stage3 = []
    index_of = {}
    stage2 = []
    block_of = {}
    stage1 = []
    for hi in range(NCP >> 8):
        block = []
        for rec in records[hi << 8:(hi + 1) << 8]:
            if rec not in index_of:
                index_of[rec] = len(stage3)
                stage3.append(rec)
            block.append(index_of[rec])
        block = tuple(block)
        if block not in block_of:
            block_of[block] = len(stage2)
            stage2.extend(block)
        stage1.append(block_of[block])
    return stage1, stage2, stage3


def c_type(max_value):
    for bits in (8, 16, 32):
        if max_value < (1 << bits):
            return f"std::uint{bits}_t"
    raise ValueError(max_value)


def c_array(name, ctype, values, per_line):
    out = [f"alignas(64) const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        out.append("    " + ",".join(str(v) for v in values[i:i + per_line]) + ",")
    out.append("};")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ucd", default="/usr/share/unicode")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "vt", "src", "unicode"))
    args = ap.parse_args()

    version = unicode_version(args.ucd)
    stage1, stage2, stage3 = build_stages(build_records(args.ucd))
    t1, t2, t3 = c_type(max(stage1)), c_type(max(stage2)), c_type(max(stage3))
    header = f"// Generated by scripts/gen_unicode_tables.py from Unicode {version}. Do not edit."

    hpp = f"""{header}
// Three-stage code point property table; see props.hpp for the record.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorlen::unicode::tables {{

inline constexpr std::string_view kUnicodeVersion = "{version}";

extern const {t1} stage1[{len(stage1)}];
extern const {t2} stage2[{len(stage2)}];
extern const {t3} stage3[{len(stage3)}];

}}  // namespace vorlen::unicode::tables
"""
    cpp = f"""{header}
#include "unicode/tables.hpp"

namespace vorlen::unicode::tables {{

{c_array("stage1", t1, stage1, 24)}

{c_array("stage2", t2, stage2, 32)}

{c_array("stage3", t3, stage3, 16)}

}}  // namespace vorlen::unicode::tables
"""
    os.makedirs(args.out, exist_ok=True)
    for name, text in (("tables.hpp", hpp), ("tables.cpp", cpp)):
        with open(os.path.join(args.out, name), "w", encoding="utf-8") as f:
            f.write(text)
    print(f"Unicode {version}: stage1 {len(stage1)} x {t1}, stage2 {len(stage2)} x {t2}, "
          f"stage3 {len(stage3)} x {t3}", file=sys.stderr)


if __name__ == "__main__":
    main()
