// Axes and unit as readers find them: the scene's global settings written
// as they hold them, in both formats (Blender sizes a file by
// "UnitScaleFactor": 100 makes a unit a metre), and the axes and unit the
// scene was made in ("Original...") following them unless the settings say
// otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scene/KFbxGlobalSettings.h"
#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

// Sets axes and unit on a scene's global settings, writes the scene in four formats and compares
// the rows read back. SettingsOf finds the settings block where the format version puts it, and
// AxisAndUnitRows flattens that block into "Name value" strings. Comparing these as an ordered
// list checks names, values and row order at once. Expected lists are kept per version, because
// 7.4 files carry "Original..." rows that 6.1 files mostly lack.
class GlobalSettings : public WrittenScene {};

// The rows of a GlobalSettings block, as "Name value" for the axis and unit
// rows.
std::vector<std::string> AxisAndUnitRows(const FbxRecord* settings) {
  std::vector<std::string> out;
  // A missing block gives an empty list, so the caller's comparison fails with a readable
  // difference and nothing is dereferenced.
  if (!settings) return out;
  // Both list names are tried, so the caller need not pass the version; a list that is absent is
  // skipped.
  for (const char* list : {"Properties70", "Properties60"}) {
    const FbxRecord* rows = settings->Find(list);
    if (!rows) continue;
    for (const FbxRecord& row : rows->children) {
      const std::string name = row.values.at(0).Text();
      // Matching on part of the name also lets the sign rows and the "Original..." rows through.
      if (name.find("Axis") == std::string::npos && name.find("Unit") == std::string::npos) continue;
      const std::vector<double> numbers = RowNumbers(&row);
      char value[32];
      // A row without numbers shows as -999, which no case expects. %g drops trailing zeros, so
      // 100.0 becomes "100".
      std::snprintf(value, sizeof value, "%g", numbers.empty() ? -999.0 : numbers.back());
      out.push_back(name + " " + value);
    }
  }
  return out;
}

const FbxRecord* SettingsOf(const FbxRecord& root, const FbxFileFormat& format) {
  // 7.4 keeps the block at the top level, 6.1 inside "Objects".
  if (format.version == FbxFileVersion::kFbx74) return root.Find("GlobalSettings");
  const FbxRecord* objects = root.Find("Objects");
  return objects ? objects->Find("GlobalSettings") : nullptr;
}

TEST_F(GlobalSettings, AxesAndUnitAreTheScenesAndTheOriginalsFollowThem) {
  const struct {
    const char* what;
    double unit;
    int upAxis, upSign;
    double originalUnit;  // 0: the settings hold none
    // Order matters: in the last case the original unit is held by the settings and comes before
    // the original axes, while in the others it follows them. In 6.1 it appears only when held.
    std::vector<std::string> rows74, rows61;
  } cases[] = {
      {"defaults",
       1,
       1,
       1,
       0,
       {"UpAxis 1", "UpAxisSign 1", "FrontAxis 2", "FrontAxisSign 1", "CoordAxis 0", "CoordAxisSign 1",
        "UnitScaleFactor 1", "OriginalUpAxis 1", "OriginalUpAxisSign 1", "OriginalUnitScaleFactor 1"},
       {"UpAxis 1", "UpAxisSign 1", "FrontAxis 2", "FrontAxisSign 1", "CoordAxis 0", "CoordAxisSign 1",
        "UnitScaleFactor 1"}},
      {"metres, Z down",
       100,
       2,
       -1,
       0,
       {"UpAxis 2", "UpAxisSign -1", "FrontAxis 2", "FrontAxisSign 1", "CoordAxis 0", "CoordAxisSign 1",
        "UnitScaleFactor 100", "OriginalUpAxis 2", "OriginalUpAxisSign -1", "OriginalUnitScaleFactor 100"},
       {"UpAxis 2", "UpAxisSign -1", "FrontAxis 2", "FrontAxisSign 1", "CoordAxis 0", "CoordAxisSign 1",
        "UnitScaleFactor 100"}},
      {"metres made from centimetres",
       100,
       1,
       1,
       1,
       {"UpAxis 1", "UpAxisSign 1", "FrontAxis 2", "FrontAxisSign 1", "CoordAxis 0", "CoordAxisSign 1",
        "UnitScaleFactor 100", "OriginalUnitScaleFactor 1", "OriginalUpAxis 1", "OriginalUpAxisSign 1"},
       {"UpAxis 1", "UpAxisSign 1", "FrontAxis 2", "FrontAxisSign 1", "CoordAxis 0", "CoordAxisSign 1",
        "UnitScaleFactor 100", "OriginalUnitScaleFactor 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs new settings, or an original unit created by one would still be there for
    // the next.
    TearDown();
    SetUp();
    AddTriangle(scene->Root(), "Prop");
    KFbxGlobalSettings& settings = *scene->GlobalSettingsObject();
    ASSERT_TRUE(settings.FindProperty("UnitScaleFactor").Set(c.unit));
    ASSERT_TRUE(settings.FindProperty("UpAxis").Set(int32_t{c.upAxis}));
    ASSERT_TRUE(settings.FindProperty("UpAxisSign").Set(int32_t{c.upSign}));
    // Zero leaves the property out altogether, which is the state where the original unit must
    // follow the scene's.
    if (c.originalUnit != 0) {
      KFbxProperty original = settings.FindOrCreateProperty("OriginalUnitScaleFactor", m->DataTypeByName("Number"));
      ASSERT_TRUE(original.Set(c.originalUnit));
    }
    // One scene serves all four writes, 7.4 first, so "Original..." rows left behind in its
    // settings would show up in the 6.1 lists.
    for (const FbxFileFormat& format : {kBinary74, kAscii74, kBinary61, kAscii61}) {
      SCOPED_TRACE(::testing::PrintToString(format));
      const FbxRecord root = Read(format);
      EXPECT_EQ(AxisAndUnitRows(SettingsOf(root, format)),
                format.version == FbxFileVersion::kFbx74 ? c.rows74 : c.rows61);
    }
  }
}

}  // namespace
}  // namespace rigloft::test
