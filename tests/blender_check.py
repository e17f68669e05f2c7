"""Run inside Blender (blender -b --factory-startup --python blender_check.py
-- ORIGINAL PACKED): Blender's OBJ importer reads the packed mesh's faces and
positions as the original's, each packed face under the UDIM material with
its texture coordinates moved by whole tiles, every other face as it was.
Prints "blender: the packed mesh reads as the original" or raises."""

import sys

import bpy


def faces_of(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.obj_import(filepath=path)
    faces = []
    for thing in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        mesh = thing.data
        uv = mesh.uv_layers.active
        for polygon in mesh.polygons:
            faces.append((
                [tuple(mesh.vertices[i].co) for i in polygon.vertices],
                [tuple(uv.data[i].uv) for i in polygon.loop_indices] if uv else None,
                mesh.materials[polygon.material_index].name if mesh.materials else None))
    return faces


original_path, packed_path = sys.argv[sys.argv.index("--") + 1:][:2]
original, packed = faces_of(original_path), faces_of(packed_path)
assert len(packed) == len(original), (len(packed), len(original))
moved = 0
for (positions, uvs, material), (positions_out, uvs_out, material_out) in zip(original, packed):
    assert positions_out == positions, (positions_out, positions)
    if material_out == material:
        assert uvs_out == uvs, (material, uvs_out, uvs)
        continue
    # A packed face: the same coordinates but for one whole offset.
    assert material_out == "scene", material_out
    offset = (round(uvs_out[0][0] - uvs[0][0]), round(uvs_out[0][1] - uvs[0][1]))
    assert offset != (0, 0) or uvs_out == uvs
    for (u, v), (u_out, v_out) in zip(uvs, uvs_out):
        assert abs(u_out - offset[0] - u) < 1e-5 and abs(v_out - offset[1] - v) < 1e-5, (
            material, uvs, uvs_out)
    moved += 1
assert moved == 7, moved  # head 3, body 1, arms 2 (one without coordinates), eyes 1
print("blender: the packed mesh reads as the original")
