# An editor plug-in that ends the editor once its first scan of the project
# has imported the files (godot_check.py enables it in the projects it makes).
# Godot 3's "--editor --quit" does not do it: both 3.2 and 3.6 import, then
# keep running until killed. The import runs on the main thread when the scan
# ends, just before the editor says "filesystem_changed"; a project whose
# scan never says so still ends after about 3000 frames, and the caller then
# finds nothing imported.
tool
extends EditorPlugin

var frames = 0
var scanned = false
var started = 0


func _enter_tree():
	started = OS.get_ticks_msec()
	get_editor_interface().get_resource_filesystem().connect("filesystem_changed", self, "_scanned")


func _scanned():
	scanned = true


func _process(_delta):
	frames += 1
	if get_editor_interface().get_resource_filesystem().is_scanning():
		return
	if scanned or frames >= 3000:
		print("rigloft-import| %s after %d frames, %d ms" % ["scanned" if scanned else "no scan",
				frames, OS.get_ticks_msec() - started])
		set_process(false)
		get_tree().quit()
