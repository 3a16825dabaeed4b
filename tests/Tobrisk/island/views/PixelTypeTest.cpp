#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "TestSupport.h"
#include "island/views/PixelType.h"

namespace tobrisk {
namespace {
namespace fs = std::filesystem;

class FakeFontRegistry final : public FontRegistry {
 public:
  bool add(const fs::path& file) override {
    added.push_back(file);
    return true;
  }
  std::vector<fs::path> added;
};

TEST(PixelType, RegistersTheCarriedOtfFilesOnce) {
  test::ScopedTempDir dir;
  const fs::path fonts = dir.path() / "Fonts";
  for (const char* name : {"b.otf", "a.otf", "c.ttf", "d.OTF", "otf"})
    test::writeFile(fonts / name, "font");
  fs::create_directories(fonts / "e.otf");

  FakeFontRegistry registry;
  PixelType type(registry);
  EXPECT_FALSE(type.registered());
  type.registerFonts(dir.path());
  type.registerFonts(dir.path());
  EXPECT_EQ(registry.added, (std::vector<fs::path>{fonts / "a.otf", fonts / "b.otf"}));
  EXPECT_TRUE(type.registered());
}

TEST(PixelType, FindsTheInstalledFontsFolderAndToleratesNone) {
  test::ScopedTempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path installed = dir.path() / "share" / "tobrisk" / "Fonts" / "ark.otf";
  test::writeFile(installed, "font");
  EXPECT_EQ(PixelType::fontFiles(bin),
            std::vector<fs::path>{bin / ".." / "share" / "tobrisk" / "Fonts" / "ark.otf"});

  for (const std::optional<fs::path>& folder :
       {std::optional<fs::path>(), std::optional<fs::path>(dir.path() / "missing"),
        std::optional<fs::path>(dir.path())}) {
    FakeFontRegistry registry;
    PixelType type(registry);
    type.registerFonts(folder);
    EXPECT_TRUE(registry.added.empty());
  }
}

TEST(QtFontRegistry, RefusesAFileThatIsNoFont) {
  test::ScopedTempDir dir;
  test::writeFile(dir.path() / "broken.otf", "not a font");
  QtFontRegistry registry;
  EXPECT_FALSE(registry.add(dir.path() / "broken.otf"));
  EXPECT_FALSE(registry.add(dir.path() / "missing.otf"));
}

}  // namespace
}  // namespace tobrisk
