// The one translation unit that compiles tinygltf's implementation.
// Its file writing code needs <fstream> even when its own file access is
// compiled out, yet includes it only with that access.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#include "host/TinyGltf.h"
