// A stand-in export plug-in for the substitute host's tests: it exports the
// entry points, resolves all host functions by name in the executable MQInit
// names (failing like the real plug-in when one is missing), asks the bone
// plug-in for its document through MQ_SendMessage, reads the document and the
// host's materials and objects, and writes what it saw as a report.
//
// Behaviour switches (environment, read at each export):
//   RIGLOFT_FAKE_MODE=writer-fails  error.log with an error entry, no file,
//                                   answer 0 (as the real plug-in fails)
//   RIGLOFT_FAKE_MODE=no-file       log.txt without errors, no file
//   RIGLOFT_FAKE_MODE=beside-failed a normal export while another run in the
//                                   same folder fails: error.log with its
//                                   error entry appears meanwhile
//   RIGLOFT_FAKE_REQUIRE=NAME       MQInit also needs host function NAME
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "hostapi/BoneDocument.h"
#include "hostapi/MQInterface.h"
#include "platform/Platform.h"
#include "ui/DialogResource.h"

namespace {

using namespace rigloft;

// Filled by MQInit and read by Fn. Both walk RIGLOFT_HOST_FUNCTIONS with a counter, so slot i
// belongs to the same function in both, and a change to that list moves the two together. Until
// MQInit has run the slots are null.
void* g_functions[kMQHostFunctionCount];
std::string g_script;
std::string g_report;
std::string g_calls;  // entry points in the order the host called them

// Joins the entries with single blanks, so two calls read "MQCheckVersion(0x2410) MQInit(exe)"
// with no blank at either end.
void Called(const std::string& what) { g_calls += (g_calls.empty() ? "" : " ") + what; }

// Looks a host function up by its name and casts it to the type the caller gives. The cast is
// unchecked, so F must match the name. A name outside the list gives null, and the callers here
// call the result at once.
template <typename F>
F Fn(const char* name) {
  // The macro below expands to one comparison per listed function, and i counts the ones passed
  // over, so at a match it is that function's slot.
  int i = 0;
#define RIGLOFT_FAKE_FIND(n) \
  if (std::strcmp(name, #n) == 0) return reinterpret_cast<F>(g_functions[i]); \
  ++i;
  RIGLOFT_HOST_FUNCTIONS(RIGLOFT_FAKE_FIND)
#undef RIGLOFT_FAKE_FIND
  return nullptr;
}

// Sends one command to the bone plug-in as a user message and returns what the receiver stored
// through the "result" pointer. The result starts as null, so a command nobody answers returns
// null; MQExportFile relies on that to notice a missing document.
void* Send(MQDocument doc, const char* description) {
  uint32_t product = bonedoc::kBonePluginProduct, id = bonedoc::kBonePluginId;
  void* result = nullptr;
  // A list of name and value pointers ended by a null pair. The pointers lead to locals of this
  // function, so they hold for the length of the call below and no longer.
  MQSendMessageValue values[] = {{"document", doc},    {"target_product", &product},
                                 {"target_id", &id},   {"description", const_cast<char*>(description)},
                                 {"message", nullptr}, {"result", &result},
                                 {nullptr, nullptr}};
  MQSendMessageInfo info{0xB8F86F5E, 0x72D1048, 0, values};
  Fn<MQ_SendMessage_t>("MQ_SendMessage")(kMQMessageUserMessage, &info);
  return result;
}

// Text that does not convert becomes a visible marker, so a bad name shows up in the report
// instead of ending it.
std::string Utf8(const std::string& cp932) {
  std::string out;
  return platform::CodePageToUtf8(platform::kCodePage932, cp932, out) ? out : "<not 932>";
}

// The name is relative, so the log lands in the current directory. If the file cannot be opened,
// nothing is written and the caller is not told.
void WriteLog(const char* name, const std::string& utf8) {
  std::string text;
  platform::Utf8ToCodePage(platform::kCodePage932, utf8, text);
  if (std::FILE* f = platform::OpenSharedTextForWriting(name)) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// Builds the report from two sources: materials come from the host's functions, while bones, skins
// and animations come from the bone plug-in's document. Skins join the two, since the object
// handle in a skin record is used to ask the host about that object.
std::string Report(const char* fileName, MQDocument doc, const bonedoc::XSDocument& xs) {
  std::ostringstream r;
  r << "file " << Utf8(fileName) << "\n";
  r << "script " << g_script << "\n";
  const int materials = Fn<MQDoc_GetMaterialCount_t>("MQDoc_GetMaterialCount")(doc);
  for (int i = 0; i < materials; ++i) {
    MQMaterial m = Fn<MQDoc_GetMaterial_t>("MQDoc_GetMaterial")(doc, i);
    char name[64], texture[260];
    Fn<MQMat_GetName_t>("MQMat_GetName")(m, name, sizeof name);
    Fn<MQMat_GetTextureName_t>("MQMat_GetTextureName")(m, texture, sizeof texture);
    r << "material " << Utf8(name) << " texture '" << Utf8(texture) << "' vertexColor "
      << Fn<MQMat_GetIntValue_t>("MQMat_GetIntValue")(m, kMQMatVertexColor) << "\n";
  }
  for (int i = 0; i < xs.BoneCount(); ++i) {
    const bonedoc::BoneRecord b = xs.Bone(i);
    // A bone without a parent is written with "-" in the parent's place.
    r << "bone " << Utf8(b.Name()) << " parent "
      << (b.Parent() ? Utf8(bonedoc::BoneRecord(b.Parent()).Name()) : std::string("-")) << "\n";
  }
  for (int i = 0; i < xs.SkinCount(); ++i) {
    const bonedoc::SkinRecord s = xs.Skin(i);
    // The document keeps the handle as a number; passing through uintptr_t gives it pointer width
    // before it becomes a host object again.
    MQObject o = reinterpret_cast<MQObject>(static_cast<uintptr_t>(s.ObjectHandle()));
    char name[64];
    Fn<MQObj_GetName_t>("MQObj_GetName")(o, name, sizeof name);
    r << "skin " << Utf8(s.Name()) << " object " << Utf8(name) << " vertices "
      << Fn<MQObj_GetVertexCount_t>("MQObj_GetVertexCount")(o) << " faces "
      << Fn<MQObj_GetFaceCount_t>("MQObj_GetFaceCount")(o) << "\n";
  }
  for (int i = 0; i < xs.AnimationCount(); ++i) {
    const bonedoc::AnimationRecord a = xs.Animation(i);
    r << "animation " << Utf8(a.Name()) << " set " << a.SetNumber() << "\n";
  }
  return r.str();
}

}  // namespace

// The call record starts afresh here, so it covers one round of calls only if the host asks for
// the version first. Hosts below 0x2410 get 0 as the answer.
MQ_EXPORT uint32_t MQ_CALL MQCheckVersion(uint32_t hostVersion) {
  g_calls.clear();
  char text[32];
  std::snprintf(text, sizeof text, "MQCheckVersion(0x%X)", hostVersion);
  Called(text);
  return hostVersion >= 0x2410 ? 0x241 : 0;
}

MQ_EXPORT int MQ_CALL MQInit(const char* exePath) {
  // Records whether the path given is the running executable's own, which a test can then read
  // from the call record.
  Called(std::string("MQInit(") + (exePath && exePath == platform::ExecutablePath() ? "exe" : "other") + ")");
  platform::ModuleHandle module = platform::LoadModule(exePath ? exePath : "");
  if (!module) return 0;
  // The table is complete only when the answer is 1: after the first missing function the && skips
  // i++, so later lookups land in the same slot.
  int i = 0;
  bool ok = true;
#define RIGLOFT_FAKE_RESOLVE(n) \
  g_functions[i] = platform::FindSymbol(module, #n); \
  ok = ok && g_functions[i++] != nullptr;
  RIGLOFT_HOST_FUNCTIONS(RIGLOFT_FAKE_RESOLVE)
#undef RIGLOFT_FAKE_RESOLVE
  if (const char* extra = std::getenv("RIGLOFT_FAKE_REQUIRE")) ok = ok && platform::FindSymbol(module, extra);
  platform::ReleaseModule(module);
  return ok ? 1 : 0;
}

MQ_EXPORT void MQ_CALL MQGetPlugInID(uint32_t* product, uint32_t* id) {
  Called("MQGetPlugInID");
  *product = 0x46414B45;
  *id = 7;
}

MQ_EXPORT const char* MQ_CALL MQGetPlugInName() {
  Called("MQGetPlugInName");
  return "Fake plug-in";
}
MQ_EXPORT int MQ_CALL MQGetPlugInType() {
  Called("MQGetPlugInType");
  return 2;
}
MQ_EXPORT const char* MQ_CALL MQEnumString(int) { return nullptr; }
// Indices 0 and 1 name two file types, and any other index gives null, which ends the list.
// MQEnumFileExt must answer for the same indices, so that type 1 pairs with "fk2".
MQ_EXPORT const char* MQ_CALL MQEnumFileType(int index) {
  Called("MQEnumFileType(" + std::to_string(index) + ")");
  return index == 0 ? "Fake(*.fake)" : index == 1 ? "Second(*.fk2)" : nullptr;
}
MQ_EXPORT const char* MQ_CALL MQEnumFileExt(int index) {
  Called("MQEnumFileExt(" + std::to_string(index) + ")");
  return index == 0 ? "fake" : index == 1 ? "fk2" : nullptr;
}

// The script stays in force for later exports until it is set again; null empties it.
MQ_EXPORT void MQ_CALL RigloftSetDialogScript(const char* script) {
  Called("RigloftSetDialogScript");
  g_script = script ? script : "";
}

// This pointer and the next one lead into global strings, so they hold only until a later call
// changes the string: MQExportFile for the report, a recorded entry point for the calls.
MQ_EXPORT const char* MQ_CALL FakePluginReport() { return g_report.c_str(); }
MQ_EXPORT const char* MQ_CALL FakePluginCalls() { return g_calls.c_str(); }

MQ_EXPORT int MQ_CALL MQExportFile(int index, const char* fileName, MQDocument doc) {
  Called("MQExportFile(" + std::to_string(index) + ")");
  g_report.clear();
  void* document = Send(doc, "CreateXSDocument");
  if (!document) return 0;
  const bonedoc::XSDocument xs(document);
  if (xs.Version() != bonedoc::kSupportedVersion) return 0;
  // Blanks on both sides let a whole word be found at either end of the script: "cancel" becomes "
  // cancel " and matches, while "cancelled" does not.
  const std::string script = " " + g_script + " ";
  const bool cancelled = script.find(" cancel ") != std::string::npos ||
                         script.find(" click:" + std::to_string(ui::kIdCancel) + " ") != std::string::npos;
  // Built before the cancel and mode checks, so FakePluginReport has the text even when no file is
  // written.
  g_report = Report(fileName, doc, xs);
  if (xs.AnimationCount() > 0 && xs.BoneCount() > 1) {
    // Pose through the bone plug-in and read bone 1's translation back.
    Send(doc, ("SetAnimationSet:" + std::to_string(xs.Animation(0).SetNumber())).c_str());
    // The set must be chosen before the frame is moved, and the bone read after both, or the
    // translation would belong to another pose.
    Send(doc, "FrameMove:15");
    const bonedoc::BoneRecord b = xs.Bone(1);
    char line[128];
    std::snprintf(line, sizeof line, "frame 15 bone 1 translation %.4f %.4f %.4f\n", b.Transform(3, 0),
                  b.Transform(3, 1), b.Transform(3, 2));
    g_report += line;
  }
  const char* modeText = std::getenv("RIGLOFT_FAKE_MODE");
  const std::string mode = modeText ? modeText : "";
  // A cancel comes before the mode. It leaves error.log with an empty Error part and no export
  // file, yet still answers 1.
  if (cancelled) {
    WriteLog("error.log", "Trace:\nFBX初期化\n\nError:\nWarning:\n");
  } else if (mode == "writer-fails") {
    WriteLog("error.log", "Trace:\nError:\nFBX初期化\nエクスポート失敗\n\nWarning:\n");
    // The document is released on this failing path as well, because the return skips the release
    // at the end.
    Send(doc, "DeleteXSDocument");
    return 0;
  } else {
    if (mode == "beside-failed")
      WriteLog("error.log", "Trace:\nError:\nFBX初期化\nanother run's failure\n\nWarning:\n");
    if (mode != "no-file") {
      std::string path;
      if (platform::CodePageToUtf8(platform::kCodePageOem, fileName, path)) {
        // Binary mode keeps the report's line ends as they are, so the file equals g_report byte
        // for byte.
        if (std::FILE* f = platform::OpenFile(path, "wb")) {
          std::fwrite(g_report.data(), 1, g_report.size(), f);
          std::fclose(f);
        }
      }
    }
    WriteLog("log.txt", "Trace:\nFBX初期化\n\nError:\nWarning:\n");
  }
  Send(doc, "DeleteXSDocument");
  return 1;
}
