#pragma once

#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/Scheduler.h"
#include "island/IslandMetrics.h"
#include "island/NotchMotion.h"
#include "platform/MainLoop.h"
#include "island/views/AnimationClock.h"
#include "island/views/BubbleView.h"
#include "island/views/GuideBody.h"
#include "island/views/IslandBody.h"
#include "island/views/OverflowChip.h"
#include "island/views/SettingsOrb.h"

class QLineEdit;

namespace tobrisk {

class IslandActions;
class IslandMenu;
class IslandModel;
class Preferences;

// The one view the island panel hosts, 640 × 440 with its origin at the panel's top-left. It lays
// nothing out itself: it takes every element's frame from the model and the metrics, stacks the
// elements back to front, and moves every frame, look and coming or going together in one
// animation whenever the state that matters for display changes. Main thread only; the model, the
// settings and the loop must outlive it.
class IslandRootView : public QWidget {
 public:
  static constexpr double bubbleDelayStep = 0.06;
  static constexpr double bubbleDelayLimit = 0.24;
  static constexpr double spanInset = 24;
  static constexpr double guideTopRadius = 18;
  static constexpr double guideBottomRadius = 24;
  static constexpr double guideShadowRadius = 6;
  static constexpr double bubbleLeavingScale = 0.8;
  static constexpr double detailDelay = 0.12;

  // Every display-relevant fact; only a change of it animates.
  struct AnimationKey {
    IslandLayout layout;
    bool expanded = false;
    std::optional<std::string> notice;
    bool showOverflow = false;
    bool paused = false;
    bool idle = false;
    double titleWing = 0;
    double titleHeight = 0;
    int guide = 0;
    bool operator==(const AnimationKey&) const = default;
  };

  enum class Kind { guide, orb, body, bubble, chip, overflowRow, notice };
  // How an element comes and goes.
  enum class Transition { growFromTop, fade, bubble };

  // A bubble's horizontal span of the island body, in the bubble's own x.
  struct Span {
    double lower = 0, upper = 0;
    bool operator==(const Span&) const = default;
  };

  struct Element {
    Kind kind = Kind::body;
    std::string key;  // unique in a scene: what keeps an element the same across changes
    Rect frame;
    std::optional<IslandItem> item;  // bubbles and overflow rows
    std::optional<double> aimX;      // bubbles: the panel's centre line in the bubble's x
    Span island;
    double delay = 0;
  };

  struct Scene {
    AnimationKey key;
    std::vector<Element> elements;  // back to front
    std::optional<IslandBody> body;
    int overflowCount = 0;
    bool showOverflow = false;
    std::optional<std::string> notice;
    // The element with this key, if the scene has one.
    const Element* find(const std::string& wanted) const;
  };

  static Span islandSpan(const Rect& bubble, const std::optional<Rect>& body);
  // What the model shows now; `paused` is the settings' pause.
  static Scene build(const IslandModel& model, bool paused);
  static Transition transition(Kind kind);

  IslandRootView(IslandModel& model, Preferences& prefs, MainLoop& loop,
                 QWidget* parent = nullptr);
  ~IslandRootView() override;

  // What the detail's buttons, the bubbles, the panes and the context menu call; without it they
  // do nothing. Must
  // outlive the view, or be reset to null first.
  void setActions(IslandActions* actions);
  IslandActions* actions() const { return actions_; }
  // The controls of the expanded detail as drawn now, in panel coordinates.
  std::vector<DetailControl> detailControls() const;
  // The question pane's free-text field while it is open.
  QLineEdit* textField() const;
  // What a left click does on the body away from its controls, on the enabled orb and on the
  // overflow chip; assistive tools press the same.
  void tapBody();
  void pressOrb();
  OverflowChip overflowChip() const;

  // Rebuilds from the model; the panel calls this after every layout change. Changes of the
  // model's and the settings' observed fields arrive by themselves.
  void modelChanged();

  // Reduce Motion: every change eases in and out over 0.18 s instead of unfolding.
  void setReduceMotion(bool on);
  bool reduceMotion() const { return reduceMotion_; }
  Animation animation() const {
    return reduceMotion_ ? NotchMotion::reducedLayout : NotchMotion::unfold;
  }

  const Scene& scene() const { return scene_; }
  const IslandModel& model() const { return model_; }

  // An element as drawn now: its frame, and how far it is shown (0 gone, 1 settled in).
  struct Presented {
    Element element;
    QRectF frame;
    double shown = 1;
    bool leaving = false;
    double appearedAt = -1e9;  // bubbles and overflow rows: when first shown
  };
  // Everything drawn now, back to front, leaving elements included.
  std::vector<Presented> presented() const;
  std::optional<Presented> presented(const std::string& key) const;
  // The body's look now: its radii, shadow and the opacities of its content.
  IslandBody::Look bodyLook() const;
  bool animating() const;
  // A bubble or overflow row as drawn now, with the data its row shows.
  BubbleView bubbleView(const Presented& element) const;
  // The expanded item's pane as drawn now; nothing for the standard detail.
  std::optional<DetailPane> pane() const;
  const SettingsOrb::State& orbState() const { return orb_; }

  // The frames wanted after the island as it is now was drawn: the whole panel at 60 a second
  // while a change animates, else each visible moving part at its own rate (see AnimationClock).
  // A view drawn inside the island adds its moving parts here, beside the body's.
  std::vector<FrameRequest> frameRequests() const;
  const AnimationClock& clock() const { return clock_; }

  // How far an element's drawing reaches outside its frame (its shadow), in points.
  static constexpr double shadowReach = 12;
  // Draws the island as it is now, in panel coordinates; with `dirty`, only the elements that
  // reach into it.
  void paintIsland(QPainter& painter, const std::optional<QRectF>& dirty = std::nullopt) const;
  // The first-run guide as drawn now, while the island shows one.
  std::optional<GuideBody> guideBody() const;
  // A change of the guide's page cross-fades: the page left fades out while the new one, which
  // alone takes clicks and keys, fades in.
  struct GuidePages {
    double shown = 1;  // the current page's opacity
    std::optional<OnboardingModel::Step> leaving;
    double leavingShown = 0;
  };
  GuidePages guidePages() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Track {
    Element element;
    QRectF from, to;
    double shownFrom = 1, shownTo = 1;
    bool leaving = false;
    double appearedAt = -1e9;
  };
  double progress() const;
  Presented present(const Track& track, double p) const;
  void paintElement(QPainter& painter, const Presented& element) const;
  // The body with the clock and update progress it is drawn with.
  IslandBody stamped(IslandBody body) const;
  void prune();
  // A guide shown for the first time starts its GitHub check, and its changes repaint.
  void followGuide();
  void guidePageChanged();
  // Takes the model's hover and orb flags into the orb's own state.
  void followOrb();
  // The scene with the detail made from the model.
  Scene compose();
  // Where the body is drawn now, and its detail's rectangle in it.
  std::optional<QRectF> detailFrame() const;
  // Follows the detail's draft: redraws on its changes and places the free-text field.
  void followDetail();
  void placeTextField();
  QLineEdit& field();
  // Tells listening assistive tools how the elements changed, after a change of the model, a
  // draft, the guide or a scroll; again once the change has played, as a detail's controls come
  // while it fades in. Never per frame.
  void tellAccessibility();

  IslandModel& model_;
  Preferences& prefs_;
  MainLoop& loop_;
  IslandActions* actions_ = nullptr;
  std::unique_ptr<IslandMenu> menu_;
  // A child, made when the question pane's field first opens and shown only while it is open.
  QLineEdit* field_ = nullptr;
  std::shared_ptr<QuestionDraft> followed_;
  Cancellable draftObservation_;
  bool composing_ = false;
  bool reduceMotion_ = false;

  Scene scene_;
  std::vector<Track> tracks_;
  double start_ = 0;
  Animation running_ = NotchMotion::unfold;
  IslandBody::Look bodyFrom_, bodyTo_;
  // Content cross-fades inside the body.
  std::optional<IslandBody> leavingContent_;
  double contentChangedAt_ = -1e9;
  std::optional<double> detailShownAt_, detailHiddenAt_;

  std::weak_ptr<OnboardingModel> followedGuide_;
  Cancellable guideObservation_;
  // The guide's page as last seen and the opacity it came in from; the one it replaced and the
  // opacity that one goes out from.
  OnboardingModel::Step guidePage_ = OnboardingModel::Step::summary;
  double pageShownFrom_ = 0;
  std::optional<OnboardingModel::Step> leavingPage_;
  double leavingPageFrom_ = 0;
  double pageChangedAt_ = -1e9;
  // The shown page's list scroll, back at the top on each change of page; the page left keeps
  // its own while it fades out.
  double guideScroll_ = 0;
  double leavingPageScroll_ = 0;
  SettingsOrb::State orb_;
  Cancellable arcWork_;
  bool orbPressed_ = false;
  // The changes pane's hovered row and the pane's scroll, for the item they were made on.
  std::optional<std::size_t> hoveredRow_;
  double paneScroll_ = 0;
  std::string paneItem_;

  Cancellable accessibilityWork_;
  Cancellable modelObservation_;
  Cancellable prefsObservation_;
  AnimationClock clock_;
};

}  // namespace tobrisk
