#!/usr/bin/env python3
"""Checks the include rules of docs/ARCHITECTURE.md ("Who may include whom").

Reads the rules from that list, so the document is their one owner: each
entry names the folders it is about, then, after the colon and up to its
first ";", the folders they may include (text in parentheses explains and is
not read; "nothing" allows none, "anything" every folder). A folder may
always include its own files. Every #include "..." of a C or C++ source that
git knows in the tree is checked; a source in a folder the list does not
name fails too, so a new folder gets its rule. Exits 1 on any fault, naming
each include, its file and line.
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inl")
FOLDER = re.compile(r"`([A-Za-z0-9_.-]+)/`")


def entries(text):
    """The entries of the list, each joined into one line."""
    section = text.split("## Who may include whom", 1)[1].split("\n## ", 1)[0]
    joined = []
    for line in section.splitlines():
        if line.startswith("- "):
            joined.append(line[2:])
        elif line.startswith("  ") and joined:
            joined[-1] += " " + line.strip()
    return joined


def rules(text):
    """The folders each folder may include; None for any."""
    allowed = {}
    for entry in entries(text):
        subjects, _, rest = entry.partition("`:")
        subjects += "`"
        rest = rest.split(";", 1)[0]
        rest = re.sub(r"\([^)]*\)", "", rest)
        if rest.strip().startswith("anything"):
            may = None
        elif rest.strip().startswith("nothing"):
            may = set()
        else:
            may = set(FOLDER.findall(rest))
        for folder in FOLDER.findall(subjects):
            allowed[folder] = may
    return allowed


def sources():
    listed = subprocess.run(
        ["git", "ls-files", "--cached", "--others", "--exclude-standard"],
        cwd=ROOT, check=True, capture_output=True, text=True).stdout.split("\n")
    return [p for p in listed if p.endswith(SOURCES) and "/" in p and (ROOT / p).is_file()]


def target_folder(include, source):
    """The folder an include names: from the root, or `include/`'s header,
    or beside the source."""
    if "/" in include and (ROOT / include).exists():
        return include.split("/", 1)[0]
    if (ROOT / "include" / include).exists():
        return "include"
    return source.split("/", 1)[0]


def main():
    allowed = rules((ROOT / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8"))
    faults = []
    for source in sources():
        folder = source.split("/", 1)[0]
        if folder not in allowed:
            faults.append(f"{source}: the folder {folder}/ has no entry in the include rules")
            continue
        may = allowed[folder]
        lines = (ROOT / source).read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            found = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not found:
                continue
            target = target_folder(found.group(1), source)
            if may is not None and target != folder and target not in may:
                faults.append(f"{source}:{number}: includes {found.group(1)}, "
                              f"but {folder}/ may include only "
                              f"{', '.join(sorted(f + '/' for f in may)) or 'nothing of ours'}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes against docs/ARCHITECTURE.md's rules")
        return 1
    print("every include follows docs/ARCHITECTURE.md's rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
