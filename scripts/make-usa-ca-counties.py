#!/usr/bin/env python3
"""Regenerates data/usa-ca-counties.tsv, the USA Counties Award's 3,077 counties.

Source: the county list (field US_COUNTY, 3,146 entries) in /usr/share/TrustedQSL/config.xml of
Debian's trustedqsl package, fetched with `apt-get download trustedqsl` and unpacked with
`dpkg -x` into a temporary directory; nothing is installed. Its licence (ARRL, BSD-style) is copied
from the package's copyright file to data/usa-ca-counties.LICENSE.

Reduced to the award's target list:
  - Alaska's boroughs and census areas fold into the four judicial districts, after ADIF's
    Secondary_Administrative_Subdivision table for Alaska; each borough is an alias of its district.
  - Virginia's independent cities (display names ending in " City", other than Charles City and
    James City, which are counties), Carson City NV and the District of Columbia are no targets:
    they are listed with their kind, so that a contact there can be pointed at an adjoining county.
  - Shannon SD is Oglala Lakota's former name, an alias of it; likewise Dade of Miami-Dade FL.
  - Bedford City and Clifton Forge City VA are independent cities no more: towns of Bedford
    County since 2013 and of Alleghany County since 2001, so aliases of those counties.
  - New York City's boroughs name their counties: Brooklyn is Kings, Manhattan New York,
    The Bronx Bronx, Staten Island Richmond (Queens is Queens).

Usage: scripts/make-usa-ca-counties.py [CONFIG_XML]   (without it the package is fetched)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data", "usa-ca-counties.tsv")
LICENSE = os.path.join(ROOT, "data", "usa-ca-counties.LICENSE")

# ADIF's Alaska table: every code, current or deleted, by judicial district. Kusilvak (formerly
# Wade Hampton) is in the Second district as ADIF files it; Chugach and Copper River, the 2019
# halves of Valdez-Cordova, are in the Third.
ALASKA = [
    ("First Judicial District", [
        "Haines", "Hoonah-Angoon", "Juneau", "Ketchikan Gateway", "Petersburg",
        "Prince of Wales-Hyder", "Sitka", "Skagway", "Wales-Hyder", "Wrangell", "Yakutat",
        "Angoon", "Ketchikan", "Lynn Canal-Icy Straits", "Outer Ketchikan", "Prince of Wales",
        "Prince of Wales-Outer Ketchikan", "Prince Wales Ketchikan", "Skagway-Hoonah-Angoon",
        "Skagway-Yakutat", "Skagway-Yakutat-Angoon", "Wrangell-Petersburg", "First JD",
        "First JD (SE)"]),
    ("Second Judicial District", [
        "Kusilvak", "Nome", "North Slope", "Northwest Arctic", "Barrow", "Kobuk",
        "Wade Hampton", "Second JD", "Second JD (NW)"]),
    ("Third Judicial District", [
        "Aleutians East", "Aleutians West", "Anchorage", "Bristol Bay", "Dillingham",
        "Kenai Peninsula", "Kodiak Island", "Lake and Peninsula", "Matanuska-Susitna",
        "Pribilof Islands", "Valdez-Cordova", "Chugach", "Copper River", "Aleutians Islands",
        "Cordova-McCarthy", "Kenai-Cook Inlet", "Palmer-Wasilla-Talkeetna", "Seward",
        "Valdez-Chitina-Whittier", "Third JD", "Third JD (SC)"]),
    ("Fourth Judicial District", [
        "Bethel", "Denali", "Fairbanks", "Fairbanks North Star", "Saint Matthew Island",
        "Southeast Fairbanks", "Yukon-Koyukuk", "Kuskokwim", "Upper Yukon", "Fourth JD",
        "Fourth JD (C)"]),
]

# Names a county is also known by that the source does not give.
EXTRA_ALIASES = {
    ("FL", "Miami-Dade"): ["Dade"],
    ("LA", "St. John the Baptist"): ["St. John Baptist"],
    ("NY", "Bronx"): ["The Bronx"],
    ("NY", "Kings"): ["Brooklyn"],
    ("NY", "New York"): ["Manhattan"],
    ("NY", "Richmond"): ["Staten Island"],
}
# Former independent cities, now towns of a county: their names are aliases of the county.
FORMER_CITIES = {
    ("VA", "Bedford City"): ("Bedford", ["Bedford City"]),
    ("VA", "Clifton Forge City"): ("Alleghany", ["Clifton Forge City", "Clifton Forge"]),
}
FOLDED = {("SD", "Shannon"): "Oglala Lakota"}

EXPECTED = {
    "AK": 4, "AL": 67, "AR": 75, "AZ": 15, "CA": 58, "CO": 64, "CT": 8, "DE": 3, "FL": 67,
    "GA": 159, "HI": 5, "IA": 99, "ID": 44, "IL": 102, "IN": 92, "KS": 105, "KY": 120, "LA": 64,
    "MA": 14, "MD": 24, "ME": 16, "MI": 83, "MN": 87, "MO": 115, "MS": 82, "MT": 56, "NC": 100,
    "ND": 53, "NE": 93, "NH": 10, "NJ": 21, "NM": 33, "NV": 16, "NY": 62, "OH": 88, "OK": 77,
    "OR": 36, "PA": 67, "RI": 5, "SC": 46, "SD": 66, "TN": 95, "TX": 254, "UT": 29, "VA": 95,
    "VT": 14, "WA": 39, "WI": 72, "WV": 55, "WY": 23,
}


def key(name):
    """The matcher's comparison form of a name (the program's rule, for the duplicate check)."""
    words = re.split(r"[ \-]+", name.upper().strip())
    words = [w.replace(".", "").replace("'", "") for w in words]
    words = ["ST" if w == "SAINT" else w for w in words]
    return "".join(words)


def fetch_config(workdir):
    subprocess.run(["apt-get", "download", "trustedqsl"], cwd=workdir, check=True)
    debs = [f for f in os.listdir(workdir) if f.startswith("trustedqsl_") and f.endswith(".deb")]
    subprocess.run(["dpkg", "-x", debs[0], "x"], cwd=workdir, check=True)
    version = debs[0].split("_")[1]
    return (os.path.join(workdir, "x/usr/share/TrustedQSL/config.xml"),
            os.path.join(workdir, "x/usr/share/doc/trustedqsl/copyright"), version)


def ascii_name(value, display):
    # The display name is the official spelling; the value stands in where it is not ASCII.
    return display if display and display.isascii() else value


def main():
    workdir = tempfile.mkdtemp()
    try:
        if len(sys.argv) > 1:
            config, copyright_file, version = sys.argv[1], None, "local"
        else:
            config, copyright_file, version = fetch_config(workdir)
        field = next(f for f in ET.parse(config).iter("field") if f.get("Id") == "US_COUNTY")

        counties, others = [], []
        source_total = 0
        for enums in field.findall("enums"):
            state = enums.get("dependency")
            entries = [(e.get("value"), e.text) for e in enums.findall("enum")]
            source_total += len(entries)
            if state == "AK":
                for district, aliases in ALASKA:
                    counties.append((state, district, aliases))
                continue
            for value, display in entries:
                if (state, value) in FOLDED or (state, display) in FORMER_CITIES:
                    continue
                if state == "NV" and value == "Carson City":
                    others.append((state, "Carson City", "independent-city", []))
                    continue
                if (state == "VA" and display.endswith(" City")
                        and value not in ("Charles City", "James City")):
                    # Also by its bare name, where no county of the state has that name.
                    bare = display[:-len(" City")]
                    others.append((state, display, "independent-city",
                                   sorted({value, bare} - {display})))
                    continue
                name = ascii_name(value, display)
                aliases = [value] if key(value) != key(name) else []
                aliases += EXTRA_ALIASES.get((state, name), [])
                aliases += [old for (st, old), new in FOLDED.items() if st == state and new == name]
                aliases += [a for (st, _), (county, former) in FORMER_CITIES.items()
                            if st == state and county == name for a in former]
                counties.append((state, name, aliases))
        others.append(("DC", "District of Columbia", "federal-district", ["Washington"]))

        assert source_total == 3146, source_total
        counts = {}
        for state, _, _ in counties:
            counts[state] = counts.get(state, 0) + 1
        assert counts == EXPECTED, {s: (counts.get(s), n) for s, n in EXPECTED.items()
                                    if counts.get(s) != n}
        assert len(counties) == 3077, len(counties)
        # An alias of a non-target that names a county is dropped: the county wins.
        seen = {}
        for state, name, aliases in counties:
            for n in [name] + aliases:
                k = (state, key(n))
                assert k not in seen, (k, seen.get(k), name)
                seen[k] = name
        cleaned = []
        for state, name, kind, aliases in others:
            cleaned.append((state, name, kind, [a for a in aliases if (state, key(a)) not in seen]))

        # Alaska's districts keep their order, First to Fourth.
        rows = sorted(counties, key=lambda c: (c[0], "" if c[0] == "AK" else c[1].upper()))
        with open(DATA, "w", encoding="ascii") as out:
            out.write("# USA Counties Award: the 3,077 target counties, then the places that are no\n"
                      "# target (a contact there is claimed for an adjoining county).\n"
                      f"# Generated by scripts/make-usa-ca-counties.py from TrustedQSL {version}\n"
                      "# config.xml (field US_COUNTY); licence in usa-ca-counties.LICENSE.\n"
                      "# Columns, tab-separated: state, name, kind, aliases separated by |\n")
            for state, name, aliases in rows:
                out.write(f"{state}\t{name}\tcounty\t{'|'.join(aliases)}\n")
            for state, name, kind, aliases in sorted(cleaned):
                out.write(f"{state}\t{name}\t{kind}\t{'|'.join(aliases)}\n")
        if copyright_file:
            with open(copyright_file, encoding="utf-8") as src:
                text = src.read()
            part = text[text.index("Files: *"):text.index("Files: debian/*")].rstrip() + "\n"
            with open(LICENSE, "w", encoding="utf-8") as out:
                out.write("data/usa-ca-counties.tsv is derived from the county list in TrustedQSL's\n"
                          f"config.xml (Debian package trustedqsl {version}), under this licence,\n"
                          "as given in the package's copyright file:\n\n" + part)
        print(f"{DATA}: {len(rows)} counties, {len(cleaned)} non-targets")
    finally:
        shutil.rmtree(workdir)


if __name__ == "__main__":
    main()
