# Stage export helper for Blender in background mode:
#   blender --background --factory-startup --python crop_map_chunk.py -- <crop_job.json>
# The job selects what runs: a sky preview (skybox_exr -> skybox_preview_png), then, when both
# chunk paths are given, a stage cut out of world_glb ("world_crop", the default) or a
# standalone model placed as a backdrop ("landmark").
import json
import math
import os
import sys

import bmesh
import bpy
from mathutils import Vector

PREVIEW_WIDTH = 1024
PREVIEW_HEIGHT = 512
RAY_LIFT = 25.0
RAY_LENGTH = 120.0
RAY_MIN_NORMAL_Z = 0.65
FALLBACK_MIN_NORMAL_Z = 0.75
FALLBACK_SAMPLES = 200
FLOOR_DISTANCES = (2.0, 5.0, 10.0, 18.0, 28.0)
KEEP_WHOLE_FACTOR = 1.5
TRIM_FACTOR = 1.35
LANDMARK_FRONT_OFFSET = 3.2
TARGET_POLYGONS = 32000.0
MIN_RATIO = 0.08
DECIMATE_BELOW = 0.95
DECIMATE_MIN_POLYGONS = 20


def read_job():
    argv = sys.argv
    if "--" not in argv:
        raise RuntimeError("Expected -- <crop_job.json>")
    rest = argv[argv.index("--") + 1:]
    if not rest:
        raise RuntimeError("Expected -- <crop_job.json>")
    with open(rest[0], "r", encoding="utf-8-sig") as f:
        return json.load(f)


def text_of(job, key):
    value = job.get(key)
    if value is None:
        return ""
    return str(value)


def export_sky_preview(exr, out_png):
    try:
        scene = bpy.context.scene
        image = bpy.data.images.load(exr)
        image.scale(PREVIEW_WIDTH, PREVIEW_HEIGHT)
        settings = scene.render.image_settings
        old_format = settings.file_format
        old_mode = settings.color_mode
        settings.file_format = "PNG"
        settings.color_mode = "RGB"
        folder = os.path.dirname(out_png)
        if folder:
            os.makedirs(folder, exist_ok=True)
        try:
            image.save_render(out_png, scene=scene)
        finally:
            settings.file_format = old_format
            settings.color_mode = old_mode
        print("[CropMap] Exported sky preview=" + out_png)
    except Exception as exc:
        print("[CropMap] Sky preview warning: " + str(exc))


def mesh_objects():
    return [o for o in bpy.context.scene.objects if o.type == "MESH"]


def world_corners(obj):
    return [obj.matrix_world @ Vector(c) for c in obj.bound_box]


def ground_point(center, auto_floor):
    offsets = [(0.0, 0.0)]
    if auto_floor:
        for distance in FLOOR_DISTANCES:
            for step in range(8):
                angle = math.radians(step * 45.0)
                offsets.append((distance * math.cos(angle), distance * math.sin(angle)))
    scene = bpy.context.scene
    depsgraph = bpy.context.evaluated_depsgraph_get()
    down = Vector((0.0, 0.0, -1.0))
    for dx, dy in offsets:
        origin = Vector((center.x + dx, center.y + dy, center.z + RAY_LIFT))
        hit, location, normal, _index, _obj, _matrix = scene.ray_cast(depsgraph, origin, down, distance=RAY_LENGTH)
        if hit and normal.z > RAY_MIN_NORMAL_Z:
            return location.copy()
    best = None
    best_distance = None
    for obj in mesh_objects():
        polygons = obj.data.polygons
        if len(polygons) == 0:
            continue
        k = max(1, int(len(polygons) / FALLBACK_SAMPLES))
        normal_matrix = obj.matrix_world.to_3x3().inverted_safe().transposed()
        for i in range(0, len(polygons), k):
            poly = polygons[i]
            normal = (normal_matrix @ poly.normal).normalized()
            if normal.z < FALLBACK_MIN_NORMAL_Z:
                continue
            point = obj.matrix_world @ poly.center
            distance = (point - center).length
            if best_distance is None or distance < best_distance:
                best = point
                best_distance = distance
    if best is None:
        return center.copy()
    return best


def trim_to_sphere(obj, center, radius):
    mesh = obj.data
    if len(mesh.vertices) == 0:
        return False
    corners = world_corners(obj)
    distances = [(c - center).length for c in corners]
    lo = Vector((min(c.x for c in corners), min(c.y for c in corners), min(c.z for c in corners)))
    hi = Vector((max(c.x for c in corners), max(c.y for c in corners), max(c.z for c in corners)))
    nearest = Vector((min(max(center.x, lo.x), hi.x), min(max(center.y, lo.y), hi.y), min(max(center.z, lo.z), hi.z)))
    if (nearest - center).length > radius:
        return False
    if max(distances) <= radius * KEEP_WHOLE_FACTOR and min(distances) <= radius:
        return True
    limit = radius * TRIM_FACTOR
    bm = bmesh.new()
    bm.from_mesh(mesh)
    world = obj.matrix_world
    far = [v for v in bm.verts if (world @ v.co - center).length > limit]
    if len(far) == len(bm.verts):
        bm.free()
        return False
    bmesh.ops.delete(bm, geom=far, context="VERTS")
    left = len(bm.verts)
    bm.to_mesh(mesh)
    bm.free()
    mesh.update()
    return left > 0


def delete_objects(objects):
    for obj in objects:
        bpy.data.objects.remove(obj, do_unlink=True)


def move_roots(offset):
    for obj in bpy.context.scene.objects:
        if obj.parent is None:
            obj.location = obj.location + offset


def place_landmark(job):
    delete_objects([o for o in bpy.context.scene.objects if o.type in ("LIGHT", "CAMERA")])
    corners = []
    for obj in mesh_objects():
        corners.extend(world_corners(obj))
    if not corners:
        return
    min_x = min(c.x for c in corners)
    max_x = max(c.x for c in corners)
    min_y = min(c.y for c in corners)
    min_z = min(c.z for c in corners)
    cx = float(job.get("center_x", 0.0))
    cy = float(job.get("center_y", 0.0))
    cz = float(job.get("center_z", 0.0))
    move_roots(Vector((cx - (min_x + max_x) / 2.0, cz - min_y + LANDMARK_FRONT_OFFSET, cy - min_z)))


def crop_world(job):
    center = Vector((float(job.get("center_x", 0.0)), float(job.get("center_y", 0.0)), float(job.get("center_z", 0.0))))
    radius = float(job.get("radius", 24.0))
    auto_floor = bool(job.get("auto_floor", True))
    ground = ground_point(center, auto_floor)
    print("[CropMap] Ground center: " + str(tuple(ground)))
    drop = []
    for obj in list(bpy.context.scene.objects):
        if obj.type == "MESH":
            if obj.data.users > 1:
                obj.data = obj.data.copy()
            if not trim_to_sphere(obj, ground, radius):
                drop.append(obj)
        elif obj.type in ("LIGHT", "CAMERA"):
            drop.append(obj)
    delete_objects(drop)
    changed = True
    while changed:
        empties = [o for o in bpy.context.scene.objects if o.type == "EMPTY" and len(o.children) == 0]
        changed = bool(empties)
        delete_objects(empties)
    move_roots(-ground)


def decimate_for_preview():
    meshes = mesh_objects()
    count = sum(len(o.data.polygons) for o in meshes)
    ratio = min(1.0, max(MIN_RATIO, TARGET_POLYGONS / max(1, count)))
    if ratio >= DECIMATE_BELOW:
        return
    for obj in meshes:
        if len(obj.data.polygons) <= DECIMATE_MIN_POLYGONS:
            continue
        modifier = obj.modifiers.new(name="PreviewDecimate", type="DECIMATE")
        modifier.ratio = ratio
        bpy.ops.object.select_all(action="DESELECT")
        obj.select_set(True)
        bpy.context.view_layer.objects.active = obj
        try:
            bpy.ops.object.modifier_apply(modifier=modifier.name)
        except Exception:
            obj.modifiers.remove(modifier)


def export_glb(path, apply_modifiers):
    bpy.ops.export_scene.gltf(filepath=path, export_format="GLB", export_apply=apply_modifiers)


def main():
    job = read_job()
    bpy.ops.wm.read_factory_settings(use_empty=True)
    exr = text_of(job, "skybox_exr")
    out_png = text_of(job, "skybox_preview_png")
    if exr and out_png and os.path.isfile(exr):
        export_sky_preview(exr, out_png)
    high_out = text_of(job, "chunk_high_glb")
    low_out = text_of(job, "chunk_low_glb")
    if not high_out or not low_out:
        print("[CropMap] Sky preview only complete.")
        return
    folder = os.path.dirname(high_out)
    if folder:
        os.makedirs(folder, exist_ok=True)
    world = text_of(job, "world_glb")
    if not world or not os.path.isfile(world):
        export_glb(high_out, False)
        export_glb(low_out, False)
        print("[CropMap] Sky-only stage high=" + high_out + ", low=" + low_out)
        return
    bpy.ops.import_scene.gltf(filepath=world)
    if text_of(job, "stage_mode") == "landmark":
        place_landmark(job)
    else:
        crop_world(job)
    export_glb(high_out, False)
    decimate_for_preview()
    export_glb(low_out, True)
    print("[CropMap] Exported high=" + high_out + ", low=" + low_out)


main()
