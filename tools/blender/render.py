# Renders a .glb as Blender imports it, for a look by eye (the README's pictures):
# blender -b --factory-startup -P render.py -- IN.glb OUT.png [WIDTH HEIGHT]
# A three-quarter view from the front (Blender's -Y, glTF's +Z), Cycles on the processor.
import math
import sys

import numpy
numpy.bool = bool  # Debian 12's numpy lacks the alias Blender 3.4's importer uses

import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:]
source, target = args[0], args[1]
width, height = (int(args[2]), int(args[3])) if len(args) >= 4 else (480, 360)

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=source)
scene = bpy.context.scene
depsgraph = bpy.context.evaluated_depsgraph_get()

low = Vector((1e9, 1e9, 1e9))
high = -low
for o in scene.objects:
    if o.type != "MESH":
        continue
    evaluated = o.evaluated_get(depsgraph)
    mesh = evaluated.to_mesh()
    for v in mesh.vertices:
        p = evaluated.matrix_world @ v.co
        low = Vector(map(min, low, p))
        high = Vector(map(max, high, p))
    evaluated.to_mesh_clear()
centre = (low + high) / 2
size = max((high - low).length, 1e-3)

camera_data = bpy.data.cameras.new("camera")
camera_data.lens = 50
camera = bpy.data.objects.new("camera", camera_data)
scene.collection.objects.link(camera)
direction = Vector((0.9, -1.6, 0.7)).normalized()
camera.location = centre + direction * size * 1.55
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
scene.camera = camera

sun_data = bpy.data.lights.new("sun", "SUN")
sun_data.energy = 3.5
sun = bpy.data.objects.new("sun", sun_data)
sun.rotation_euler = (math.radians(40), math.radians(10), math.radians(30))
scene.collection.objects.link(sun)
world = bpy.data.worlds.new("world")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs[0].default_value = (0.32, 0.34, 0.38, 1)
world.node_tree.nodes["Background"].inputs[1].default_value = 0.9
scene.world = world

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 24
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = width, height
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGB"
scene.render.image_settings.compression = 100
scene.render.filepath = target
bpy.ops.render.render(write_still=True)
