"""Makes the Python package's wheel: the quarnel64 module with the shipped
programs and library inside it (quarnel64/bin/), so that `pip install` of the
one file gives a working module with no network and nothing else to set.

    make_wheel.py --out DIR --version 2.2 --module python/quarnel64
                  [--binary PATH ...] (--platform win_amd64 | --objdump OBJDUMP)

A wheel is a zip with the package's files and, in NAME-VERSION.dist-info/,
METADATA, WHEEL, entry_points.txt (a command for each program, which pip
installs into the environment's bin/ or Scripts\\) and RECORD (each file's
SHA-256 and size). On Linux the
platform tag is manylinux_2_N_x86_64, N the newest glibc symbol version the
binaries need (objdump -T), so pip installs it where they run. Standard
library only; the wheel's entries are sorted and dated 1980, so the same
inputs make the same wheel.
"""

import argparse
import base64
import hashlib
import os
import re
import subprocess
import sys
import zipfile

NAME = "quarnel64"
SUMMARY = "Quarnel64 from Python: quarnel-split, quarnel-tiles and the library's entry points"


def glibc_minor(objdump, binaries):
    """The newest GLIBC_2.N that any of the binaries needs."""
    newest = 0
    for binary in binaries:
        symbols = subprocess.run([objdump, "-T", binary], check=True, stdout=subprocess.PIPE,
                                 universal_newlines=True).stdout
        for minor in re.findall(r"\bGLIBC_2\.(\d+)", symbols):
            newest = max(newest, int(minor))
    return newest


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--module", required=True, help="the folder of the module's .py files")
    parser.add_argument("--binary", action="append", default=[],
                        help="a program or library, put into quarnel64/bin/")
    parser.add_argument("--platform")
    parser.add_argument("--objdump")
    options = parser.parse_args()

    platform = options.platform
    if not platform:
        platform = "manylinux_2_%d_x86_64" % glibc_minor(options.objdump, options.binary)
    tag = "py3-none-" + platform
    dist_info = "%s-%s.dist-info" % (NAME, options.version)

    # (name in the wheel, bytes, executable)
    entries = []
    for file_name in sorted(os.listdir(options.module)):
        if file_name.endswith(".py"):
            with open(os.path.join(options.module, file_name), "rb") as source:
                entries.append((NAME + "/" + file_name, source.read(), False))
    for path in options.binary:
        with open(path, "rb") as source:
            entries.append((NAME + "/bin/" + os.path.basename(path), source.read(), True))
    entries.sort()
    metadata = ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\n"
                "Requires-Python: >=3.8\nLicense: MIT\n" % (NAME, options.version, SUMMARY))
    wheel = ("Wheel-Version: 1.0\nGenerator: quarnel64 make_wheel.py\n"
             "Root-Is-Purelib: false\nTag: %s\n" % tag)
    entries.append((dist_info + "/METADATA", metadata.encode(), False))
    entries.append((dist_info + "/WHEEL", wheel.encode(), False))
    # A command for each program in the wheel (quarnel-split runs
    # quarnel64/bin/quarnel-split), which pip installs into the environment.
    commands = sorted(program for program in (os.path.basename(path) for path in options.binary)
                      if program.startswith("quarnel-"))
    scripts = ["%s = quarnel64._commands:%s" % (command, command[len("quarnel-"):])
               for command in (re.sub(r"\.exe$", "", program) for program in commands)]
    entry_points = "[console_scripts]\n" + "".join(line + "\n" for line in scripts)
    entries.append((dist_info + "/entry_points.txt", entry_points.encode(), False))
    record = [record_line(name, data) for name, data, _ in entries]
    record.append(dist_info + "/RECORD,,")
    entries.append((dist_info + "/RECORD", ("\n".join(record) + "\n").encode(), False))

    path = os.path.join(options.out, "%s-%s-%s.whl" % (NAME, options.version, tag))
    for old in os.listdir(options.out):
        if old.startswith(NAME + "-") and old.endswith(".whl"):
            os.remove(os.path.join(options.out, old))
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, executable in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            # pip gives an installed file its execute bits from these.
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            archive.writestr(info, data)
    os.replace(path + ".tmp", path)
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
