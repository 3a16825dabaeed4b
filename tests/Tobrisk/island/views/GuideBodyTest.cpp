#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "SettingsWorld.h"
#include "island/views/GuideBody.h"
#include "settings/OnboardingModel.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class GuideBodyTest : public ::testing::Test {
 protected:
  // A guide for a home holding the agents' folders.
  GuideBody guide(std::vector<std::string> folders) {
    for (const std::string& folder : folders) fs::create_directories(world_.home() / folder);
    model_ = std::make_shared<OnboardingModel>(
        *world_.model_,
        OnboardingModel::Platform{
            world_.loop_, {world_.dir_.path() / "no-gh"}, [](std::string_view) { return false; }});
    IslandMetrics metrics;
    metrics.notchHeight = 24;
    return GuideBody{model_, metrics, [this] { ++finished_; }, 0, {}};
  }
  QRectF frame() const { return {90, 0, GuideBody::width, 24 + model_->contentHeight()}; }

  std::vector<std::string> buttons(const GuideBody& body) {
    std::vector<std::string> names;
    for (const GuideBody::Control& control : body.layout(frame()).controls)
      if (control.kind == GuideBody::Control::Kind::button)
        names.push_back(control.name + (control.isDefault ? "*" : ""));
    return names;
  }
  std::vector<std::string> texts(const GuideBody& body) {
    std::vector<std::string> shown;
    for (const GuideBody::Text& text : body.layout(frame()).texts) shown.push_back(text.text);
    return shown;
  }
  bool press(const GuideBody& body, const std::string& name) {
    for (const GuideBody::Control& control : body.layout(frame()).controls)
      if (control.name == name) return body.click(control.rect.center(), frame());
    return false;
  }

  test::SettingsWorld world_;
  std::shared_ptr<OnboardingModel> model_;
  int finished_ = 0;
};

TEST_F(GuideBodyTest, SummaryCountsTheAgentsAndConnectsAllByDefault) {
  {
    GuideBody body = guide({".claude"});
    EXPECT_EQ(texts(body)[1], "Found 1 coding agent on this computer");
    EXPECT_EQ(buttons(body), (std::vector<std::string>{"Not now", "Choose\u2026", "Connect*"}));
  }
  GuideBody body = guide({".claude", ".codex", ".pi"});
  EXPECT_EQ(texts(body)[1], "Found 3 coding agents on this computer");
  EXPECT_EQ(buttons(body), (std::vector<std::string>{"Not now", "Choose\u2026", "Connect all 3*"}));
  EXPECT_EQ(body.layout(frame()).icons.size(), 3u);
  // Return connects every agent even after some were deselected on the choose page.
  model_->setSelected({Source::claude});
  ASSERT_TRUE(body.pressDefault(frame()));
  EXPECT_EQ(model_->step(), OnboardingModel::Step::done);
  EXPECT_EQ(model_->results().size(), 4u);  // three agents and the folders line
  // The folder check answers on the loop, which must still be there when it does.
  EXPECT_TRUE(world_.loop_.runUntil([&] { return world_.model_->folderAccess().has_value(); }));
}

TEST_F(GuideBodyTest, WithoutAgentsOnlyNotNow) {
  GuideBody body = guide({});
  EXPECT_EQ(buttons(body), std::vector<std::string>{"Not now"});
  EXPECT_TRUE(body.layout(frame()).icons.empty());
  EXPECT_TRUE(press(body, "Not now"));
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(model_->step(), OnboardingModel::Step::summary);
}

TEST_F(GuideBodyTest, ChoosePageTogglesAndKeepsGitHubOffUntilTheCheckAnswers) {
  GuideBody body = guide({".claude", ".qwen"});
  ASSERT_TRUE(press(body, "Choose\u2026"));
  ASSERT_EQ(model_->step(), OnboardingModel::Step::choose);
  std::vector<std::string> rows;
  bool githubEnabled = true;
  for (const GuideBody::Control& control : body.layout(frame()).controls) {
    if (control.kind != GuideBody::Control::Kind::toggle) continue;
    rows.push_back(control.name);
    if (control.name == "GitHub") githubEnabled = control.enabled;
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Claude Code", "Qwen Code", "GitHub", "Folders",
                                            "Terminal commands"}));
  EXPECT_FALSE(githubEnabled);
  EXPECT_EQ(body.githubDetail(), "Checking\u2026");
  EXPECT_TRUE(press(body, "GitHub"));
  EXPECT_TRUE(model_->github());  // a disabled switch does not move

  EXPECT_TRUE(press(body, "Qwen Code"));
  EXPECT_TRUE(press(body, "Terminal commands"));
  EXPECT_EQ(model_->selected(), std::set<Source>{Source::claude});
  EXPECT_TRUE(model_->shell());
  EXPECT_TRUE(press(body, "Back"));
  EXPECT_EQ(model_->step(), OnboardingModel::Step::summary);
}

TEST_F(GuideBodyTest, DonePageTitlesAndFinish) {
  GuideBody body = guide({".claude"});
  model_->setSelected({});
  model_->setFolders(false);
  model_->setGithub(false);
  model_->apply();
  EXPECT_EQ(texts(body)[0], "Nothing was connected");
  EXPECT_EQ(buttons(body), std::vector<std::string>{"Done*"});
  EXPECT_TRUE(press(body, "Done"));
  EXPECT_EQ(finished_, 1);
}

TEST_F(GuideBodyTest, AGivenPageIsLaidOutWhateverTheModelsStep) {
  GuideBody body = guide({".claude", ".codex", ".grok", ".commandcode", ".config/devin", ".qwen",
                          ".copilot", ".pi", ".kimi"});
  model_->setStep(OnboardingModel::Step::choose);
  body.step = OnboardingModel::Step::summary;
  EXPECT_EQ(buttons(body), (std::vector<std::string>{"Not now", "Choose\u2026", "Connect all 9*"}));
  EXPECT_EQ(body.maxScroll(frame()), 0);  // the summary has no list
  body.step.reset();
  EXPECT_EQ(buttons(body), (std::vector<std::string>{"Back", "Connect*"}));
  EXPECT_GT(body.maxScroll(frame()), 0);
}

TEST_F(GuideBodyTest, LongChooseListScrollsWithinItsPlace) {
  GuideBody body = guide({".claude", ".codex", ".grok", ".commandcode", ".config/devin", ".qwen",
                          ".copilot", ".pi", ".kimi"});
  model_->setStep(OnboardingModel::Step::choose);
  EXPECT_GT(body.maxScroll(frame()), 0);
  const GuideBody::Layout top = body.layout(frame());
  body.scroll = body.maxScroll(frame());
  const GuideBody::Layout bottom = body.layout(frame());
  auto names = [](const GuideBody::Layout& page) {
    std::vector<std::string> list;
    for (const auto& control : page.controls)
      if (control.kind == GuideBody::Control::Kind::toggle) list.push_back(control.name);
    return list;
  };
  EXPECT_EQ(names(top).front(), "Claude Code");
  EXPECT_EQ(names(bottom).back(), "Terminal commands");
  // Painting every page draws without failing.
  QImage image(640, 440, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  body.paint(painter, frame());
}

}  // namespace
}  // namespace tobrisk
