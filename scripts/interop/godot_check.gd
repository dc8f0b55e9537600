# Dumps what Godot 3 built from the FBX file of a project as JSON, for
# godot_check.py to compare with the scene file.
#
#   godot3 --path PROJECT -s res://godot_check.gd
#
# PROJECT holds one .fbx file, already imported by the editor; the dump goes
# to res://dump.json. Godot's own JSON printer keeps 6 significant digits,
# too few to compare poses, so the dump is written by hand here.
extends SceneTree

var out = PoolStringArray()


func number(x):
	# Nine decimals hold every float32 of this size; NaN and the infinities
	# become null, which the comparer reports.
	if is_nan(x) or is_inf(x):
		return "null"
	return "%.9f" % x


func text(s):
	return JSON.print(str(s))


func array(values):
	var parts = PoolStringArray()
	for v in values:
		parts.append(value(v))
	return "[" + parts.join(",") + "]"


func value(v):
	match typeof(v):
		TYPE_NIL:
			return "null"
		TYPE_BOOL:
			return "true" if v else "false"
		TYPE_INT:
			return str(v)
		TYPE_REAL:
			return number(v)
		TYPE_STRING, TYPE_NODE_PATH:
			return text(v)
		TYPE_VECTOR2:
			return array([v.x, v.y])
		TYPE_VECTOR3:
			return array([v.x, v.y, v.z])
		TYPE_QUAT:
			return array([v.x, v.y, v.z, v.w])
		TYPE_COLOR:
			return array([v.r, v.g, v.b, v.a])
		TYPE_TRANSFORM:
			# The local transform as translation, rotation (x, y, z, w) and scale.
			return value({"origin": v.origin, "rotation": v.basis.orthonormalized().get_rotation_quat(),
					"scale": v.basis.get_scale()})
		TYPE_DICTIONARY:
			var parts = PoolStringArray()
			for k in v:
				parts.append(text(k) + ":" + value(v[k]))
			return "{" + parts.join(",") + "}"
		TYPE_ARRAY, TYPE_INT_ARRAY, TYPE_REAL_ARRAY, TYPE_STRING_ARRAY, TYPE_VECTOR2_ARRAY, TYPE_VECTOR3_ARRAY, TYPE_COLOR_ARRAY:
			return array(v)
	return text(v)


func matrix(t):
	# A transform whole, as its basis columns and origin (the TRANSFORM form
	# above keeps only the rotation and scale, which loses a shear).
	return [t.basis.x.x, t.basis.x.y, t.basis.x.z, t.basis.y.x, t.basis.y.y, t.basis.y.z,
			t.basis.z.x, t.basis.z.y, t.basis.z.z, t.origin.x, t.origin.y, t.origin.z]


func material_name(m):
	return m.resource_name if m != null else null


func texture_dump(t):
	# An imported image file has its path; an image the importer decoded
	# itself has none of its own (a sub-resource's path), only its size.
	if t == null:
		return null
	return {"path": t.resource_path, "name": t.resource_name, "size": [t.get_width(), t.get_height()]}


func material_dump(m):
	# What the material shows: its colour and the images of its maps.
	if m == null or not (m is SpatialMaterial):
		return null
	return {"albedo_color": m.albedo_color, "albedo_texture": texture_dump(m.albedo_texture),
			"normal_texture": texture_dump(m.normal_texture) if m.normal_enabled else null,
			"emission_texture": texture_dump(m.emission_texture) if m.emission_enabled else null}


func optional(arrays, kind):
	return arrays[kind] if arrays[kind] != null else []


func mesh_dump(node):
	var mesh = node.mesh
	var surfaces = []
	if mesh != null:
		for s in range(mesh.get_surface_count()):
			var arrays = mesh.surface_get_arrays(s)
			var override = node.get_surface_material(s)
			var material = override if override != null else mesh.surface_get_material(s)
			surfaces.append({
				"material": material_name(material),
				"material_dump": material_dump(material),
				"normals": optional(arrays, Mesh.ARRAY_NORMAL),
				"uvs": optional(arrays, Mesh.ARRAY_TEX_UV),
				"uv2s": optional(arrays, Mesh.ARRAY_TEX_UV2),
				"colors": optional(arrays, Mesh.ARRAY_COLOR),
				"vertices": arrays[Mesh.ARRAY_VERTEX],
				"indices": arrays[Mesh.ARRAY_INDEX] if arrays[Mesh.ARRAY_INDEX] != null else [],
				"bones": arrays[Mesh.ARRAY_BONES] if arrays[Mesh.ARRAY_BONES] != null else [],
				"weights": arrays[Mesh.ARRAY_WEIGHTS] if arrays[Mesh.ARRAY_WEIGHTS] != null else [],
				"has_normals": arrays[Mesh.ARRAY_NORMAL] != null,
			})
	var binds = []
	if node.skin != null:
		for b in range(node.skin.get_bind_count()):
			binds.append({"name": node.skin.get_bind_name(b), "bone": node.skin.get_bind_bone(b),
					"pose": node.skin.get_bind_pose(b), "pose_matrix": matrix(node.skin.get_bind_pose(b))})
	return {"name": mesh.resource_name if mesh != null else null, "surfaces": surfaces, "skeleton": str(node.skeleton),
			"skin": binds if node.skin != null else null}


func skeleton_dump(node):
	var bones = []
	for b in range(node.get_bone_count()):
		bones.append({"name": node.get_bone_name(b), "parent": node.get_bone_parent(b), "rest": node.get_bone_rest(b),
				"rest_matrix": matrix(node.get_bone_rest(b)), "pose_matrix": matrix(node.get_bone_pose(b))})
	return bones


func animation_dump(animation):
	var tracks = []
	for t in range(animation.get_track_count()):
		var keys = []
		if animation.track_get_type(t) == Animation.TYPE_TRANSFORM:
			for k in range(animation.track_get_key_count(t)):
				var key = animation.track_get_key_value(t, k)
				keys.append([animation.track_get_key_time(t, k), key["location"], key["rotation"], key["scale"]])
		tracks.append({"path": animation.track_get_path(t), "type": animation.track_get_type(t), "keys": keys})
	return {"length": animation.length, "step": animation.step, "tracks": tracks}


func walk(node, parent, nodes):
	var entry = {"name": node.name, "class": node.get_class(), "parent": parent}
	if node is Spatial:
		entry["transform"] = node.transform
		entry["local"] = matrix(node.transform)
	if node is Skeleton:
		entry["bones"] = skeleton_dump(node)
	if node is MeshInstance:
		entry["mesh"] = mesh_dump(node)
	if node is AnimationPlayer:
		var animations = {}
		for a in node.get_animation_list():
			animations[a] = animation_dump(node.get_animation(a))
		entry["animations"] = animations
		entry["root_node"] = node.root_node
	var index = nodes.size()
	nodes.append(entry)
	for child in node.get_children():
		walk(child, index, nodes)


func _init():
	var dir = Directory.new()
	var fbx = ""
	dir.open("res://")
	dir.list_dir_begin(true, true)
	var f = dir.get_next()
	while f != "":
		if f.get_extension().to_lower() == "fbx":
			fbx = "res://" + f
		f = dir.get_next()
	var result = {"engine": Engine.get_version_info()["string"], "file": fbx}
	var scene = load(fbx) if fbx != "" else null
	if scene == null:
		result["error"] = "no imported scene for %s" % (fbx if fbx != "" else "(no .fbx in the project)")
	else:
		var root = scene.instance()
		var nodes = []
		walk(root, null, nodes)
		result["nodes"] = nodes
		root.free()
	var file = File.new()
	file.open("res://dump.json", File.WRITE)
	file.store_string(value(result))
	file.close()
	quit()
