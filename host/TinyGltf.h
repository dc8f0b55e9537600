// tinygltf (Debian's libtinygltf-dev, header only here) configured the one way
// this program uses it. Every file that includes the library includes it
// through this header, so the configuration macros are the same everywhere.
//
// - No image decoding or encoding: the host keeps texture paths, and images
//   embedded in an asset are copied out byte for byte (GltfFile installs its
//   own image callback).
// - External images are not read at all (only their URI is kept).
// - No file access of the library's own: GltfFile hands it file callbacks
//   over the platform layer, which opens UTF-8 paths on every system.
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>
