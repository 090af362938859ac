#!/usr/bin/env python3
"""The platforms and lanes of digit-report, read from its CMake presets: the one place that
names them.

- Every package preset writes one artifact, and is part of the release (`release`) unless its
  vendor field says "released": false; the ones whose vendor field says "reproducible" are
  rebuilt and compared in CI (`reproducible`).
- Every workflow preset is a lane of .ci/run (`lanes`), those whose configure preset names a
  toolchain file first, as they run under an emulator and take longest.
- `resolved` prints every configure preset with its inheritance resolved, as JSON, so that a
  change to the preset files can be compared before and after.

usage: packaging/presets.py release|reproducible|lanes|resolved [PRESETS_FILE]
"""

import json
import os
import sys

VENDOR = "digit-report"
KINDS = ("configurePresets", "buildPresets", "testPresets", "packagePresets", "workflowPresets")


def load(path):
    """Every preset of the file and of the files it includes, by kind, in the order read."""
    presets = {kind: [] for kind in KINDS}
    seen = set()

    def read(file):
        file = os.path.realpath(file)
        if file in seen:  # a file may be included more than once; its presets count once
            return
        seen.add(file)
        with open(file, encoding="utf-8") as handle:
            document = json.load(handle)
        for included in document.get("include", []):
            read(os.path.join(os.path.dirname(file), included))
        for kind in KINDS:
            presets[kind].extend(document.get(kind, []))

    read(path)
    return presets


def resolve(configure_presets):
    """Each configure preset with what it inherits merged in; the first parent named wins."""
    by_name = {preset["name"]: preset for preset in configure_presets}

    def flat(name):
        preset = by_name[name]
        parents = preset.get("inherits", [])
        merged = {}
        for parent in reversed([parents] if isinstance(parents, str) else parents):
            inherited = flat(parent)
            for key, value in inherited.items():
                if isinstance(value, dict):
                    merged[key] = {**merged.get(key, {}), **value}
                else:
                    merged[key] = value
        for key, value in preset.items():
            if key in ("inherits", "hidden", "name"):
                continue
            if isinstance(value, dict):
                merged[key] = {**merged.get(key, {}), **value}
            else:
                merged[key] = value
        return merged

    return {name: flat(name) for name, preset in by_name.items() if not preset.get("hidden")}


def _vendor(preset):
    return preset.get("vendor", {}).get(VENDOR, {})


def release(presets):
    return [p["name"] for p in presets["packagePresets"]
            if not p.get("hidden") and _vendor(p).get("released", True)]


def reproducible(presets):
    return [p["name"] for p in presets["packagePresets"] if _vendor(p).get("reproducible")]


def lanes(presets):
    configured = resolve(presets["configurePresets"])
    workflows = presets["workflowPresets"]

    def emulated(workflow):
        return "toolchainFile" in configured[workflow["steps"][0]["name"]]

    return [w["name"] for w in workflows if emulated(w)] + \
           [w["name"] for w in workflows if not emulated(w)]


def main(argv):
    if len(argv) not in (2, 3) or argv[1] not in ("release", "reproducible", "lanes", "resolved"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    presets = load(argv[2] if len(argv) == 3 else os.path.join(root, "CMakePresets.json"))
    if argv[1] == "resolved":
        print(json.dumps(resolve(presets["configurePresets"]), indent=1, sort_keys=True))
    else:
        print("\n".join({"release": release, "reproducible": reproducible,
                         "lanes": lanes}[argv[1]](presets)))


if __name__ == "__main__":
    main(sys.argv)
