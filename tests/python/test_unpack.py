"""quarnel64.unpack against this build's quarnel-unpack, on the scene fixture
of tests/data/unpack: its outputs read back by the plain OBJ reader below,
which knows nothing of how they were written, and by assimp's command-line
tool where it is installed."""

import decimal
import math
import os
import shutil
import subprocess

import pytest

import quarnel64

# The scene's bump map names one tile on purpose, and its normal maps are
# not there; their warnings are checked by the program's own tests.
pytestmark = pytest.mark.filterwarnings(
    "ignore:.*(metal_bump|wood_n):quarnel64.QuarnelWarning")

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "unpack")


def copy_scene(tmp_path):
    scene = tmp_path / "scene"
    scene.mkdir()
    for name in ("scene.obj", "scene.mtl"):
        shutil.copy(os.path.join(DATA, name), scene / name)
    shutil.copytree(os.path.join(DATA, "textures"), scene / "textures")
    return scene


def read_obj(path):
    """The elements of an OBJ file in order, as (keyword, material, corners),
    each corner (position, texture coordinate or None, normal or None) as the
    texts of the numbers that define them."""
    text = path.read_bytes().decode().replace("\\\r\n", " ").replace("\\\n", " ")
    lists = {"v": [], "vt": [], "vn": []}
    elements, material = [], None

    def at(key, index):
        if not index:
            return None
        index = int(index)
        return lists[key][index - 1 if index > 0 else len(lists[key]) + index]

    for line in text.splitlines():
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0] == "vt":
            lists["vt"].append(tuple((words[1:3] + ["0", "0"])[:2]))
        elif words[0] in lists:
            lists[words[0]].append(tuple(words[1:4]))
        elif words[0] == "usemtl":
            material = words[1]
        elif words[0] in ("f", "l", "p"):
            corners = []
            for word in words[1:]:
                v, vt, vn = (word.split("/") + ["", ""])[:3]
                corners.append((at("v", v), at("vt", vt), at("vn", vn)))
            elements.append((words[0], material, corners))
    return elements


def tile_of(corners):
    """The tile of the mean of a face's texture coordinates, in doubles."""
    coordinates = [c[1] for c in corners if c[1]]
    if not coordinates:
        return None
    return tuple(math.floor(sum(float(c[i]) for c in coordinates) / len(coordinates))
                 for i in (0, 1))


def moved(coordinate, tile):
    return tuple(decimal.Decimal(n) - t for n, t in zip(coordinate, tile))


def expected_material(material, tile):
    return material if tile is None else "%s_%d" % (material, 1001 + tile[0] + 10 * tile[1])


def test_materials_layout_keeps_each_face_in_order_and_moves_it_exactly(tmp_path):
    scene = copy_scene(tmp_path)
    manifest = quarnel64.unpack(scene / "scene.obj")
    before = read_obj(scene / "scene.obj")
    after = read_obj(scene / "scene_unpacked" / "scene.obj")
    assert len(after) == len(before) == 7
    for (keyword, material, corners), (keyword_out, material_out, corners_out) in zip(
            before, after):
        tile = tile_of(corners) if keyword == "f" else None
        assert keyword_out == keyword
        assert material_out == expected_material(material, tile)
        assert [c[0] for c in corners_out] == [c[0] for c in corners]  # positions
        assert [c[2] for c in corners_out] == [c[2] for c in corners]  # normals
        for corner, corner_out in zip(corners, corners_out):
            if tile is not None:
                # Exact: the decimal values, not their doubles.
                assert tuple(map(decimal.Decimal, corner_out[1])) == moved(corner[1], tile)
            else:
                assert corner_out[1] == corner[1]
    assert [o["name"] for o in manifest["outputs"]] == ["scene.obj", "scene.mtl"]
    assert manifest["crossing_faces"] == 1 and manifest["crossing_lines"] == [26]
    assert sorted(os.listdir(scene)) == ["scene.mtl", "scene.obj", "scene_unpacked", "textures"]


def test_files_layout_holds_every_face_once(tmp_path):
    scene = copy_scene(tmp_path)
    manifest = quarnel64.unpack(scene / "scene.obj", out=tmp_path / "files", layout="files")
    expected = []
    for keyword, material, corners in read_obj(scene / "scene.obj"):
        tile = tile_of(corners) if keyword == "f" else None
        expected.append((keyword, expected_material(material, tile), tuple(
            (c[0], moved(c[1], tile) if tile else c[1], c[2]) for c in corners)))
    found = []
    for output in manifest["outputs"]:
        if output["name"].endswith(".obj"):
            for keyword, material, corners in read_obj(tmp_path / "files" / output["name"]):
                tile = tile_of(corners) if keyword == "f" else None
                found.append((keyword, material, tuple(
                    (c[0], tuple(map(decimal.Decimal, c[1])) if tile else c[1], c[2])
                    for c in corners)))
    assert sorted(found, key=repr) == sorted(expected, key=repr)
    assert [(t["udim"], t["file"]) for t in manifest["tiles"]] == [
        (1001, "scene_1001.obj"), (1011, "scene_1011.obj"), (1002, "scene_1002.obj")]


def test_any_number_of_threads_writes_the_same(tmp_path):
    scene = copy_scene(tmp_path)
    outputs = []
    for threads in (1, 3):
        out = tmp_path / ("threads%d" % threads)
        quarnel64.unpack(scene / "scene.obj", out=out, threads=threads)
        outputs.append([(path.name, path.read_bytes()) for path in sorted(out.iterdir())])
    assert outputs[0] == outputs[1]
    with pytest.raises(quarnel64.QuarnelError, match="--threads takes") as raised:
        quarnel64.unpack(scene / "scene.obj", threads=0)
    assert raised.value.status == 2


def test_crossing_fail_raises_and_writes_nothing(tmp_path):
    scene = copy_scene(tmp_path)
    with pytest.raises(quarnel64.QuarnelError, match="crosses a tile border") as raised:
        quarnel64.unpack(scene / "scene.obj", crossing="fail", material="m_<UVTILE>")
    assert raised.value.status == 4
    assert raised.value.manifest["crossing_lines"] == [26]
    assert not (scene / "scene_unpacked").exists()


def test_refused_names_raise_with_status_2(tmp_path):
    scene = copy_scene(tmp_path)
    with pytest.raises(quarnel64.QuarnelError, match="would both be") as raised:
        quarnel64.unpack(scene / "scene.obj", layout="files", names="<NAME>_<V>.obj")
    assert raised.value.status == 2


@pytest.mark.skipif(os.name == "nt", reason="names of bytes that are not UTF-8 are Linux's")
def test_paths_that_are_not_utf8_come_back_through_fsencode(tmp_path):
    folder = os.path.join(os.fsencode(tmp_path), b"caf\xe9")
    os.mkdir(folder)
    with open(os.path.join(folder, b"m\xff.obj"), "wb") as mesh:
        mesh.write(b"v 0 0 0\nvt 1.5 0.5\nf 1/1 1/1 1/1\n")
    manifest = quarnel64.unpack(os.path.join(folder, b"m\xff.obj"))
    paths = [os.fsencode(output["path"]) for output in manifest["outputs"]]
    assert paths == [os.path.join(folder, b"m\xff_unpacked", name)
                     for name in (b"m\xff.obj", b"m\xff.mtl")]
    assert all(os.path.isfile(path) for path in paths)


def test_an_unreadable_mesh_raises_with_the_manifest(tmp_path):
    (tmp_path / "forward.obj").write_text("v 0 0 0\nvt 0.5 0.5\nf 1/1 2/1 1/1\n")
    with pytest.raises(quarnel64.QuarnelError, match="vertex 2 is not defined") as raised:
        quarnel64.unpack(tmp_path / "forward.obj")
    assert raised.value.status == 1
    assert not raised.value.manifest["written"]
    assert "vertex 2 is not defined" in raised.value.manifest["failure"]["reason"]


@pytest.mark.skipif(shutil.which("assimp") is None, reason="assimp-utils is not installed")
def test_assimp_reads_each_tile_material_with_its_maps(tmp_path):
    scene = copy_scene(tmp_path)
    quarnel64.unpack(scene / "scene.obj")
    again = scene / "scene_unpacked" / "again.obj"
    subprocess.run(["assimp", "export", str(scene / "scene_unpacked" / "scene.obj"), str(again)],
                   check=True, stdout=subprocess.DEVNULL)
    faces, outside = {}, 0
    for keyword, material, corners in read_obj(again):
        faces[material] = faces.get(material, 0) + 1
        coordinates = [float(n) for c in corners if c[1] for n in c[1]]
        outside += any(n < -1e-6 or n > 1 + 1e-6 for n in coordinates)
    assert faces == {"wood_1001": 3, "wood_1002": 1, "metal_1011": 1, "paint": 2}
    assert outside == 1  # the face across a tile border, alone
    materials = (scene / "scene_unpacked" / "again.mtl").read_text()
    for map_line in ("map_Kd ../textures/wood.1002.png", "map_Kd ../textures/wood.1001.png",
                     "bump ../textures/metal_bump.1001.png"):
        assert map_line in materials


def test_warnings_reach_python_and_the_manifest(tmp_path):
    mesh = tmp_path / "lost.obj"
    mesh.write_bytes(b"mtllib nowhere.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\n")
    with pytest.warns(quarnel64.QuarnelWarning, match="nowhere.mtl") as caught:
        manifest = quarnel64.unpack(mesh)
    assert manifest["warnings"] and len(caught) == len(manifest["warnings"])


def test_only_udim_materials_unless_all(tmp_path):
    real = tmp_path / "real"
    shutil.copytree(os.path.join(DATA, "real"), real)
    left = quarnel64.unpack(real / "brick.obj", out=tmp_path / "left")
    assert left["tiles"] == []
    assert any("brick has no UDIM maps" in note for note in left["notes"])
    with pytest.warns(quarnel64.QuarnelWarning, match="without a UDIM number"):
        every = quarnel64.unpack(real / "brick.obj", out=tmp_path / "every", all=True)
    assert [t["materials"][0]["name"] for t in every["tiles"]] == ["brick_1006"]
