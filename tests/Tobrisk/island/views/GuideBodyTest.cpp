#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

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

  // Applies the choices, waiting for the folder check, which answers on the loop: the loop must
  // still be there when it does.
  void apply() {
    model_->apply();
    if (model_->folders()) {
      EXPECT_TRUE(world_.loop_.runUntil([&] { return world_.model_->folderAccess().has_value(); }));
    }
  }
  const GuideBody::Control& done(const GuideBody::Layout& page) {
    for (const GuideBody::Control& control : page.controls)
      if (control.name == "Done") return control;
    ADD_FAILURE() << "no Done button";
    return page.controls.front();
  }
  QImage render(const GuideBody& body) {
    QImage image(640, 440, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    body.paint(painter, frame());
    return image;
  }
  // Whether anything was drawn in the rectangle (whole pixels inside it).
  static bool inked(const QImage& image, const QRectF& rect) {
    for (int y = static_cast<int>(std::ceil(rect.top())); y < static_cast<int>(rect.bottom()); ++y)
      for (int x = static_cast<int>(std::ceil(rect.left())); x < static_cast<int>(rect.right());
           ++x)
        if (qGray(image.pixel(x, y)) > 8) return true;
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

TEST_F(GuideBodyTest, ManyResultLinesScrollInTheirListAboveTheDoneButton) {
  GuideBody body =
      guide({".claude", ".codex", ".grok", ".commandcode", ".config/devin", ".qwen", ".copilot"});
  model_->setShell(true);
  apply();
  ASSERT_EQ(model_->results().size(), 9u);  // seven agents, the terminal and the folders
  ASSERT_EQ(model_->contentHeight(), 318);
  const double most = body.maxScroll(frame());
  ASSERT_GT(most, 0);

  const GuideBody::Layout top = body.layout(frame());
  const QRectF button = done(top).rect;
  EXPECT_EQ(top.list.bottom() + 8, button.top());
  // Only the title and what reaches into the list are laid out; the first line starts the list.
  ASSERT_GE(top.texts.size(), 3u);
  EXPECT_EQ(top.texts[0].text, "You're set");
  EXPECT_LT(top.texts[0].rect.bottom(), top.list.top());
  EXPECT_EQ(top.texts[1].text, "Claude Code");
  EXPECT_EQ(top.texts[1].rect.top(), top.list.top());
  for (std::size_t i = 1; i < top.texts.size(); ++i) {
    SCOPED_TRACE(top.texts[i].text);
    EXPECT_TRUE(top.texts[i].rect.intersects(top.list));
  }
  EXPECT_LT(top.texts.size(), 1 + 2 * model_->results().size());

  // Scrolled to the end the last line ends with the list, and the button has not moved.
  body.scroll = most;
  const GuideBody::Layout end = body.layout(frame());
  EXPECT_EQ(end.offset, most);
  EXPECT_EQ(end.texts.back().text, model_->results().back().detail);
  EXPECT_DOUBLE_EQ(end.texts.back().rect.bottom(), end.list.bottom());
  EXPECT_NE(end.texts[1].text, "Claude Code");
  EXPECT_EQ(done(end).rect, button);
  // Scrolls past either end stop there.
  struct Case {
    double scroll, offset;
  };
  for (const Case& c : {Case{-40, 0}, Case{most + 500, most}, Case{most / 2, most / 2}}) {
    SCOPED_TRACE(c.scroll);
    body.scroll = c.scroll;
    EXPECT_EQ(body.layout(frame()).offset, c.offset);
  }

  // Nothing of the lines is painted outside the list: not in the gap above the button nor
  // beside it. The thumb right of the list moves from its top to its bottom.
  const QRectF gap(top.list.left(), top.list.bottom() + 1, top.list.width(), 6);
  const QRectF besideButton(top.list.left(), button.top(), button.left() - top.list.left() - 1,
                            button.height());
  const double thumbX = top.list.right() + 4;
  const QRectF thumbTop(thumbX, top.list.top(), 3, 8);
  const QRectF thumbBottom(thumbX, top.list.bottom() - 8, 3, 8);
  for (double scroll : {0.0, most / 2, most}) {
    SCOPED_TRACE(scroll);
    body.scroll = scroll;
    const QImage image = render(body);
    EXPECT_FALSE(inked(image, gap));
    EXPECT_FALSE(inked(image, besideButton));
    EXPECT_TRUE(inked(image, body.layout(frame()).list));
  }
  body.scroll = 0;
  EXPECT_TRUE(inked(render(body), thumbTop));
  EXPECT_FALSE(inked(render(body), thumbBottom));
  body.scroll = most;
  EXPECT_FALSE(inked(render(body), thumbTop));
  EXPECT_TRUE(inked(render(body), thumbBottom));
  // The Done button still ends the guide.
  EXPECT_TRUE(press(body, "Done"));
  EXPECT_EQ(finished_, 1);
}

TEST_F(GuideBodyTest, FewResultLinesHaveNothingToScroll) {
  // The home's agent folders add up from case to case.
  struct Case {
    std::vector<std::string> agents;
    bool connectAgents, folders;
    std::size_t lines;
  };
  const Case cases[] = {
      {{}, false, true, 1}, {{".claude"}, false, false, 0}, {{".claude", ".codex"}, true, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    GuideBody body = guide(c.agents);
    if (!c.connectAgents) model_->setSelected({});
    model_->setFolders(c.folders);
    apply();
    ASSERT_EQ(model_->results().size(), c.lines);
    EXPECT_EQ(body.maxScroll(frame()), 0);
    const GuideBody::Layout still = body.layout(frame());
    EXPECT_EQ(still.texts.size(), 1 + 2 * c.lines);  // every line is there
    body.scroll = 200;
    const GuideBody::Layout scrolled = body.layout(frame());
    EXPECT_EQ(scrolled.offset, 0);
    ASSERT_EQ(scrolled.texts.size(), still.texts.size());
    for (std::size_t i = 0; i < still.texts.size(); ++i)
      EXPECT_EQ(scrolled.texts[i].rect, still.texts[i].rect);
    // No thumb beside a list that fits.
    EXPECT_FALSE(inked(render(body),
                       QRectF(still.list.right() + 1, still.list.top(), 10, still.list.height())));
  }
}

}  // namespace
}  // namespace tobrisk
