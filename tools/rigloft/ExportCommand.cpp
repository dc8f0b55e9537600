// rigloft export SCENE.json OUT.fbx [options]
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "convert/asset/AssetConversion.h"
#include "input/GltfAsset.h"
#include "input/GltfFile.h"
#include "input/InputFile.h"
#include "input/LoadInput.h"
#include "platform/Platform.h"
#include "stream/KFbx.h"
#include "tools/rigloft/AssetExport.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/ExportRunner.h"
#include "tools/rigloft/ImageFiles.h"

namespace rigloft::tools {

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: rigloft export SCENE OUT.fbx [options]\n"
    "\n"
    "SCENE is a scene file (.json) or a glTF 2.0 asset (.gltf, .glb), told\n"
    "apart by content.\n"
    "\n"
    "A scene file is exported through the plug-in, answering its options\n"
    "dialog from the options below (default: the dialog's own defaults, then\n"
    "OK), as FBX 6.1 unless --fbx 7.4.\n"
    "\n"
    "A glTF asset is converted without the plug-in, as FBX 7.4 unless\n"
    "--fbx 6.1. The file keeps every node of the asset's scene with its name\n"
    "(exactly; unique only in 6.1) and transform (joints as bones; static\n"
    "meshes at their nodes, a prop in a hand stays in that hand; skinned\n"
    "meshes with their skins and bind pose), the true size (metres, Y up),\n"
    "normals, tangents (7.4), every UV set, vertex colours, materials (base\n"
    "colour, emission, alpha, roughness, metallic, double-sidedness) with\n"
    "their base colour, emissive and normal maps, and the animations. A note\n"
    "names each thing it cannot keep: points and lines, morph targets (the\n"
    "base shape is kept), occlusion and metallic-roughness maps, a MASK\n"
    "material's cutoff, shear. An asset with\n"
    "nothing to write fails. The images of written materials are written\n"
    "beside OUT.fbx (embedded ones under the asset's names for them, external\n"
    "ones copied), or into the file: --embed-textures; an image never replaces a file\n"
    "(another name is taken, and said), and a failed export leaves none\n"
    "behind.\n"
    "\n"
    "options (* scene files only, + glTF assets only):\n"
    "  --ascii                  write an ASCII FBX file instead of binary\n"
    "  --fbx VERSION            the FBX version written: 6.1 or 7.4, which most\n"
    "                           open tools need (default: 6.1 for scene files,\n"
    "                           7.4 for glTF assets)\n"
    "  --normals              * write normals (made from each object's shading)\n"
    "                           also in a 6.1 file; 7.4 files have them by default\n"
    "  --no-normals             leave normals out also in a 7.4 file (an asset's\n"
    "                           own normals too)\n"
    "  --bake                   sample animations frame by frame\n"
    "  --end-nodes            * add an end node under every childless bone\n"
    "  --static-meshes        * also write the visible objects no skin names,\n"
    "                           as mesh nodes without a skin\n"
    "  --vertex-colors MODE   * all (default), checked or none\n"
    "  --skip-animation NAME  * leave out the animation NAME (repeatable)\n"
    "  --scene N              + convert the asset's scene N (from 0) instead of\n"
    "                           its default scene\n"
    "  --embed-textures       + put the images into the file instead of beside\n"
    "                           it (FBX 7.4 only)\n"
    "  --cancel               * cancel the dialog instead of pressing OK\n"
    "  --plugin PATH          * the plug-in library (default: the one built\n"
    "                           beside this program)\n"
    "  --headless             * Windows: answer the dialog from these options\n"
    "                           instead of showing it (always so elsewhere)\n"
    "  --clock TIME             pin the clock, \"YYYY-MM-DD HH:MM:SS.mmm\", for\n"
    "                           files that are identical from run to run\n"
    "  --bone-plugin MODE     * test the plug-in's answers: normal (default),\n"
    "                           refuse (no bone document) or version=N\n"
    "  --processors N           run as on a machine of N processors (1 to 64),\n"
    "                           for tests of the writer's helper threads\n"
    "  --help                   show this text\n"
    "\n"
    "On a terminal, an export that takes more than about a second shows its\n"
    "progress on stderr (RIGLOFT_PROGRESS=always shows it anywhere, at once;\n"
    "RIGLOFT_PROGRESS=never never).\n"
    "\n"
    "A scene file's export writes its log to log.txt (success) or error.log\n"
    "(failure) in the current directory; an asset's notes go to stderr.\n"
    "Exit status: 0 exported, 1 export failed (out of memory, or an asset\n"
    "with nothing to write, included), 2 bad usage or bad input file, 3\n"
    "cancelled in the dialog (nothing written).\n";

// Asks about descriptor 2, stderr, because that is where progress is shown: redirecting stdout
// alone does not silence it.
bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

// Returns the status so that a caller can report and leave in one statement: return Usage(...).
int Usage(const std::string& problem) {
  std::cerr << "rigloft export: " << problem << "\n\n" << kUsage;
  return kExitUsage;
}

// The command line, parsed.
struct ParsedCommand {
  // Filled the same way for both roads. The scene file's road passes it on whole; ExportAssetFile
  // copies out the fields that apply to an asset.
  ExportRequest request;
  // The arguments that are not options, in order. After kParsed there are exactly two: the input,
  // then the output.
  std::vector<std::string> positional;
  bool headless = false;
  // Read on Windows only, where such an option is refused when the real dialog is going to be
  // shown.
  bool dialogOption = false;  // any option the dialog would answer
  // The version field alone cannot tell an explicit 6.1 from the default, and an asset needs the
  // difference: its own default is 7.4.
  bool formatGiven = false;   // --fbx
  // -1 means not given; ReadInput hands the value to the glTF reader as it is.
  int scene = -1;             // --scene
  bool embedTextures = false;
  // The options given that only one road knows, as given.
  std::vector<std::string> sceneFileOnly, assetOnly;
};

// ParseArguments' answer when the export is to run; any other is the
// status the command ends with (bad usage, --help).
constexpr int kParsed = -1;

// One pass over the arguments, in which options and paths may be mixed. The first problem ends it,
// leaving command partly filled, so command is to be used only after kParsed. Whether an option
// suits the input cannot be judged yet, because the input has not been read: the names are
// collected here and CheckOptionsFit looks at them later.
int ParseArguments(int argc, char** argv, ParsedCommand& command) {
  std::vector<std::string>& positional = command.positional;
  ExportRequest& request = command.request;
  ExportOptions& choices = request.choices;
  bool& headless = command.headless;
  bool& dialogOption = command.dialogOption;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Two leading dashes make an option; "-", "-x" and the empty string are paths. After a bare
    // "--" everything is a path, which is how a file named "--x.fbx" can be given.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Options with a value take it as the next argument or after "=".
    std::string name = arg, value;
    bool hasValue = false;
    // Splits at the first "=" only, so "--bone-plugin=version=3" gives the name "--bone-plugin"
    // and the value "version=3". "--clock=" has an empty value but still counts as having one, so
    // the next argument is not consumed.
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // An option whose branch below reads value must be listed here. Otherwise "NAME=x" is refused
    // as taking no value, and plain "NAME x" leaves value empty and x among the paths.
    const bool takesValue = name == "--vertex-colors" || name == "--skip-animation" || name == "--plugin" ||
                            name == "--clock" || name == "--bone-plugin" || name == "--fbx" || name == "--processors" ||
                            name == "--scene";
    static const char* const kSceneFileOnly[] = {"--normals",       "--end-nodes", "--static-meshes",
                                                 "--vertex-colors", "--cancel",    "--skip-animation",
                                                 "--plugin",        "--headless",  "--bone-plugin"};
    // Names are kept in the order given, so the later refusal names the first one on the command
    // line.
    for (const char* only : kSceneFileOnly)
      if (name == only) command.sceneFileOnly.push_back(name);
    if (name == "--scene" || name == "--embed-textures") command.assetOnly.push_back(name);
    if (takesValue && !hasValue) {
      // The next argument is taken whatever it looks like: "--skip-animation --bake" skips an
      // animation called "--bake" and does not turn baking on.
      if (i + 1 >= argc) return Usage(name + " needs a value");
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      return Usage(name + " takes no value");
    }
    if (name == "--help") {
      std::cout << kUsage;
      return kExitSuccess;
    } else if (name == "--ascii") {
      // The chained assignment sets the choice and marks it as one the dialog would answer; the
      // other switches below do the same.
      choices.format.ascii = dialogOption = true;
    } else if (name == "--fbx") {
      if (value != "6.1" && value != "7.4") return Usage("--fbx takes 6.1 or 7.4, not '" + value + "'");
      choices.format.version = value == "7.4" ? FbxFileVersion::kFbx74 : FbxFileVersion::kFbx61;
      // Asking for 6.1 is not counted as a dialog option, and the "or" keeps a mark left by an
      // earlier option.
      dialogOption = dialogOption || value == "7.4";
      command.formatGiven = true;
    } else if (name == "--scene") {
      // Nine digits at most keep std::stoi within int (999999999 is below 2147483647), so it
      // cannot throw. The digits-only test also refuses "-1" and "+1", which std::stoi would
      // accept.
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return Usage("--scene takes a scene number from 0, not '" + value + "'");
      command.scene = std::stoi(value);
    } else if (name == "--embed-textures") {
      command.embedTextures = true;
    } else if (name == "--normals" || name == "--no-normals") {
      // kVersionDefault means neither option has been seen. Repeating the same one is harmless;
      // the opposite one is refused rather than letting the last win.
      const NormalsChoice wanted = name == "--normals" ? NormalsChoice::kOn : NormalsChoice::kOff;
      if (choices.normals != NormalsChoice::kVersionDefault && choices.normals != wanted)
        return Usage("--normals and --no-normals exclude each other");
      choices.normals = wanted;
      dialogOption = true;
    } else if (name == "--bake") {
      choices.bake = dialogOption = true;
    } else if (name == "--end-nodes") {
      choices.endNodes = dialogOption = true;
    } else if (name == "--static-meshes") {
      choices.staticMeshes = dialogOption = true;
    } else if (name == "--cancel") {
      request.cancel = dialogOption = true;
    } else if (name == "--vertex-colors") {
      if (value == "all") {
        choices.vertexColors = VertexColorMode::AllPolygons;
      } else if (value == "checked") {
        choices.vertexColors = VertexColorMode::CheckedMaterialsOnly;
      } else if (value == "none") {
        choices.vertexColors = VertexColorMode::NoVertexColors;
      } else {
        return Usage("--vertex-colors takes all, checked or none, not '" + value + "'");
      }
      dialogOption = true;
    } else if (name == "--skip-animation") {
      // Appended rather than replaced, so each repetition adds one more name.
      request.skipAnimations.push_back(value);
      dialogOption = true;
    } else if (name == "--plugin") {
      if (value.empty()) return Usage("--plugin needs a path");
      request.pluginPath = value;
    } else if (name == "--headless") {
      headless = true;
    } else if (name == "--clock") {
      // Parsed here only to refuse a bad time early; the request carries the text itself, not the
      // parsed value.
      platform::LocalTime time;
      if (!platform::ParseLocalTime(value, time))
        return Usage("--clock takes a real time \"YYYY-MM-DD HH:MM:SS.mmm\", not '" + value + "'");
      request.clock = value;
    } else if (name == "--processors") {
      // The tests run in this order for a reason: length and digits come first, so std::stoul
      // never sees an empty, signed or overlong text. "08" gives 8; "0" and "65" are refused.
      if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) < 1 || std::stoul(value) > 64)
        return Usage("--processors takes a count from 1 to 64, not '" + value + "'");
      request.processors = static_cast<unsigned>(std::stoul(value));
    } else if (name == "--bone-plugin") {
      // "version=" is 8 characters, so a size of 9 to 13 means one to five digits, which
      // std::stoul can hold; the limit of 0xFFFF then refuses "version=65536". A bare "version="
      // fails the size test and ends in the usage message.
      if (value == "refuse") {
        request.refuseBoneDocument = true;
      } else if (value.rfind("version=", 0) == 0 && value.size() > 8 && value.size() <= 13 &&
                 value.find_first_not_of("0123456789", 8) == std::string::npos &&
                 std::stoul(value.substr(8)) <= 0xFFFF) {
        request.boneDocumentVersion = static_cast<int>(std::stoul(value.substr(8)));
      } else if (value != "normal") {
        return Usage("--bone-plugin takes normal, refuse or version=N (0 to 65535), not '" + value + "'");
      }
    } else {
      return Usage("unknown option " + name);
    }
  }
  // Counted after the loop, so a faulty option is reported before a missing or extra path.
  if (positional.size() != 2)
    return Usage(positional.size() < 2 ? "SCENE.json and OUT.fbx are required" : "too many arguments");
  return kParsed;
}

// Refuses an output that is one of the input's other files (a glTF asset's
// buffers and images, a scene's textures), however the paths reach it, and
// an export whose logs in the current directory would replace the input or
// one of its files. kExitSuccess when none is.
int CheckOutputAgainstInput(const input::SceneImport& input, const std::string& inputPath, const std::string& output) {
  // Compared under the name KFbx gives the written file, as RunExport does for the input itself,
  // not under the text of output.
  const std::string written = KFbx::OutputPathFor(output);
  const std::string directory = platform::CurrentDirectory();
  // Both names are checked, since whether the export will succeed, and so which log it writes, is
  // not known yet.
  const std::string logs[] = {directory + "/log.txt", directory + "/error.log"};
  for (const input::SceneInputFile& file : input.inputFiles)
    if (platform::SameFile(file.path, written))
      return Usage("the output " + written + " is " + file.path + ", " + file.what + " of the input " + inputPath);
  // The input itself is compared with the logs here but not with the output above: RunExport has
  // already done that before reading.
  for (const std::string& log : logs) {
    if (platform::SameFile(inputPath, log))
      return Usage("the plug-in's log " + log + " is the input file " + inputPath + "; export from another folder");
    for (const input::SceneInputFile& file : input.inputFiles)
      if (platform::SameFile(file.path, log))
        return Usage("the plug-in's log " + log + " is " + file.path + ", " + file.what + " of the input " + inputPath +
                     "; export from another folder");
  }
  return kExitSuccess;
}

// The input, read once and told apart by content: a glTF asset, or else a
// scene file (whose reader reports what is wrong with anything else).
struct Input {
  // Tells which of the two members below ReadInput filled; the other stays empty.
  bool isAsset = false;
  input::AssetScene asset;
  input::SceneImport scene;
};

// False with error and failure (whether the input or the system is at
// fault) when the input cannot be read.
bool ReadInput(const std::string& path, const std::string& output, const ParsedCommand& command, Input& in,
               std::string& error, input::InputFailure& failure) {
  using input::InputFailure;
  // Two separate answers: fileFailure is for trouble reading the file, parseFailure for what the
  // parser says of its content. The one that applies is picked once ParseWhole has returned.
  InputFailure fileFailure = InputFailure::kBadInput, parseFailure = InputFailure::kBadInput;
  // parsed records that the callback ran at all and parseOk that it succeeded. If both are true
  // and the read still failed, the trouble came after parsing.
  bool parsed = false, parseOk = false;
  try {
    input::GltfAssetOptions gltf;
    gltf.scene = command.scene;
    const bool read = input::InputFile::ParseWhole(
        path, error,
        [&](std::string_view bytes, std::string& problem) {
          parsed = true;
          // The bytes decide, not the extension: a glTF asset named scene.json still takes the
          // asset's road. Whatever is not glTF goes to the scene reader.
          in.isAsset = input::GltfFile::IsGltf(bytes);
          parseOk = in.isAsset ? input::ReadGltfAsset(bytes, path, gltf, in.asset, problem, &parseFailure)
                               : input::LoadInputBytes(bytes, path, output, in.scene, problem, &parseFailure);
          return parseOk;
        },
        &fileFailure);
    // The file could not be read, or its content not parsed; or it was cut
    // short while it was read, which is the input's own trouble.
    if (!read) failure = !parsed ? fileFailure : !parseOk ? parseFailure : InputFailure::kBadInput;
    return read;
  } catch (const std::bad_alloc&) {
    // Caught here rather than left to RunExportCommand, so that the message can name the file.
    // kSystem makes the exit status 1 instead of 2. Should building this text run out of memory
    // too, the new exception reaches RunExportCommand's handler.
    error = path + ": out of memory reading it";
    failure = InputFailure::kSystem;
    return false;
  }
}

// The options one road does not know are bad usage on the other.
int CheckOptionsFit(const ParsedCommand& command, bool isAsset) {
  // Can run only after ReadInput, which finds out what the input is.
  if (isAsset && !command.sceneFileOnly.empty())
    return Usage(command.sceneFileOnly.front() +
                 " applies to scene files only (a glTF asset is converted without the "
                 "plug-in)");
  if (!isAsset && !command.assetOnly.empty()) return Usage(command.assetOnly.front() + " applies to glTF assets only");
  if (isAsset && command.embedTextures) {
    // Only an explicit "--fbx 6.1" conflicts. Without --fbx the version may still be the scene
    // file's default here, but ExportAssetFile will raise it to 7.4, so --embed-textures alone is
    // accepted.
    if (command.request.choices.format.version != FbxFileVersion::kFbx74 && command.formatGiven)
      return Usage("--embed-textures needs FBX 7.4: a 6.1 file cannot hold images");
  }
  return kExitSuccess;
}

// The scene file's road: through the plug-in, its images placed first.
int ExportSceneFile(input::SceneImport& input, const std::string& inputPath, const std::string& output,
                    const ExportRequest& request) {
  std::string error;
  // Comes before any image is placed, so a refusal leaves nothing to take back.
  if (const int status = CheckOutputAgainstInput(input, inputPath, output); status != kExitSuccess) return status;
  for (const std::string& note : input.notes)
    std::cerr << "rigloft export: " << inputPath << ": note: " << note << "\n";
  // Images first, under names nothing else holds; taken back unless the
  // export succeeds.
  std::vector<ImageToWrite> images;
  // Keeps just the last part of each path, so "tex/skin.png" becomes "skin.png"; u8path and
  // u8string keep the name in UTF-8 on every platform. The bytes are moved, not copied, so
  // input.images holds no pixels afterwards.
  for (input::SceneImageFile& image : input.images)
    images.push_back({fs::u8path(image.path).filename().u8string(), std::move(image.bytes), image.material, {}});
  // Its lifetime is the undo: each return before Keep, and an exception too, destroys it and takes
  // the placed files back. It must therefore outlive the Run call below.
  ImageFiles imageFiles;
  std::vector<std::string> imageNotes;
  // Works on input.scene, so it must come before the scene is moved into Run.
  const bool placed = imageFiles.Place(images, output, input.scene, imageNotes, error);
  // Printed before the result is tested, so the notes are seen even when placing fails.
  for (const std::string& note : imageNotes) std::cerr << "rigloft export: note: " << note << "\n";
  if (!placed) {
    std::cerr << "rigloft export: " << error << "\n";
    return kExitFailed;
  }
  // The scene is moved away here; nothing below may read input.scene.
  const int status = ExportRunner::Run(std::move(input.scene), output, request, std::cout, std::cerr);
  if (status != kExitSuccess) return status;  // imageFiles takes its files back
  // Must follow a successful Run: from here on the images stay when imageFiles goes out of scope.
  // Without it a successful export would lose its images on return.
  imageFiles.Keep();
  // Listed only now, so stdout never names an image that a failed export took back. An image that
  // was not created by this run is marked as already there.
  for (const PlacedImage& image : imageFiles.Placed())
    std::cout << "image: " << image.path << (image.created ? "" : " (already there)") << "\n";
  return status;
}

// The asset's road: converted here, 7.4 unless asked otherwise.
int ExportAssetFile(const input::AssetScene& asset, const std::string& inputPath, const std::string& output,
                    const ParsedCommand& command) {
  const ExportRequest& request = command.request;
  AssetExportRequest asked;
  // Brings over both the ASCII choice and the version; the next line may then replace the version.
  asked.format = request.choices.format;
  // The parsed version is meant for scene files unless --fbx was given. "--ascii" alone thus makes
  // an ASCII 7.4 file from an asset, while "--fbx 6.1" is kept.
  if (!command.formatGiven) asked.format.version = FbxFileVersion::kFbx74;
  asked.bake = request.choices.bake;
  // Normals are left out only on --no-normals. The version default counts as on, for a 6.1 file
  // too, and --normals never gets this far because CheckOptionsFit refuses it for an asset.
  asked.normals = request.choices.normals != NormalsChoice::kOff;
  asked.embedTextures = command.embedTextures;
  asked.clock = request.clock;
  asked.processors = request.processors;
  // The two roads have separate enumerations for progress. Whatever is neither Always nor Delayed
  // becomes Never, so a mode added to ExportRequest needs a case here.
  asked.progress = request.progress == ExportRequest::Progress::Always    ? ProgressLine::Mode::Always
                   : request.progress == ExportRequest::Progress::Delayed ? ProgressLine::Mode::Delayed
                                                                          : ProgressLine::Mode::Never;
  return ExportAsset(asset, inputPath, output, asked, std::cout, std::cerr);
}

// Runs the checks that need only the command line before reading the input, and those that depend
// on its content afterwards. Each step returns its own status, and nothing is exported until all
// have passed. The order matters: ReadInput needs the resolved output, and CheckOptionsFit needs
// to know the kind of input.
int RunExport(int argc, char** argv) {
  ParsedCommand command;
  if (const int status = ParseArguments(argc, argv, command); status != kParsed) return status;
  ExportRequest& request = command.request;
  const std::vector<std::string>& positional = command.positional;

  // The output: where the file system puts it, and never the input itself.
  std::string output, outputError;
  // The later steps use the resolved output, never positional[1]. When resolving fails, its status
  // is passed on, so this step decides between bad usage and failure.
  if (const int status = ExportRunner::ResolveOutput(positional[1], output, outputError); status != kExitSuccess) {
    std::cerr << "rigloft export: " << outputError << "\n";
    return status;
  }
  // Done before reading, as it needs just the two paths. The input's other files are known only
  // once it is read, and are compared later on each road.
  if (platform::SameFile(positional[0], KFbx::OutputPathFor(output)))
    return Usage("the output " + KFbx::OutputPathFor(output) + " is the input file " + positional[0]);

  // "always" turns progress on even without a terminal. With "never", or when stderr is no
  // terminal, the request keeps its initial setting. Any other value counts as unset.
  const char* progress = std::getenv("RIGLOFT_PROGRESS");
  if (progress && !std::strcmp(progress, "always")) request.progress = ExportRequest::Progress::Always;
  else if (!(progress && !std::strcmp(progress, "never")) && StderrIsTerminal())
    request.progress = ExportRequest::Progress::Delayed;

  std::string error;
  Input in;
  // Describes a failed read only; it decides below between exit status 1 for the system and 2 for
  // the input.
  input::InputFailure failure = input::InputFailure::kBadInput;
  if (!ReadInput(positional[0], output, command, in, error, failure)) {
    std::cerr << "rigloft export: " << error << "\n";
    // Out of memory (or of text converters) is no fault of the input's.
    return failure == input::InputFailure::kSystem ? kExitFailed : kExitUsage;
  }
  // Placed before the choice of road, so that an option of the wrong kind is refused before either
  // road writes anything.
  if (const int status = CheckOptionsFit(command, in.isAsset); status != kExitSuccess) return status;
  // Leaves before the Windows rule below: an asset is converted without a dialog, so "--ascii" or
  // "--bake" needs no --headless there.
  if (in.isAsset) return ExportAssetFile(in.asset, positional[0], output, command);

#if defined(_WIN32)
  // Without --headless the real dialog asks the user; the dialog options
  // would have nothing to answer.
  request.headless = command.headless;
  // "--bake" without --headless ends here with status 2. "--clock", "--plugin" and "--fbx 6.1" do
  // not set dialogOption and are accepted with the real dialog.
  if (!command.headless && command.dialogOption)
    return Usage("dialog options need --headless (without it, the dialog asks)");
#endif
  // Hands in.scene over by reference to be emptied: its images and its scene are moved out on the
  // way.
  return ExportSceneFile(in.scene, positional[0], output, request);
}

}  // namespace

// Whatever runs out, the export fails (1) saying so, and what it had placed
// is taken back as the stack unwinds: never a crash, nor a fault blamed on
// the input or the usage.
int RunExportCommand(int argc, char** argv) {
  // RunExport's locals are destroyed before a handler below runs, so the placed images are already
  // gone when the message appears.
  try {
    return RunExport(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "rigloft export: out of memory; the export failed\n";
  } catch (const platform::ConverterUnavailable& e) {
    // The exception's own text says what was unavailable. Like running out of memory, this counts
    // as the system's failure, not bad input.
    std::cerr << "rigloft export: " << e.what() << "; the export failed\n";
  }
  // Reached from both handlers; a run that did not throw has already returned its status.
  return kExitFailed;
}

}  // namespace rigloft::tools
