// The one entry for input files: reads a scene file or a glTF 2.0 asset
// (.gltf with its buffers, or .glb), told apart by content, never by name.
//
// The file is read once (a pipe works: `cat walk.json | rigloft export
// /dev/stdin out.fbx`), and what kind it is comes from its first bytes: the
// binary container's magic "glTF", or a JSON object whose first key naming a
// format is "asset" (glTF) rather than "format" (a scene file). Anything else
// goes to the scene-file reader, which reports what is wrong with it.
// Folders, devices and sockets are refused before reading.
#pragma once

#include <string>
#include <string_view>

#include "input/InputFile.h"
#include "input/SceneImport.h"

namespace rigloft::input {

// Reads the input at a UTF-8 path. outputUtf8 is the FBX file to be written:
// a glTF asset's texture paths are made relative to its folder, and its
// embedded images are to be written beside it. The files the input reads or
// names besides itself are listed in result.inputFiles. On failure returns
// false with error (one line starting with the path as given) and, when
// failure is given, whether the input is at fault or the system (out of
// memory, no text converter); result untouched.
bool LoadInput(const std::string& utf8Path, const std::string& outputUtf8, SceneImport& result, std::string& error,
               InputFailure* failure = nullptr);

// The same over content already in memory; displayPath names it in messages
// and locates a glTF asset's external buffers and images.
bool LoadInputBytes(std::string_view content, const std::string& displayPath, const std::string& outputUtf8,
                    SceneImport& result, std::string& error, InputFailure* failure = nullptr);

}  // namespace rigloft::input
