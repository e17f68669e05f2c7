"""The Python module against this build's quarnel-split, quarnel-tiles and
module (QUARNEL64_BIN, QUARNEL64_MODULE and QUARNEL64_SAMPLE come from CTest)."""

import ctypes
import json
import os
import shutil

import pytest

import quarnel64

SAMPLE = os.environ["QUARNEL64_SAMPLE"]


@pytest.fixture
def module():
    if not os.environ.get("QUARNEL64_MODULE"):
        pytest.skip("no module that Python can load (a sanitizer build)")
    return quarnel64.Module(os.environ["QUARNEL64_MODULE"])


def test_split_gives_processUvTiles_files_and_records(tmp_path, module):
    by_module = tmp_path / "module"
    by_module.mkdir()
    shutil.copy(SAMPLE, by_module / "output.obj")
    assert module.processUvTiles(str(by_module) + os.sep, 1.0) == 1.0

    records = quarnel64.split(SAMPLE, out=tmp_path / "split")
    assert [(r["u"], r["v"], r["udim"], r["name"]) for r in records] == [
        (0, 0, 1001, "tile_1001.obj"), (0, 1, 1011, "tile_1011.obj"),
        (1, 0, 1002, "tile_1002.obj"), (1, 1, 1012, "tile_1012.obj")]
    for record in records:
        written = (tmp_path / "split" / record["name"]).read_bytes()
        assert record["written"] and record["bytes"] == len(written)
        assert record["path"].endswith(record["name"])
        assert written == (by_module / record["name"]).read_bytes()


def test_split_names_by_pattern_beside_the_mesh(tmp_path):
    mesh = tmp_path / "crate.obj"
    mesh.write_bytes(b"vt 0.5 0.5\nvt 10.5 0.5\n")
    records = quarnel64.split(mesh, names="<NAME>_<UVTILE>.obj")
    assert [r["name"] for r in records] == ["crate_u1_v1.obj", "crate_u11_v1.obj"]
    assert "udim" not in records[1]
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "crate.obj", "crate_u11_v1.obj", "crate_u1_v1.obj"]


@pytest.mark.parametrize("mesh, names, status, message", [
    ("missing.obj", "numbered", 1, "no such file"),
    ("mesh.obj", "<UDIM>.obj", 2, "has no <UDIM> number"),
    ("mesh.obj", "a/<U>.obj", 2, "path separator"),
])
def test_failures_raise_with_the_program_message(tmp_path, mesh, names, status, message):
    (tmp_path / "mesh.obj").write_bytes(b"vt 10.5 0.5\n")
    with pytest.raises(quarnel64.QuarnelError, match=message) as raised:
        quarnel64.split(tmp_path / mesh, out=tmp_path / "out", names=names)
    assert raised.value.status == status
    assert raised.value.kind == ("mesh_missing" if status == 1 else "naming_refused")
    assert not (tmp_path / "out").exists()


def test_failed_tile_keeps_the_manifest(tmp_path):
    (tmp_path / "tile_1011.obj").write_bytes(b"old")
    (tmp_path / "tile_1011.obj").chmod(0o444)
    with pytest.raises(quarnel64.QuarnelError, match="cannot create the tile file") as raised:
        quarnel64.split(SAMPLE, out=tmp_path)
    manifest = raised.value.manifest
    assert raised.value.status == 3
    assert [t["written"] for t in manifest["tiles"]] == [True, False, False, False]
    assert manifest["failure"]["name"] == "tile_1011.obj"
    assert raised.value.kind == "read_only"


def test_survey_matches_split(tmp_path):
    survey = quarnel64.survey(SAMPLE)
    records = quarnel64.split(SAMPLE, out=tmp_path)
    assert survey["schema"] == 1
    assert [(t["u"], t["v"], t["udim"], t["numbered_name"], t["file_bytes"])
            for t in survey["tiles"]] == [
        (r["u"], r["v"], r["udim"], r["name"], r["bytes"]) for r in records]
    with pytest.raises(quarnel64.QuarnelError, match="cannot open the mesh") as raised:
        quarnel64.survey(tmp_path / "missing.obj")
    assert (raised.value.status, raised.value.kind) == (1, "mesh_missing")


def test_module_entry_points_as_the_host_calls_them(tmp_path, module):
    assert set(quarnel64.ENTRY_POINTS) <= set(dir(module))
    assert module.Version() >= 2.0

    name = ctypes.create_string_buffer(b"a/b:c*d")
    assert module.cleanLayerName(name) == 4.0
    assert name.value == b"a_b_c_d"

    (tmp_path / "one.txt").write_bytes(b"")
    assert module.listFiles(str(tmp_path), 1.0) == 1.0
    entry = ctypes.create_string_buffer(256)
    assert module.getFile("", 0, entry) == 0.0
    assert entry.value == b"one.txt"
    assert module.getFile("", 1, entry) == 1.0

    assert module.directoryExists(tmp_path / "new") == 0.0
    assert module.directoryCreate(tmp_path / "new") == 0.0
    assert module.createDatFile(tmp_path / "new" / "x.dat") == 0.0
    assert module.directoryClear(tmp_path / "new") == 0.0


def test_paths_come_back_as_the_system_spells_them(tmp_path, monkeypatch):
    # A Latin-1 name is no UTF-8: the manifest escapes its bytes so that the
    # path Python reads names the file; a dash first is a mesh, not an option.
    monkeypatch.chdir(tmp_path)
    for mesh, folder in [(b"caf\xe9.obj", b"B\xf6den"), ("-\u65e5\u672c.obj", "\u8868")]:
        with open(mesh, "wb") as written:
            written.write(b"vt 0.5 0.5\nvt 1.5 0.5\n")
        records = quarnel64.split(os.fsdecode(mesh), out=os.fsdecode(folder),
                                  names="<NAME>.<UDIM>.obj")
        stem = os.fsdecode(mesh)[:-4]
        assert [r["name"] for r in records] == [stem + ".1001.obj", stem + ".1002.obj"]
        for record in records:
            assert os.fsencode(record["path"]) == os.fsencode(
                os.path.join(os.fsdecode(folder), record["name"]))
            assert os.path.getsize(record["path"]) == record["bytes"]


def test_split_tells_old_tiles_and_warnings_and_cleans_them(tmp_path):
    mesh = tmp_path / "m001.obj"
    mesh.write_bytes(b"vt 0.5 0.5\n")
    (tmp_path / "m001.1099.obj").write_bytes(b"old")
    names = "<NAME>.<UDIM>.obj"

    dry = quarnel64.split(mesh, names=names, dry_run=True)
    assert dry.dry_run and [t["written"] for t in dry] == [False]
    assert not (tmp_path / "m001.1001.obj").exists()
    assert [(o["udim"], o["removed"]) for o in dry.old_tiles] == [(1099, False)]

    with pytest.warns(quarnel64.QuarnelWarning, match=r"m001.1099.obj is named for tile u8 v9, "
                                                      r"which this mesh does not occupy \(--clean"):
        kept = quarnel64.split(mesh, names=names)
    assert [t["name"] for t in kept] == ["m001.1001.obj"] and len(kept.warnings) == 1
    assert kept.manifest["warnings"] == kept.warnings

    cleaned = quarnel64.split(mesh, names=names, clean=True)
    assert [(o["name"], o["removed"]) for o in cleaned.old_tiles] == [("m001.1099.obj", True)]
    assert cleaned.warnings == [] and not (tmp_path / "m001.1099.obj").exists()


def test_split_of_a_mesh_without_tiles_warns_or_with_strict_fails(tmp_path):
    (tmp_path / "empty.obj").write_bytes(b"")
    with pytest.warns(quarnel64.QuarnelWarning, match="no texture coordinates in any tile"):
        assert quarnel64.split(tmp_path / "empty.obj") == []
    with pytest.raises(quarnel64.QuarnelError, match="--strict") as raised:
        quarnel64.split(tmp_path / "empty.obj", strict=True)
    assert (raised.value.status, raised.value.kind) == (6, "no_tiles")


def test_split_if_changed_skips_current_tiles(tmp_path):
    mesh = tmp_path / "m.obj"
    shutil.copy(SAMPLE, mesh)
    first = quarnel64.split(mesh, out=tmp_path / "tiles")
    assert not first.skipped and first.identity["bytes"] == mesh.stat().st_size
    (tmp_path / "m.json").write_text(json.dumps(first.manifest))  # as Python saves it
    again = quarnel64.split(mesh, out=tmp_path / "tiles", if_changed=tmp_path / "m.json")
    assert again.skipped and list(again) == list(first) and again.identity == first.identity
    mesh.write_bytes(mesh.read_bytes() + b"vt 2.5 0.5\n")
    changed = quarnel64.split(mesh, out=tmp_path / "tiles", if_changed=tmp_path / "m.json")
    assert not changed.skipped and len(changed) == len(first) + 1


@pytest.mark.parametrize("names, message", [
    ("<UDIM>\0.obj", "NUL"),
    (".~tile.<U><V>0000", "temporaries"),
])
def test_names_no_file_can_hold_raise(tmp_path, names, message):
    with pytest.raises(quarnel64.QuarnelError, match=message) as raised:
        quarnel64.split(SAMPLE, out=tmp_path / "out", names=names)
    assert raised.value.status == 2
    assert not (tmp_path / "out").exists()


def _tile_mesh(path, tiles, lines):
    """A mesh whose `vt` lines lie in `tiles` (u, v pairs), `lines` of them each."""
    with open(path, "wb") as mesh:
        for u, v in tiles:
            mesh.write(("v 1 2 3\nvt %d.25 %d.75\n" % (u, v)).encode() * lines)


@pytest.fixture(scope="module")
def slow_split(tmp_path_factory):
    """A mesh that takes a while to split, and its tiles split whole."""
    folder = tmp_path_factory.mktemp("slow")
    _tile_mesh(folder / "mesh.obj", [(0, 0), (1, 0), (2, 0), (0, 1), (1, 1), (2, 1)], 150000)
    reference = {r["name"]: (folder / "whole" / r["name"]).read_bytes()
                 for r in quarnel64.split(folder / "mesh.obj", out=folder / "whole")}
    return folder / "mesh.obj", reference


@pytest.mark.skipif(os.name == "nt", reason="POSIX signals")
@pytest.mark.parametrize("signal_name, point", [
    ("SIGINT", "reading"), ("SIGTERM", "reading"),
    ("SIGINT", "writing"), ("SIGTERM", "writing"), ("SIGHUP", "writing"),
])
def test_interrupted_split_leaves_whole_tiles_and_no_temporary(tmp_path, slow_split,
                                                               signal_name, point):
    import subprocess
    mesh, reference = slow_split
    out = tmp_path / "out"
    out.mkdir()
    old = sorted(reference)[::2]
    for name in old:
        (out / name).write_bytes(b"old")
    child = subprocess.Popen([quarnel64._program("quarnel-split"), str(mesh), "--out", str(out),
                              "--json", "--progress-json"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if point == "reading":  # the first pass has begun
        assert json.loads(child.stderr.readline())["pass"] == 1
    if point == "writing":
        _wait_for_temporary(out, ".~tile.", child)
    manifest = _interrupt(child, signal_name)
    written = {t["name"] for t in manifest["tiles"] if t["written"]}
    assert sorted(p.name for p in out.iterdir()) == sorted(written | set(old))
    for name in written:
        assert (out / name).read_bytes() == reference[name], name
    for name in set(old) - written:
        assert (out / name).read_bytes() == b"old", name


def _assert_whole_tiles_only(folder, reference):
    """An interrupted split leaves no temporary and only whole tiles: the
    interrupt may land before the batch is put in place (no tile) or while
    it is (some tiles), depending on how fast the pass ran."""
    for path in folder.iterdir():
        assert not path.name.startswith(".~"), path.name
        assert path.read_bytes() == reference[path.name], path.name


@pytest.mark.skipif(os.name == "nt", reason="POSIX signals")
def test_keyboard_interrupt_is_passed_on(tmp_path, slow_split):
    import signal
    import threading
    mesh, reference = slow_split
    out = tmp_path / "out"

    def interrupt_once_writing():
        while not (out.is_dir() and any(p.name.startswith(".~tile.") for p in out.iterdir())):
            pass
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    threading.Thread(target=interrupt_once_writing, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        quarnel64.split(mesh, out=out)
    _assert_whole_tiles_only(out, reference)


@pytest.fixture(scope="module")
def slow_unpack(tmp_path_factory):
    """A mesh of faces in several tiles that takes a while to unpack."""
    folder = tmp_path_factory.mktemp("slow-unpack")
    with open(folder / "mesh.obj", "wb") as mesh:
        mesh.write(b"v 0 0 0\nv 1 0 0\nv 1 1 0\n")
        for u in range(6):
            mesh.write(("vt %d.25 0.25\nvt %d.5 0.25\nvt %d.5 0.5\n" % (u, u, u)).encode())
        mesh.write(b"".join(b"f 1/%d 2/%d 3/%d\n" % (3 * t + 1, 3 * t + 2, 3 * t + 3)
                            for t in range(6)) * 500000)
    return folder / "mesh.obj"


def _wait_for_temporary(folder, prefix, child=None):
    """Returns once a temporary named `prefix`... is in `folder` (or `child` ended)."""
    import time
    while not (folder.is_dir() and any(p.name.startswith(prefix) for p in folder.iterdir())):
        if child is not None and child.poll() is not None:
            return
        time.sleep(0.001)


def _interrupt(child, signal_name):
    """Sends `child` the signal and answers its manifest, which says so, as
    the status does."""
    import signal
    number = getattr(signal, signal_name)
    child.send_signal(number)
    stdout, stderr = child.communicate()
    assert child.returncode == 128 + number, stderr
    manifest = json.loads(stdout)
    assert manifest["failure"] == {"kind": "interrupted", "reason": "interrupted by " + signal_name}
    return manifest


@pytest.mark.skipif(os.name == "nt", reason="POSIX signals")
@pytest.mark.parametrize("signal_name", ["SIGINT", "SIGTERM", "SIGHUP"])
def test_interrupted_unpack_leaves_old_outputs_and_no_temporary(tmp_path, slow_unpack,
                                                                signal_name):
    import subprocess
    out = tmp_path / "out"
    out.mkdir()
    for name in ("mesh.obj", "mesh.mtl"):
        (out / name).write_bytes(b"old")
    child = subprocess.Popen([quarnel64._program("quarnel-unpack"), str(slow_unpack),
                              "--out", str(out), "--json", "--quiet"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _wait_for_temporary(out, ".~unpack.", child)
    manifest = _interrupt(child, signal_name)
    assert not manifest["written"] and manifest["outputs"] == []
    assert sorted(p.name for p in out.iterdir()) == ["mesh.mtl", "mesh.obj"]
    assert all((out / name).read_bytes() == b"old" for name in ("mesh.mtl", "mesh.obj"))


@pytest.mark.skipif(os.name == "nt", reason="POSIX signals")
def test_keyboard_interrupt_is_passed_on_by_unpack(tmp_path, slow_unpack):
    import signal
    import threading
    out = tmp_path / "out"

    def interrupt_once_writing():
        _wait_for_temporary(out, ".~unpack.")
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    threading.Thread(target=interrupt_once_writing, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        quarnel64.unpack(slow_unpack, out=out)
    assert not out.exists()  # the folder it made, its temporaries gone


def test_progress_reaches_the_callable_and_can_stop_the_split(tmp_path, slow_split):
    mesh, reference = slow_split
    seen = []
    records = quarnel64.split(mesh, out=tmp_path / "all", progress=seen.append)
    assert len(records) == len(reference)
    assert seen[0]["pass"] == 1 and seen[-1]["pass"] == seen[-1]["passes"] == 2
    assert seen[-1]["tiles_done"] == seen[-1]["tiles"] == len(reference)
    assert all(f["bytes_read"] <= f["mesh_bytes"] for f in seen)
    assert all(f["mesh"] == str(mesh) and "outcome" not in f for f in seen)  # the last is not

    class Enough(Exception):
        pass

    def stop_in_the_second_pass(figures):
        if figures["pass"] == 2 and figures["bytes_read"] > 0:
            raise Enough()

    if os.name != "nt":
        with pytest.raises(Enough):
            quarnel64.split(mesh, out=tmp_path / "stopped", progress=stop_in_the_second_pass)
        _assert_whole_tiles_only(tmp_path / "stopped", reference)
