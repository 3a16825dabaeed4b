#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "installers/AgentDetection.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

TEST(AgentDetection, ListsAgentsWhoseFolderExistsInAgentOrder) {
  test::ScopedTempDir home;
  EXPECT_TRUE(AgentDetection::detected(home.path()).empty());
  fs::create_directories(home.path() / ".kimi-code");
  fs::create_directories(home.path() / ".pi");
  EXPECT_EQ(AgentDetection::detected(home.path()), (std::vector<Source>{Source::pi, Source::kimi}));

  fs::create_directories(home.path() / ".config" / "devin");
  test::writeFile(home.path() / ".codex", "a file counts too");
  fs::create_directories(home.path() / ".kimi");
  fs::create_directories(home.path() / ".config" / "qwen");  // not Qwen's folder
  EXPECT_EQ(AgentDetection::detected(home.path()),
            (std::vector<Source>{Source::codex, Source::devin, Source::pi, Source::kimi}));
}

TEST(AgentDetection, FoldersOfAgentsOnly) {
  EXPECT_EQ(AgentDetection::configDirectory(Source::devin, "/h"), fs::path("/h/.config/devin"));
  EXPECT_EQ(AgentDetection::configDirectory(Source::commandcode, "/h"),
            fs::path("/h/.commandcode"));
  EXPECT_EQ(AgentDetection::configDirectory(Source::kimi, "/h"), fs::path("/h/.kimi"));
  EXPECT_EQ(AgentDetection::configDirectory(Source::build, "/h"), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
