"""Quarnel64 from Python: split meshes by UV tile, survey them, unpack them
for engines without UDIMs, pack many materials into UDIM tiles, and call
the module's entry points.

Standard library only. ``split``, ``survey``, ``unpack`` and ``pack`` run
the programs shipped with Quarnel64 (``quarnel-split --json``,
``quarnel-tiles --json``, ``quarnel-unpack --json`` and ``quarnel-pack
--json``) and read their JSON; ``Module``
loads ``Quarnel64.dll`` or ``Quarnel64.so`` with ctypes and calls its ten
entry points as the host application does.

The programs are looked for inside this module (``bin/``, where the wheel
installs them with the library), then in the folder named by the environment
variable ``QUARNEL64_BIN``, then where the unpacked package puts them beside
this module (``bin/`` on Linux, the package's top folder on Windows), then on
``PATH``.
"""

import ctypes
import json
import operator
import os
import shutil
import signal
import subprocess
import threading
import warnings

__all__ = ["QuarnelError", "QuarnelWarning", "SplitResult", "split", "survey", "unpack", "Module",
           "ENTRY_POINTS"]

try:
    from ._version import __version__  # the release, written by the build
except ImportError:  # the sources themselves
    __version__ = "unknown"

#: The module's entry points, each ``float name(char* text, double value, char* buffer)``.
ENTRY_POINTS = (
    "Version",
    "processUvTiles",
    "listFiles",
    "selectFiles",
    "getFile",
    "directoryExists",
    "directoryCreate",
    "directoryClear",
    "createDatFile",
    "cleanLayerName",
)


class QuarnelError(RuntimeError):
    """A program failed. ``str(error)`` is its message; ``status`` is its exit
    status (1: the mesh cannot be read, 2: a bad command line or naming
    refused, 3: a tile file could not be written, 4: ``unpack`` met faces
    across a tile border with ``crossing="fail"``, or ``pack`` a material
    with faces outside 0..1 with ``wrapping="fail"``, 5: every tile file was
    written but ``quarnel-split``'s output was lost, 6: ``split`` with
    ``strict`` of a mesh that occupies no tile) and ``manifest`` what
    it printed as JSON, if anything (``quarnel-split`` always prints one,
    with the tiles written before the failure). ``kind`` is the manifest's
    ``failure.kind``, a word that stays from release to release
    (``"mesh_missing"``, ``"no_space"``, ``"interrupted"``, ... as the
    user's guide lists them), or None where there is no manifest. A
    KeyboardInterrupt during a run is passed on to the program, which
    removes its temporaries before the interrupt goes on."""

    def __init__(self, message, status, manifest=None, kind=None):
        super().__init__(message)
        self.status = status
        self.manifest = manifest
        failure = manifest.get("failure") if isinstance(manifest, dict) else None
        self.kind = kind or (failure.get("kind") if isinstance(failure, dict) else None)


class QuarnelWarning(UserWarning):
    """A warning of a program (an old tile left beside the new ones, a mesh
    with no texture coordinates in any tile, a name Windows cannot hold), as
    the program tells it on standard error, without its prefix."""


class SplitResult(list):
    """What ``split`` answers: the tile records, as a list, with the rest of
    the manifest beside them: ``old_tiles`` (the files of the folder named
    for tiles the mesh does not occupy, each ``u``, ``v``, ``udim``,
    ``name``, ``path`` and ``removed``), ``warnings`` (the program's, as
    texts), ``dry_run``, ``skipped`` (``if_changed`` found the tiles
    current), ``identity`` (the mesh's ``bytes``, ``modified`` and
    ``fingerprint``, or None) and ``manifest``, the whole manifest as a
    dict."""

    def __init__(self, manifest):
        super().__init__(manifest["tiles"])
        self.manifest = manifest
        self.old_tiles = manifest.get("old_tiles", [])
        self.warnings = manifest.get("warnings", [])
        self.dry_run = manifest.get("dry_run", False)
        self.skipped = manifest.get("skipped", False)
        self.identity = manifest.get("mesh_identity")


def _program(name):
    """The path of the shipped program ``name``."""
    inside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")
    package = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    folders = [inside, os.environ.get("QUARNEL64_BIN"), os.path.join(package, "bin"), package]
    for folder in filter(None, folders):
        for candidate in (name, name + ".exe"):
            path = os.path.join(folder, candidate)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    found = shutil.which(name)
    if found is None:
        raise QuarnelError(name + " not found: set QUARNEL64_BIN to the folder holding it", 127)
    return found


def _communicate(child, progress):
    """The child's standard output and error; with ``progress``, each JSON line
    of its standard error goes to ``progress`` as it comes, the rest is kept.
    Read here rather than by ``communicate()``, which on a KeyboardInterrupt
    first waits a quarter of a second for the child before it lets go: time
    in which a program that was not sent the interrupt runs on."""
    collected = {}
    reader = threading.Thread(target=lambda: collected.update(out=child.stdout.read()))
    reader.start()
    kept = []
    for line in child.stderr:
        try:
            figures = json.loads(line) if progress and line.startswith(b"{") else None
        except ValueError:
            figures = None
        if isinstance(figures, dict):
            if "outcome" not in figures:  # the last record: the manifest says it all
                progress(figures)
        else:
            kept.append(line)
    reader.join()
    child.wait()
    return collected.get("out", b""), b"".join(kept)


def _run_json(name, arguments, progress=None):
    """Runs a program for its JSON; raises QuarnelError when it fails."""
    for argument in arguments:
        if ("\0" if isinstance(argument, str) else b"\0") in argument:
            raise QuarnelError("%r holds a NUL character, which no path or name can hold"
                               % (argument,), 2, kind="bad_command_line")
    with subprocess.Popen([_program(name)] + arguments, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as child:
        try:
            stdout, stderr = _communicate(child, progress)
        except BaseException:
            # A KeyboardInterrupt, or an exception of `progress`: passed on
            # as Ctrl-C, so the program removes its temporaries (on Windows
            # the console sends Ctrl-C to the program itself).
            if os.name != "nt":
                child.send_signal(signal.SIGINT)
            child.stderr.read()
            child.wait()
            raise
    done = subprocess.CompletedProcess(child.args, child.returncode, stdout, stderr)
    output = done.stdout.decode("utf-8", "surrogateescape")
    try:
        answer = json.loads(output) if output.strip() else None
    except ValueError:
        answer = None
    # The program's warnings go on as Python's, from the manifest that
    # keeps them (also a failed run's: they may say why).
    for warning in (answer.get("warnings") or [] if isinstance(answer, dict) else []):
        warnings.warn("%s: %s" % (name, warning), QuarnelWarning, stacklevel=3)
    if done.returncode != 0 or answer is None:
        message = done.stderr.decode("utf-8", "replace").strip()
        raise QuarnelError(message or "%s failed with status %d" % (name, done.returncode),
                           done.returncode, answer)
    return answer


def split(mesh, out=None, names="numbered", progress=None, clean=False, dry_run=False,
          strict=False, if_changed=None):
    """Splits the OBJ file ``mesh`` by UV tile with ``quarnel-split``.

    ``out`` is the folder for the tile files (default: the mesh's folder,
    made when missing); ``names`` is ``"numbered"`` (``tile_1001.obj``),
    ``"uv"`` (``tile_u0_v0.obj``) or a pattern such as
    ``"<NAME>.<UDIM>.obj"`` (tokens ``<UDIM>``, ``<UVTILE>``, ``<U>``,
    ``<V>``, ``<NAME>``). ``clean`` removes, once every tile is written, the
    files of the folder named for tiles the mesh does not occupy (never a
    read-only file or a link); ``dry_run`` finds the tiles and checks the
    names as before writing, and writes nothing. ``strict`` makes a mesh that
    occupies no tile a failure (status 6, kind ``"no_tiles"``);
    ``if_changed`` names the manifest of an earlier split (its JSON saved to
    a file): when its mesh identity is this mesh's and every tile it names
    is there at its size, nothing is split and the result, its
    ``skipped`` True, lists those tiles.

    Returns a SplitResult: a list of one record per tile, in the split's
    order (a dict with ``u``, ``v``, ``udim`` for u of 0 to 9, ``name``,
    ``path``, ``bytes`` and ``written``), with ``old_tiles``, ``warnings``
    ``skipped``, ``identity`` (the manifest's ``mesh_identity``: ``bytes``,
    ``modified``, ``fingerprint``) and ``manifest`` beside it. Each of the program's warnings is also
    given as a QuarnelWarning through ``warnings.warn``. A path whose bytes
    are not UTF-8 (Linux) comes back as ``os.fsdecode`` gives it, so it
    names the file.

    ``progress``, if given, is called a few times a second with a dict of
    how far the split is: ``pass`` and ``passes`` (0 until the first pass
    has found the tiles), ``bytes_read`` of ``mesh_bytes`` in this pass,
    ``mb_per_s``, ``seconds_left`` (None while unknown), ``tiles_done`` and
    ``tiles``; an exception it raises stops the split as Ctrl-C would (on
    Windows, once the split has run to its end) and goes on. Raises
    QuarnelError with the program's message when the mesh cannot be read,
    the naming is refused or a tile file cannot be written.
    """
    arguments = ["--json", "--quiet", "--names", names]
    if out is not None:
        arguments += ["--out", os.fspath(out)]
    if progress is not None:
        arguments.append("--progress-json")
    if clean:
        arguments.append("--clean")
    if dry_run:
        arguments.append("--dry-run")
    if strict:
        arguments.append("--strict")
    if if_changed is not None:
        arguments += ["--if-changed", os.fspath(if_changed)]
    return SplitResult(_run_json("quarnel-split", arguments + ["--", os.fspath(mesh)], progress))


def survey(mesh):
    """What a split of ``mesh`` would write, and why, without writing it:
    ``quarnel-tiles --json`` as a dict (``schema``, ``mesh``, ``tiles`` with
    ``u``, ``v``, ``udim``, names, counts and ``file_bytes``, totals and
    ``warnings``). ``mesh`` is an OBJ file, or a folder holding
    ``output.obj``. Raises QuarnelError when the mesh cannot be read."""
    return _run_json("quarnel-tiles", ["--json", "--", os.fspath(mesh)])


def unpack(mesh, out=None, layout="materials", material=None, names=None, crossing="keep",
           threads=None, all=False):
    """Makes the UDIM mesh ``mesh`` (an OBJ file, or a folder holding
    ``output.obj``) ready for engines without UDIMs with ``quarnel-unpack``:
    a material a tile, texture coordinates moved exactly into 0..1.

    ``out`` is the output folder (default: ``<NAME>_unpacked`` beside the
    mesh); ``layout`` is ``"materials"`` (one mesh, ``<NAME>.obj`` and
    ``<NAME>.mtl``) or ``"files"`` (one OBJ a tile); ``material`` and
    ``names`` are the patterns of the tile materials' and files' names
    (defaults ``"<MATERIAL>_<UDIM>"`` and ``"<NAME>_<UDIM>.obj"``);
    ``crossing`` is ``"keep"`` (faces across a tile border are written and
    reported) or ``"fail"`` (nothing is written when there is one);
    ``threads`` is how many threads read and write the mesh (default: one a
    processor, at most 8; the outputs are the same with any number);
    ``all`` unpacks every material, also those whose maps are ordinary files
    (by default they keep their faces and coordinates as they are).

    Returns the manifest as a dict: ``outputs`` (``name``, ``path``,
    ``bytes``), ``tiles`` (``u``, ``v``, ``udim``, ``faces``, ``materials``
    and, one file a tile, ``file``), ``untiled_elements``,
    ``crossing_faces``, ``crossing_lines``, ``notes``, ``warnings`` and
    ``failure`` (None, or ``reason``). Each warning is also given as a
    QuarnelWarning through ``warnings.warn``.
    Raises QuarnelError with the program's message and status when the mesh
    cannot be read, the naming is refused, an output cannot be written or a
    face crosses a border with ``crossing="fail"`` (status 4).
    """
    arguments = ["--json", "--quiet", "--layout", layout, "--crossing", crossing]
    for option, value in (("--out", out), ("--material", material), ("--names", names)):
        if value is not None:
            arguments += [option, os.fspath(value)]
    if threads is not None:
        arguments += ["--threads", str(operator.index(threads))]
    if all:
        arguments.append("--all")
    return _run_json("quarnel-unpack", arguments + ["--", os.fspath(mesh)])


def pack(mesh, out=None, material=None, tiles=None, start=1001, textures="link",
         wrapping="leave", threads=None):
    """Makes the textured materials of ``mesh`` (an OBJ file, or a folder
    holding ``output.obj``) one UDIM material with ``quarnel-pack``, each
    material in a tile of its own: the way back from :func:`unpack`.

    ``out`` is the output folder (default: ``<NAME>_packed`` beside the
    mesh); ``material`` the UDIM material's name (default: the mesh's
    ``<NAME>``); ``tiles`` a mapping of material names to UDIM numbers
    (``{"head": 1001}``), the others taking the next free tiles from
    ``start`` in the order of their first use; ``textures`` is ``"link"``
    (each tile's file a hard link of the material's image, a copy where
    links are refused), ``"copy"`` or ``"none"`` (the names only);
    ``wrapping`` is ``"leave"`` (a material with faces outside 0..1 is left
    as it is and reported) or ``"fail"`` (nothing is written when there is
    one); ``threads`` how many threads read the mesh.

    Returns the manifest as a dict: ``outputs`` (``name``, ``path``,
    ``bytes``, for textures ``how``), ``udim_materials`` (``name``,
    ``tiles`` with ``udim``, ``u``, ``v``, ``faces``, ``materials`` and
    ``textures``), ``left_out`` (``material``, ``reason``, ``faces``,
    ``lines``), ``warnings`` and ``failure``. Each warning is also given as
    a QuarnelWarning. Raises QuarnelError with the program's message and
    status when the mesh cannot be read, a tile or name is refused, an
    output cannot be written or a texture's name is another file's (status
    3), or a material wraps with ``wrapping="fail"`` (status 4).
    """
    arguments = ["--json", "--quiet", "--textures", textures, "--wrapping", wrapping,
                 "--start", str(operator.index(start))]
    for option, value in (("--out", out), ("--material", material)):
        if value is not None:
            arguments += [option, os.fspath(value)]
    for name, udim in (tiles or {}).items():
        arguments += ["--tile", "%s=%d" % (os.fsdecode(name), operator.index(udim))]
    if threads is not None:
        arguments += ["--threads", str(operator.index(threads))]
    return _run_json("quarnel-pack", arguments + ["--", os.fspath(mesh)])


def _encode(text):
    """Texts go to the module 8-bit: on Windows in the code page of the file
    functions, elsewhere as the file system's bytes."""
    text = os.fspath(text)
    if isinstance(text, bytes):
        return text
    return text.encode("mbcs") if os.name == "nt" else os.fsencode(text)


#: The room given to an entry point when the caller gives no buffer: the
#: longest path Windows allows, 32,767 UTF-16 units, at up to 3 bytes each in
#: the UTF-8 code page, and its NUL (Linux paths are shorter).
DEFAULT_BUFFER_SIZE = 3 * 32767 + 1


def _writable(data, room=0):
    """A writable NUL-terminated area for ``data``: the caller's own ctypes
    buffer as it is (so what the module writes into it shows), or a fresh
    copy of a text, of at least ``room`` bytes."""
    if isinstance(data, ctypes.Array):
        return data
    data = _encode(data if data is not None else b"")
    return ctypes.create_string_buffer(data, max(len(data) + 1, room))


class Module:
    """``Quarnel64.dll`` or ``Quarnel64.so`` loaded from ``path``, with its ten
    entry points as methods called exactly as the host calls them::

        module = Module("lib/Quarnel64.so")
        module.processUvTiles("meshes/", 1.0)         # 1.0 when every tile was written
        buffer = ctypes.create_string_buffer(quarnel64.DEFAULT_BUFFER_SIZE)
        count = module.listFiles("meshes/", 1.0)
        module.getFile("", 0, buffer)                 # 0.0, and buffer.value is the name

    No entry point is told the size of ``buffer``: ``getFile`` writes the
    whole entry and its NUL whatever the room, so a buffer of your own must
    hold the longest path the entries can be (DEFAULT_BUFFER_SIZE bytes
    always do); a shorter one is overrun.

    Each method is ``name(text="", value=0.0, buffer=None) -> float``.
    ``text`` and ``buffer`` are str or bytes (copied into a writable area of
    at least DEFAULT_BUFFER_SIZE bytes for ``buffer``) or a
    ctypes buffer (passed as it is, so that what the module writes back, as
    ``getFile`` into ``buffer`` and ``cleanLayerName`` into ``text``, can be
    read from it). A str is encoded as the module reads paths. ``value`` is a
    float, read by the module as a flag (exactly 1.0) or an integer. The
    answers and their senses are those of the user's guide.
    """

    def __init__(self, path):
        self._library = ctypes.CDLL(os.fspath(path))
        for name in ENTRY_POINTS:
            function = getattr(self._library, name)
            function.restype = ctypes.c_float
            function.argtypes = (ctypes.c_char_p, ctypes.c_double, ctypes.c_char_p)
            setattr(self, name, self._entry(function))

    @staticmethod
    def _entry(function):
        def call(text="", value=0.0, buffer=None):
            return function(_writable(text), float(value),
                            _writable(buffer, DEFAULT_BUFFER_SIZE))

        call.__name__ = function.__name__
        call.__doc__ = "%s(text, value, buffer) -> float, as the host calls it." % function.__name__
        return call
