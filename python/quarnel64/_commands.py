"""The commands the wheel installs, ``quarnel-split``, ``quarnel-unpack``,
``quarnel-tiles`` and ``quarnel-pack``: each runs the program of its name
inside this module with the command's arguments, standard streams and exit
status, so a venv's ``bin/`` (``Scripts\\`` on Windows) holds the programs
with nothing else to install or set."""

import os
import signal
import subprocess
import sys


def _run(name):
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")
    program = os.path.join(folder, name + (".exe" if os.name == "nt" else ""))
    arguments = [program] + sys.argv[1:]
    if not os.path.isfile(program):
        sys.stderr.write("%s: not in this installation of quarnel64 (%s)\n" % (name, folder))
        return 127
    if os.name != "nt":
        # The program takes over the process: a farm's SIGTERM, a closed
        # pipe and the exit status are its own, with no Python in between.
        os.execv(program, arguments)
    # Windows has no such exec. The console sends Ctrl-C to the program as
    # well, which stops itself cleanly; Python waits for it and gives its
    # status back (a status of 0x80000000 or more, such as 0xC000013A,
    # passes through sys.exit only as the negative int of its 32 bits).
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    status = subprocess.call(arguments)
    return status - (1 << 32) if status >= 1 << 31 else status


def split():
    return _run("quarnel-split")


def unpack():
    return _run("quarnel-unpack")


def tiles():
    return _run("quarnel-tiles")


def pack():
    return _run("quarnel-pack")
