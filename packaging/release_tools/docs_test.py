"""The documents that list what the code has, held to the code: the variables that .ci/run and
packaging/bin/release read, and the files of CONTRIBUTING.md's table of the tree. Read from the
files alone, so that it holds in a clone and in an unpacked source archive alike."""

import ast
import os
import re

from release_tools.identity import ROOT

VARIABLE = re.compile(r"\bDIGIT_REPORT_[A-Z_]+\b")


def _read(path: str) -> str:
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        return file.read()


def _read_by(script: str) -> set[str]:
    """The project's variables that a shell script reads, in its code, comments aside: each
    expanded ($NAME, ${NAME...}), or named in a loop that expands each by its name."""
    code = "\n".join(line for line in _read(script).splitlines() if not line.lstrip().startswith("#"))
    read = set(re.findall(r"\$\{?(DIGIT_REPORT_[A-Z_]+)\b", code))
    for names in re.findall(r"^\s*for \w+ in ([^;]*); do", code, re.M):
        read |= set(VARIABLE.findall(names))
    return read


def _paragraph(document: str, opening: str) -> str:
    """The paragraph of a document that begins with the words given."""
    text = _read(document)
    at = text.index(opening)
    return text[at: text.find("\n\n", at)]


def test_the_documents_name_the_variables_that_ci_and_the_release_read() -> None:
    for document, script in (("CONTRIBUTING.md", ".ci/run"), ("docs/releasing.md", "packaging/bin/release")):
        named = set(VARIABLE.findall(_paragraph(document, "The variables that `%s` reads:" % script)))
        assert named == _read_by(script), (document, script)


def _row(folder: str) -> str:
    return next(line for line in _read("CONTRIBUTING.md").splitlines() if line.startswith("| `%s/` |" % folder))


def test_the_table_of_the_tree_names_each_file_of_packagings_folders_and_web_and_no_other() -> None:
    for folder in ("packaging", "packaging/bin", "packaging/data", "packaging/deb", "packaging/sbom", "web"):
        named = {name for name in re.findall(r"`([^`]+)`", _row(folder)) if "/" not in name}
        present = {name for name in os.listdir(os.path.join(ROOT, folder))
                   if os.path.isfile(os.path.join(ROOT, folder, name))}
        assert present - named == set(), (folder, "files that the table does not name")
        assert {name for name in named if "." in name or name in present} - present == set(), \
            (folder, "names in the table that are no file")


def test_the_release_tools_are_in_layers_as_their_package_lists_them() -> None:
    # Each module imports only those listed above it, never one inside a function or for
    # type checking alone: so no two modules import each other, however far round.
    package = os.path.join(ROOT, "packaging", "release_tools")
    with open(os.path.join(package, "__init__.py"), encoding="utf-8") as file:
        listed = ast.get_docstring(ast.parse(file.read())) or ""
    order = [name for line in listed.splitlines() if line.startswith("- ")
             for name in re.findall(r"`(\w+)`", line.split(":", 1)[0])]
    modules = sorted(name[:-3] for name in os.listdir(package)
                     if name.endswith(".py") and not name.endswith("_test.py") and name != "__init__.py")
    assert sorted(order) == modules
    faults = []
    for module in modules:
        with open(os.path.join(package, module + ".py"), encoding="utf-8") as file:
            tree = ast.parse(file.read())
        top = {id(node) for node in tree.body if isinstance(node, ast.ImportFrom)}
        for node in ast.walk(tree):
            if not isinstance(node, ast.ImportFrom) or node.level == 0:
                continue
            names = [node.module] if node.module else [alias.name for alias in node.names]
            if id(node) not in top:
                faults.append("%s imports %s below its top" % (module, ", ".join(names)))
            faults += ["%s imports %s, which is not above it" % (module, name) for name in names
                       if order.index(name) >= order.index(module)]
    assert faults == []


def test_each_folder_of_packaging_has_a_row_of_its_own() -> None:
    folders = {name for name in os.listdir(os.path.join(ROOT, "packaging"))
               if os.path.isdir(os.path.join(ROOT, "packaging", name)) and name != "__pycache__"}
    for folder in sorted(folders):
        assert _row("packaging/" + folder), folder


def test_contributing_names_what_ci_installs_on_a_fresh_machine() -> None:
    wanted = re.search(r"^  wanted=\(([^)]*)\)$", _read(".ci/run"), re.M)
    assert wanted
    said = re.search(r"lacks them: `([^`]*)`", _read("CONTRIBUTING.md").replace("\n", " "))
    assert said and said[1].split() == wanted[1].split()
