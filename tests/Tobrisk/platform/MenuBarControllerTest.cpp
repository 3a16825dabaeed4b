#include "platform/MenuBarController.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/L10n.h"
#include "app/Preferences.h"

namespace tobrisk {
namespace {

// A status area that records what the controller puts in it.
struct FakeStatusBar final : StatusBar {
  struct Item final : StatusItem {
    explicit Item(FakeStatusBar& bar) : bar_(bar) { ++bar_.shown; }
    ~Item() override { --bar_.shown; }
    void setEntries(const std::vector<MenuBarEntry>& given) override { entries = given; }
    // The user opens the menu and picks entry `index`.
    void open() { onMenuNeedsUpdate(); }
    void choose(size_t index) {
      if (entries.at(index).enabled) onChoose(entries.at(index).action);
    }
    std::vector<MenuBarEntry> entries;
    FakeStatusBar& bar_;
  };

  std::unique_ptr<StatusItem> addItem() override {
    ++added;
    if (!hasTray) return nullptr;
    auto item = std::make_unique<Item>(*this);
    last = item.get();
    return item;
  }
  void terminate() override { ++terminations; }

  bool hasTray = true;
  int added = 0;
  int shown = 0;
  int terminations = 0;
  Item* last = nullptr;
};

class MenuBarControllerTest : public ::testing::Test {
 protected:
  MenuBarControllerTest()
      : prefs_(dir_.path() / "settings.json"),
        controller_([this] { ++settings_; }, [this] { ++checks_; }, makeBar(), "3.1") {
    prefs_.setLanguage(AppLanguage::en);
    L10n::useSettings(&prefs_);
  }
  ~MenuBarControllerTest() override { L10n::useSettings(nullptr); }

  std::unique_ptr<StatusBar> makeBar() {
    auto bar = std::make_unique<FakeStatusBar>();
    bar_ = bar.get();
    return bar;
  }

  test::ScopedTempDir dir_;
  Preferences prefs_;
  FakeStatusBar* bar_ = nullptr;
  int settings_ = 0;
  int checks_ = 0;
  MenuBarController controller_;
};

TEST_F(MenuBarControllerTest, ShowingAndHidingIsIdempotentAndHidingRemovesTheItemAtOnce) {
  EXPECT_FALSE(controller_.isVisible());
  EXPECT_EQ(bar_->added, 0);
  controller_.setVisible(true);
  controller_.setVisible(true);
  EXPECT_EQ(bar_->added, 1);
  EXPECT_EQ(bar_->shown, 1);
  EXPECT_TRUE(controller_.hasItem());
  controller_.setVisible(false);
  EXPECT_EQ(bar_->shown, 0);
  EXPECT_FALSE(controller_.hasItem());
  controller_.setVisible(false);
  controller_.setVisible(true);
  EXPECT_EQ(bar_->added, 2);
  EXPECT_EQ(bar_->shown, 1);
}

TEST_F(MenuBarControllerTest, MenuIsEmptyUntilOpenedAndRebuiltInTheLanguageOfEachOpening) {
  controller_.setVisible(true);
  FakeStatusBar::Item* item = bar_->last;
  EXPECT_TRUE(item->entries.empty());
  item->open();
  ASSERT_EQ(item->entries.size(), 6u);
  EXPECT_EQ(item->entries[0].title, "Tobrisk 3.1");
  EXPECT_EQ(item->entries[3].title, "Check for Updates…");
  prefs_.setLanguage(AppLanguage::zh);
  EXPECT_EQ(item->entries[3].title, "Check for Updates…");
  item->open();
  ASSERT_EQ(item->entries.size(), 6u);
  EXPECT_EQ(item->entries[3].title, "检查更新…");
}

TEST_F(MenuBarControllerTest, EachEntryDoesItsOwnActionAndTheHeaderNone) {
  controller_.setVisible(true);
  FakeStatusBar::Item* item = bar_->last;
  item->open();
  item->choose(0);
  EXPECT_EQ(settings_ + checks_ + bar_->terminations, 0);
  item->choose(2);
  EXPECT_EQ(settings_, 1);
  item->choose(3);
  EXPECT_EQ(checks_, 1);
  item->choose(5);
  EXPECT_EQ(bar_->terminations, 1);
  EXPECT_EQ(settings_, 1);
  EXPECT_EQ(checks_, 1);
}

TEST_F(MenuBarControllerTest, DesktopWithoutATrayShowsNothingAndStillWorks) {
  bar_->hasTray = false;
  controller_.setVisible(true);
  EXPECT_TRUE(controller_.isVisible());
  EXPECT_FALSE(controller_.hasItem());
  controller_.menuNeedsUpdate();
  controller_.openSettings();
  EXPECT_EQ(settings_, 1);
  controller_.setVisible(false);
  // With a tray again, showing asks for a new item.
  bar_->hasTray = true;
  controller_.setVisible(true);
  EXPECT_TRUE(controller_.hasItem());
  EXPECT_EQ(bar_->added, 2);
}

}  // namespace
}  // namespace tobrisk
