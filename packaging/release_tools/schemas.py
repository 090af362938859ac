"""The JSON files that one tool writes and another reads, across CMake, Python and JavaScript:
each has its JSON Schema in packaging/data/schemas/, which states its version once (the `schema`
field's const) and is the only check of its fields. Python holds a document to its schema with
python3-jsonschema, packaging/sbom/sbom.cjs with ajv, and cmake/packed.cmake reads the version it
writes from there.

python3-jsonschema is imported only where a document is checked, so that a tool that reads none
of these files runs without it."""

import functools
import json
import os
from typing import Any, Optional

from .errors import Failure, missing_module
from .identity import ROOT

FOLDER = os.path.join(ROOT, "packaging", "data", "schemas")
BUILD_RECORD = "build-record"
PACKED = "packed"
FACTS = "third-party"
TAR_MANIFEST = "tar-manifest"
PLATFORMS = "platforms"
LOCK = "sysroot-lock"
# How long a value may run in a fault's line before it is cut.
SHOWN = 120


@functools.cache
def load(name: str) -> dict[str, Any]:
    with open(os.path.join(FOLDER, name + ".schema.json"), encoding="utf-8") as file:
        schema: dict[str, Any] = json.load(file)
    return schema


def version(name: str) -> int:
    """The version of the document that this tree writes and reads."""
    found: int = load(name)["properties"]["schema"]["const"]
    return found


def _jsonschema() -> Any:
    try:
        import jsonschema
    except ImportError:
        raise missing_module("jsonschema", "python3-jsonschema") from None
    return jsonschema


def _field(document: Any, path: list[Any]) -> str:
    """A field's place, as the fault names it: keys joined by dots, and an entry of a list by
    its name where it has one (platforms[linux-armel].debian), else by its index."""
    shown = ""
    value = document
    for part in path:
        if isinstance(part, int):
            label = part
            if isinstance(value, list) and isinstance(value[part], dict):
                label = value[part].get("name") or value[part].get("package") or part
            shown += "[%s]" % label
        else:
            shown += ("." if shown else "") + str(part)
        value = value[part]
    return shown


def fault(name: str, path: str, document: Any) -> Optional[str]:
    """The first way in which the document breaks its schema, in one line that names the file
    and the field; None where it keeps it."""
    if "schema" in load(name).get("properties", {}):
        wanted = version(name)
        if not isinstance(document, dict) or "schema" not in document:
            return "%s has no schema, and this tree reads schema %d" % (path, wanted)
        if document["schema"] != wanted:
            return "%s is of schema %s, and this tree reads schema %d" % (path, json.dumps(document["schema"]), wanted)
    jsonschema = _jsonschema()
    validator = jsonschema.Draft202012Validator(load(name))
    error = jsonschema.exceptions.best_match(validator.iter_errors(document))
    if error is None:
        return None
    place = _field(document, list(error.absolute_path))
    if error.validator == "required":
        missing = next(field for field in error.validator_value if field not in error.instance)
        return "%s has no %s" % (path, (place + "." if place else "") + missing)
    said = error.message if len(error.message) <= SHOWN else error.message[:SHOWN] + "…"
    return "%s: %s: %s" % (path, place or "the whole file", said)


def check(name: str, path: str, document: Any, remedy: str = "") -> None:
    """Stops with the document's fault, and what to do about it."""
    found = fault(name, path, document)
    if found:
        raise Failure(found + (": " + remedy if remedy else ""))


def read(name: str, path: str, missing: str, remedy: str = "", checked: bool = True) -> Any:
    """The document at PATH, held to its schema unless CHECKED is false; MISSING is the line for
    a file that is not there."""
    try:
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
    except FileNotFoundError:
        raise Failure(missing) from None
    except (OSError, ValueError) as error:
        raise Failure("%s cannot be read: %s" % (path, error)) from None
    if checked:
        check(name, path, document, remedy)
    return document
