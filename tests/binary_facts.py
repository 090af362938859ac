"""What a built program's headers say about how it is linked and protected, read with the
binutils of its toolchain: readelf for an ELF program, objdump for a Windows one."""

import re
import subprocess


def _output(*command):
    return subprocess.run(command, check=True, capture_output=True, timeout=60).stdout.decode()


def elf_facts(readelf, path):
    """The ELF file type, its dynamic flags, and its program headers, as sets of names."""
    header = _output(readelf, "--file-header", "--wide", path)
    dynamic = _output(readelf, "--dynamic", "--wide", path)
    segments = _output(readelf, "--program-headers", "--wide", path)
    flags = set()
    for line in dynamic.splitlines():
        match = re.search(r"\((FLAGS|FLAGS_1)\)\s+(?:Flags:)?(.*)$", line)
        if match:
            flags |= {"%s:%s" % (match[1], word) for word in match[2].split()}
    # A program header line: its type, five numbers, its flags ("RW", "R E"), its alignment.
    stack = [line.split() for line in segments.splitlines() if line.split()[:1] == ["GNU_STACK"]]
    return {
        "type": re.search(r"Type:\s+(\w+)", header)[1],
        "class": re.search(r"Class:\s+(\w+)", header)[1],
        "byte_order": re.search(r"Data:\s+.*, (little|big) endian", header)[1],
        "machine": re.search(r"Machine:\s+(.*)", header)[1].strip(),
        "flags": flags,
        "needed": re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic),
        "textrel": "(TEXTREL)" in dynamic or "FLAGS:TEXTREL" in flags,
        "segments": set(re.findall(r"^\s*([A-Z_]+)\s+0x", segments, re.M)),
        "stack": "".join(stack[0][6:-1]) if stack else None,
    }


def pe_facts(objdump, path):
    """The DllCharacteristics names, the section names and the imported DLLs of a PE file."""
    headers = _output(objdump, "--private-headers", "--section-headers", path)
    characteristics = set()
    block = re.search(r"^DllCharacteristics\s+[0-9a-f]+\n((?:\t\t.*\n)*)", headers, re.M)
    if block:
        characteristics = set(block[1].split())
    return {
        "characteristics": characteristics,
        "sections": set(re.findall(r"^\s*[0-9]+\s+(\.\w+)\s", headers, re.M)),
        "imports": re.findall(r"^\s*DLL Name: (\S+)", headers, re.M),
    }


# Windows' own: the kernel, the C runtime as msvcrt or as the Universal CRT, and advapi32,
# which the stack protector's runtime takes its random canary from.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll"}


def foreign_dlls(imports):
    """The imported DLLs that a Windows machine does not have of its own."""
    return [dll for dll in imports
            if dll.lower() not in WINDOWS_DLLS and not dll.lower().startswith("api-ms-win-crt-")]


def _leb128(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def _name(data, pos):
    length, pos = _leb128(data, pos)
    return data[pos : pos + length].decode(), pos + length


def wasm_facts(path):
    """The custom sections of a WebAssembly module, the modules its imports come from and the
    names it exports, read from the binary format."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\0asm\1\0\0\0":
        raise ValueError("%s is no WebAssembly module" % path)
    facts = {"custom": [], "import_modules": set(), "exports": set()}
    pos = 8
    while pos < len(data):
        section, pos = data[pos], pos + 1
        size, pos = _leb128(data, pos)
        body, end = pos, pos + size
        if section == 0:
            facts["custom"].append(_name(data, body)[0])
        elif section in (2, 7):  # imports, exports: a vector of entries led by their names
            count, body = _leb128(data, body)
            for _ in range(count):
                if section == 2:
                    module, body = _name(data, body)
                    facts["import_modules"].add(module)
                    _, body = _name(data, body)
                    kind, body = data[body], body + 1
                    if kind == 0:  # a function: its type's index
                        _, body = _leb128(data, body)
                    elif kind == 3:  # a global: its value type and mutability
                        body += 2
                    else:  # a table (its element type first) or a memory: its limits
                        body += 1 if kind == 1 else 0
                        flags, body = data[body], body + 1
                        _, body = _leb128(data, body)
                        if flags & 1:
                            _, body = _leb128(data, body)
                else:
                    name, body = _name(data, body)
                    facts["exports"].add(name)
                    _, body = _leb128(data, body + 1)
        pos = end
    return facts
