# Imports .glb files into Blender (run by check.sh as `blender -b -P check.py -- FILES...`) and
# checks what arrives against what the file says it holds: a mesh object per node with a mesh,
# the triangles of every drawing, an armature per skin with a bone for each joint, and for a
# character with Head and foot bones that it stands on Blender's +Z and faces its front (-Y).
# Prints one line per file; exits 1 when any file falls short.
import json
import struct
import sys

# Debian 12's numpy no longer has the alias the importer of Blender 3.4 uses.
import numpy
numpy.bool = bool

import bpy


def gltf_json(path):
    with open(path, "rb") as f:
        data = f.read()
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length])


def expected(doc):
    """Mesh objects, triangles drawn and bones per skin, as the file describes them."""
    accessors = doc.get("accessors", [])
    mesh_triangles = []
    for mesh in doc.get("meshes", []):
        mesh_triangles.append(sum(accessors[p["indices"]]["count"] // 3 for p in mesh["primitives"]))
    nodes = doc.get("nodes", [])
    drawn = [n for n in nodes if "mesh" in n]
    return {
        "mesh_objects": len(drawn),
        "triangles": sum(mesh_triangles[n["mesh"]] for n in drawn),
        "joints": sorted(sorted(nodes[j].get("name", "") for j in s["joints"]) for s in doc.get("skins", [])),
    }


def arrived():
    depsgraph = bpy.context.evaluated_depsgraph_get()
    meshes = [o for o in bpy.context.scene.objects if o.type == "MESH"]
    triangles = 0
    for o in meshes:
        evaluated = o.evaluated_get(depsgraph)
        m = evaluated.to_mesh()
        m.calc_loop_triangles()
        triangles += len(m.loop_triangles)
        evaluated.to_mesh_clear()
    armatures = [o for o in bpy.context.scene.objects if o.type == "ARMATURE"]
    return meshes, triangles, armatures


def standing(armature):
    """Problems with a character's stance, or None when it has no Head and feet."""
    bones = armature.data.bones
    if "Head" not in bones or "L Foot" not in bones or "R Foot" not in bones:
        return None
    at = {n: armature.matrix_world @ bones[n].head_local for n in ("Head", "L Foot", "R Foot")}
    problems = []
    if not at["Head"].z > max(at["L Foot"].z, at["R Foot"].z) + 0.5:
        problems.append("head not above the feet: %s" % {k: tuple(round(c, 3) for c in v) for k, v in at.items()})
    # Facing -Y, Blender's front view: the left foot is on +X.
    if not at["L Foot"].x > at["R Foot"].x:
        problems.append("not facing -Y: left foot at x %.3f, right at %.3f" % (at["L Foot"].x, at["R Foot"].x))
    return problems


def check(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    want = expected(gltf_json(path))
    result = bpy.ops.import_scene.gltf(filepath=path)
    if result != {"FINISHED"}:
        return ["import failed: %s" % result]
    meshes, triangles, armatures = arrived()
    problems = []
    if len(meshes) != want["mesh_objects"]:
        problems.append("%d mesh objects, the file has %d" % (len(meshes), want["mesh_objects"]))
    if triangles != want["triangles"]:
        problems.append("%d triangles, the file draws %d" % (triangles, want["triangles"]))
    # Blender makes a bone of every joint, and of a node between joints that is none.
    bones = [set(b.name for b in a.data.bones) for a in armatures]
    if len(bones) != len(want["joints"]) or any(
            not any(set(j) <= b for b in bones) for j in want["joints"]):
        problems.append("armatures with bones %s, the file's skins have joints %s" % (
            [sorted(b) for b in bones], want["joints"]))
    stood = False
    for a in armatures:
        stance = standing(a)
        if stance is not None:
            stood = True
            problems += stance
    for o in meshes:
        if want["joints"] and o.find_armature() is None and any(
                m.type == "ARMATURE" for m in o.modifiers):
            problems.append("%s: armature modifier without an armature" % o.name)
    print("%s: %d mesh objects, %d triangles, %d armatures (%s bones)%s" % (
        path, len(meshes), triangles, len(armatures), ", ".join(str(len(b)) for b in bones) or "no", ", standing and facing front" if stood and not problems else ""))
    return problems


def main():
    files = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    bad = 0
    for path in files:
        try:
            problems = check(path)
        except Exception as e:  # a failed import is a finding, not a crash of the check
            problems = ["%s: %s" % (type(e).__name__, e)]
        for p in problems:
            print("  " + p)
        bad += bool(problems)
    print("%d files, %d that Blender did not take as written" % (len(files), bad))
    sys.exit(1 if bad or not files else 0)


main()
