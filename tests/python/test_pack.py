"""quarnel64.pack against this build's quarnel-pack, on the scene fixture of
tests/data/pack: the packed mesh read back by a plain OBJ reader, and the
way back through quarnel64.unpack."""

import decimal
import os
import shutil

import pytest

import quarnel64

# The scene's wall repeats its bricks and its eyes have no bump map on
# purpose; those warnings are checked by the program's own tests.
pytestmark = [pytest.mark.filterwarnings("ignore:.*material wall:quarnel64.QuarnelWarning"),
              pytest.mark.filterwarnings("ignore:.*has no map_Bump:quarnel64.QuarnelWarning")]

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "pack")
PACKED = ("head", "body", "arms", "eyes")


def copy_scene(tmp_path):
    scene = tmp_path / "scene"
    scene.mkdir()
    for name in ("scene.obj", "scene.mtl"):
        shutil.copy(os.path.join(DATA, name), scene / name)
    shutil.copytree(os.path.join(DATA, "textures"), scene / "textures")
    return scene


def faces_of(path):
    """The faces of an OBJ file in order, as (material, texture coordinates),
    each coordinate the decimal values of its text."""
    coordinates, faces, material = [], [], None
    for line in path.read_bytes().decode().replace("\\\r\n", " ").replace("\\\n", " ").splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "vt":
            coordinates.append(tuple(decimal.Decimal(n) for n in (words[1:3] + ["0"])[:2]))
        elif words[0] == "usemtl":
            material = words[1]
        elif words[0] == "f":
            corners = []
            for word in words[1:]:
                vt = (word.split("/") + [""])[1]
                if vt:
                    corners.append(coordinates[int(vt) - 1 if int(vt) > 0 else int(vt)])
            faces.append((material, corners))
    return faces


def test_each_material_in_its_tile_and_back_through_unpack(tmp_path):
    scene = copy_scene(tmp_path)
    with pytest.warns(quarnel64.QuarnelWarning, match="material wall"):
        manifest = quarnel64.pack(scene / "scene.obj")
    [udim] = manifest["udim_materials"]
    tiles = {t["materials"][0]["name"]: t["udim"] for t in udim["tiles"]}
    assert udim["name"] == "scene" and tiles == {"head": 1001, "body": 1002, "arms": 1003,
                                                 "eyes": 1004}
    assert [(m["material"], m["reason"]) for m in manifest["left_out"]] == [
        ("wall", "wrapping"), ("plain", "no maps")]
    for tile in udim["tiles"]:
        for texture in tile["textures"]:
            assert os.path.samefile(texture["path"], texture["source"])

    before = faces_of(scene / "scene.obj")
    packed = faces_of(scene / "scene_packed" / "scene.obj")
    for (material, corners), (material_out, corners_out) in zip(before, packed):
        if material in PACKED:
            u = tiles[material] - 1001
            assert material_out == "scene"
            assert corners_out == [(cu + u, cv) for cu, cv in corners]
        else:
            assert (material_out, corners_out) == (material, corners)

    quarnel64.unpack(scene / "scene_packed" / "scene.obj", out=tmp_path / "back")
    back = faces_of(tmp_path / "back" / "scene.obj")
    assert len(back) == len(before)
    for (material, corners), (_, corners_back) in zip(before, back):
        if material in PACKED and corners:
            assert corners_back == corners


def test_tiles_asked_for_and_the_start(tmp_path):
    scene = copy_scene(tmp_path)
    manifest = quarnel64.pack(scene / "scene.obj", out=tmp_path / "out", tiles={"eyes": 1011},
                              start=1005, textures="copy", material="<NAME>_set")
    [udim] = manifest["udim_materials"]
    assert udim["name"] == "scene_set"
    assert [(t["udim"], t["materials"][0]["name"]) for t in udim["tiles"]] == [
        (1005, "head"), (1006, "body"), (1007, "arms"), (1011, "eyes")]
    assert {o["how"] for o in manifest["outputs"] if "how" in o} == {"copy"}


def test_failures_raise_with_their_status_and_kind(tmp_path):
    scene = copy_scene(tmp_path)
    with pytest.raises(quarnel64.QuarnelError, match="--wrapping is fail") as raised:
        quarnel64.pack(scene / "scene.obj", wrapping="fail")
    assert (raised.value.status, raised.value.kind) == (4, "wrapping_faces")
    assert not (scene / "scene_packed").exists()
    (tmp_path / "taken" / "textures").mkdir(parents=True)
    (tmp_path / "taken" / "textures" / "scene_kd.1001.png").write_bytes(b"another image")
    with pytest.raises(quarnel64.QuarnelError, match="is taken by another file") as raised:
        quarnel64.pack(scene / "scene.obj", out=tmp_path / "taken")
    assert (raised.value.status, raised.value.kind) == (3, "name_taken")
    with pytest.raises(quarnel64.QuarnelError, match="both asked for tile 1002") as raised:
        quarnel64.pack(scene / "scene.obj", tiles={"head": 1002, "body": 1002})
    assert (raised.value.status, raised.value.kind) == (2, "naming_refused")
