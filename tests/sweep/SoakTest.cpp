// A thousand exports in one host process, as a long modelling session makes
// them: scenes, formats and options alternate. Every file equals the file a
// single export of the same kind writes, and the memory the process holds
// stays flat.
#include <gtest/gtest.h>

#include <string>

#include "SweepSupport.h"
#include "hostapi/ExportLog.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"

namespace rigloft::sweep {
namespace {

class Soak : public WholeExport {};

TEST_F(Soak, AThousandExportsWriteTheSameFilesInFlatMemory) {
  struct Kind {
    int scene;
    std::string script;
    std::string first;  // the file of its first export
  };
  using test::Click;
  Kind kinds[] = {{0, "ok", {}},
                  {1, Click(ui::kIdAscii) + "ok", {}},
                  {0, Click(ui::kIdBake) + "ok", {}},
                  {1, "ok", {}},
                  {0, Click(ui::kIdAscii) + Click(ui::kIdEndNodes) + "ok", {}},
                  {1, Click(ui::kIdBake) + Click(ui::kIdNoVertexColors) + "ok", {}}};
  constexpr int kKinds = sizeof kinds / sizeof *kinds;
  // Two hosts held side by side, as two open documents.
  UseScene(Example("demo.json"));
  std::unique_ptr<host::Host> demo = std::move(host_);
  UseSceneText(host::testing::kSceneJson);
  std::unique_ptr<host::Host> small = std::move(host_);

  constexpr int kExports = 1000;
  int64_t settled = 0;
  for (int i = 0; i < kExports; ++i) {
    Kind& kind = kinds[i % kKinds];
    // The log's lists grow with every export of a process by design (each
    // log file holds the whole session); the soak measures all the rest.
    ExportLog::Instance().ResetForTesting();
    host_ = std::move(kind.scene == 0 ? demo : small);
    host_->Bones().ClearMessages();  // the substitute's own record of them
    const int answer = Export("out.fbx", kind.script);
    (kind.scene == 0 ? demo : small) = std::move(host_);
    ASSERT_EQ(answer, 1) << "export " << i;
    const std::string file = test::ReadFileBytes("out.fbx");
    if (kind.first.empty()) {
      kind.first = file;
      ASSERT_GT(file.size(), 1000u);
    } else if (file != kind.first) {
      FAIL() << "export " << i << " differs from the first of its kind";
    }
    // Caches and pools have filled after the first rounds of every kind.
    if (i == 10 * kKinds - 1) settled = LiveBytes();
  }
  const int64_t growth = LiveBytes() - settled;
  // Flat: not a byte per export kept (a leak of one small object per export
  // would show as some 30 KB here).
  EXPECT_LE(growth, 4096) << "held " << growth << " more bytes after " << kExports - 10 * kKinds << " more exports";
  RecordProperty("bytes_held_after_settling", std::to_string(growth));
}

}  // namespace
}  // namespace rigloft::sweep
