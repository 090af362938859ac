"""The lanes and artifacts of digit-report, read from its CMake presets (the Linux ones are
written from packaging/data/platforms.json).

- Every package preset writes one artifact, and is part of the release (`release`) unless its
  vendor field says "released": false; the ones whose vendor field says "reproducible" are
  rebuilt and compared in CI (`reproducible`).
- Every workflow preset is a lane of .ci/run (`lanes`), those whose configure preset names a
  toolchain file first, as they run under an emulator and take longest.
- `resolve` gives every configure preset with its inheritance resolved, so that a change to the
  preset files can be compared before and after.
"""

import json
import os
from typing import Any

from .identity import PROJECT, ROOT

VENDOR = PROJECT
PRESETS_FILE = os.path.join(ROOT, "CMakePresets.json")
Preset = dict[str, Any]
Presets = dict[str, list[Preset]]
KINDS = ("configurePresets", "buildPresets", "testPresets", "packagePresets", "workflowPresets")


def load(path: str = PRESETS_FILE) -> Presets:
    """Every preset of the file and of the files it includes, by kind, in the order read."""
    presets: Presets = {kind: [] for kind in KINDS}
    seen: set[str] = set()

    def read(file: str) -> None:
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


def resolve(configure_presets: list[Preset]) -> dict[str, Preset]:
    """Each configure preset with what it inherits merged in; the first parent named wins."""
    by_name = {preset["name"]: preset for preset in configure_presets}

    def flat(name: str) -> Preset:
        preset = by_name[name]
        parents = preset.get("inherits", [])
        merged: Preset = {}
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


def _vendor(preset: Preset) -> dict[str, Any]:
    found: dict[str, Any] = preset.get("vendor", {}).get(VENDOR, {})
    return found


def release(presets: Presets) -> list[str]:
    return [p["name"] for p in presets["packagePresets"]
            if not p.get("hidden") and _vendor(p).get("released", True)]


def reproducible(presets: Presets) -> list[str]:
    return [p["name"] for p in presets["packagePresets"] if _vendor(p).get("reproducible")]


def lanes(presets: Presets) -> list[str]:
    configured = resolve(presets["configurePresets"])
    workflows = presets["workflowPresets"]

    def emulated(workflow: Preset) -> bool:
        return "toolchainFile" in configured[workflow["steps"][0]["name"]]

    return [w["name"] for w in workflows if emulated(w)] + \
           [w["name"] for w in workflows if not emulated(w)]
