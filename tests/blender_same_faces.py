# Blender's own OBJ importer reads each mesh and its unpacked copy the same:
# the same faces, in the same order, at the same places, each face's texture
# coordinates moved by the whole tile its new material names (M_1002: one to
# the right), or unmoved where its material stayed. (Blender 3.4 passes over
# a face with a comment after its corners, in both alike.)
#
#   blender -b --factory-startup --python-exit-code 1 -P blender_same_faces.py -- \
#       MESH UNPACKED [MESH UNPACKED ...]
import re
import sys

import bpy


def faces_of(path):
    """Each face as Blender reads it: (material, corner positions, corner UVs)."""
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.obj_import(filepath=path)
    faces = []
    for obj in bpy.context.scene.objects:
        if obj.type != "MESH":
            continue
        mesh = obj.data
        uvs = mesh.uv_layers.active.data if mesh.uv_layers.active else None
        for polygon in mesh.polygons:
            material = mesh.materials[polygon.material_index].name if mesh.materials else ""
            corners = list(polygon.loop_indices)
            places = [tuple(mesh.vertices[mesh.loops[i].vertex_index].co) for i in corners]
            coordinates = [tuple(uvs[i].uv) if uvs else (0.0, 0.0) for i in corners]
            faces.append((material, places, coordinates))
    return faces


def tile_of(original, unpacked):
    """The tile the unpacked material names for the original one: (u, v)."""
    if unpacked == original:
        return (0, 0)
    # Faces before any usemtl have no material in Blender, `default` unpacked.
    found = re.fullmatch(re.escape(original or "default") + r"_(\d{4})", unpacked)
    if not found:
        raise AssertionError(f"material {original} became {unpacked}")
    number = int(found.group(1)) - 1001
    return (number % 10, number // 10)


def compare(mesh, unpacked):
    before, after = faces_of(mesh), faces_of(unpacked)
    if len(before) != len(after):
        raise AssertionError(f"{mesh}: {len(before)} faces, unpacked {len(after)}")
    for number, ((m0, p0, t0), (m1, p1, t1)) in enumerate(zip(before, after), 1):
        where = f"{mesh}, face {number}"
        if p0 != p1:
            raise AssertionError(f"{where}: corners at {p0}, unpacked at {p1}")
        du, dv = tile_of(m0, m1)
        for (u0, v0), (u1, v1) in zip(t0, t1):
            if abs(u0 - du - u1) > 1e-6 or abs(v0 - dv - v1) > 1e-6:
                raise AssertionError(f"{where} ({m0} to {m1}): {t0} became {t1}")
    print(f"{mesh}: {len(before)} faces read alike")


def main():
    paths = sys.argv[sys.argv.index("--") + 1:]
    for mesh, unpacked in zip(paths[0::2], paths[1::2]):
        compare(mesh, unpacked)


main()
