"""A .glb made from an unpacked mesh holds a material per tile, each with
its tile's image embedded, and every face under one of them.

    python3 gltf_check.py SCENE.glb IMAGE...   (one image a tile)
"""
import json
import struct
import sys


def read_glb(path):
    data = open(path, "rb").read()
    magic, _, _ = struct.unpack_from("<4sII", data, 0)
    if magic != b"glTF":
        sys.exit(f"{path} is no .glb")
    length, kind = struct.unpack_from("<I4s", data, 12)
    document = json.loads(data[20:20 + length])
    blob_length, _ = struct.unpack_from("<I4s", data, 20 + length)
    blob = data[28 + length:28 + length + blob_length]
    return document, blob


def main():
    glb, images = sys.argv[1], sys.argv[2:]
    document, blob = read_glb(glb)

    def image_bytes(texture):
        image = document["images"][document["textures"][texture]["source"]]
        view = document["bufferViews"][image["bufferView"]]
        start = view.get("byteOffset", 0)
        return blob[start:start + view["byteLength"]]

    textured = {}  # material: the bytes of its base colour image
    for number, material in enumerate(document["materials"]):
        texture = material.get("pbrMetallicRoughness", {}).get("baseColorTexture")
        if texture is not None:
            textured[number] = image_bytes(texture["index"])
    wanted = sorted(open(image, "rb").read() for image in images)
    if sorted(textured.values()) != wanted:
        sys.exit(f"{glb}: {len(textured)} textured materials, not one for each of {images}")
    used = {p.get("material") for mesh in document["meshes"] for p in mesh["primitives"]}
    if not set(textured) <= used:
        sys.exit(f"{glb}: a tile's material has no faces")
    print(f"{glb}: {len(textured)} tiles, each its own material and image")


main()
