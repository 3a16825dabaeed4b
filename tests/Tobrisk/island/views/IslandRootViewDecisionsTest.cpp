#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include "IslandHarness.h"
#include "LineClient.h"
#include "island/views/IslandButton.h"
#include "island/views/IslandRootView.h"

namespace tobrisk {
namespace {

using test::LineClient;

// The root view with the app's actions: clicks on the expanded detail reach the approval server
// over its real socket, the context menu and tooltips come from the view.
class IslandRootViewDecisionsTest : public ::testing::Test, protected test::IslandHarness {
 protected:
  IslandRootViewDecisionsTest() {
    approvals_.start();
    root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
    root_->setActions(actions_.get());
    model_->onLayoutChange = [this] { root_->modelChanged(); };
    approvals_.onChange = [this] { root_->modelChanged(); };
  }
  ~IslandRootViewDecisionsTest() override { root_->setActions(nullptr); }

  std::unique_ptr<LineClient> request(std::optional<std::vector<Question>> questions = {}) {
    auto client = holdRequest("<b>npm</b> test", std::move(questions));
    loop_.advance(NotchMotion::unfold.settlingDuration() + 1);
    return client;
  }

  void press(const QPointF& point, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, point, root_->mapToGlobal(point), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(root_.get(), &event);
  }

  QPointF centre(std::size_t control) const {
    const std::vector<DetailControl> controls = root_->detailControls();
    EXPECT_LT(control, controls.size());
    return control < controls.size() ? controls[control].shape.boundingRect().center() : QPointF();
  }

  std::unique_ptr<IslandRootView> root_;
};

TEST_F(IslandRootViewDecisionsTest, ADecisionClickAnswersWithoutTouchingThePinOrTheFocus) {
  auto relay = request();
  ASSERT_TRUE(model_->isExpanded());
  ASSERT_EQ(root_->detailControls().size(), 4u);
  const bool pinned = model_->pinned();
  press(centre(3));
  pumpSockets();
  EXPECT_EQ(relay->received(), "{\"decision\":\"allow\"}\n");
  EXPECT_EQ(model_->pinned(), pinned);
  EXPECT_EQ(root_->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
  // The request is gone: the next rebuild offers no decision to click.
  EXPECT_LT(root_->detailControls().size(), 4u);
}

TEST_F(IslandRootViewDecisionsTest, TooltipsShowTheirTextAsCharacters) {
  auto relay = request();
  const QPointF at = centre(0);
  QHelpEvent help(QEvent::ToolTip, at.toPoint(), root_->mapToGlobal(at.toPoint()));
  QApplication::sendEvent(root_.get(), &help);
  EXPECT_EQ(QToolTip::text(), plainToolTip("Answer in the terminal instead"));
  QToolTip::hideText();
}

TEST_F(IslandRootViewDecisionsTest, ASecondaryClickOnTheBodyOpensTheIslandMenu) {
  auto relay = request();
  press(root_->presented("body")->frame.center() - QPointF(0, 30), Qt::RightButton);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  auto* menu = qobject_cast<QMenu*>(popup);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().front()->text(), "Keep Open");
  menu->close();
  EXPECT_EQ(relay->received(), "");
}

TEST_F(IslandRootViewDecisionsTest, TheFreeTextFieldShowsOnlyWhileOpenAndSendsWithReturn) {
  auto relay = request(std::vector<Question>{{"Colour?", "Q", {{"Red", ""}, {"Blue", ""}}, false}});
  EXPECT_EQ(root_->textField(), nullptr);
  // Options, then Terminal and Other….
  const std::vector<DetailControl> controls = root_->detailControls();
  ASSERT_EQ(controls.size(), 4u);
  press(centre(3));
  QLineEdit* field = root_->textField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(root_->focusProxy(), field);
  EXPECT_EQ(field->placeholderText(), "Type your answer");
  EXPECT_TRUE(model_->wantsKeyboard());
  for (const char* text : {" ", "<", "b", ">"}) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(text));
    QApplication::sendEvent(field, &key);
  }
  EXPECT_EQ(model_->questionDraft(*model_->layout().primary)->otherText(), " <b>");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);
  pumpSockets();
  EXPECT_EQ(relay->received(), "{\"decision\":\"allow\",\"answers\":[\"<b>\"]}\n");
  EXPECT_EQ(root_->textField(), nullptr);
  EXPECT_EQ(root_->focusProxy(), nullptr);
}

TEST_F(IslandRootViewDecisionsTest, WithoutActionsTheButtonsDoNothing) {
  root_->setActions(nullptr);
  auto relay = request();
  // Without the actions no request is known: the action row shows, and its button does nothing.
  const std::vector<DetailControl> controls = root_->detailControls();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_FALSE(controls[0].action);
  press(centre(0));
  pumpSockets();
  EXPECT_EQ(relay->received(), "");
}

}  // namespace
}  // namespace tobrisk
