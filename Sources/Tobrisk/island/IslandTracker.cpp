#include "island/IslandTracker.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "island/FullScreenDetector.h"

namespace tobrisk {

namespace {

Rect grown(const Rect& r, double by) {
  return Rect{r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

bool contains(const Rect& r, const Point& p) {
  return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

}  // namespace

IslandTracker::IslandTracker(IslandModel& model, MainLoop& loop, IslandSurface& surface,
                             DisplaySystem& display, Environment environment)
    : model_(model),
      loop_(loop),
      surface_(surface),
      display_(display),
      env_(std::move(environment)) {
  surface_.setFrame(panelFrame(model_.metrics()));
  surface_.setInputRegion({});
}

double IslandTracker::parseShift(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value)) return 0;
  return value;
}

double IslandTracker::shiftFromEnvironment() { return parseShift(std::getenv("TB_SHIFT")); }

Rect IslandTracker::panelFrame(const IslandMetrics& metrics) const {
  const double shift = env_.shift ? env_.shift() : 0;
  return Rect{metrics.centerX - IslandMetrics::panelWidth / 2 + shift, metrics.screenFrame.minY(),
              IslandMetrics::panelWidth, IslandMetrics::panelHeight};
}

Rect IslandTracker::toScreen(const Rect& r) const {
  const Rect frame = surface_.frame();
  return Rect{frame.x + r.x, frame.y + r.y, r.width, r.height};
}

bool IslandTracker::visible() const {
  return (model_.hasContent() || model_.showsIdleNotch()) && !model_.suppressedByFullScreen();
}

void IslandTracker::update() {
  if (!visible()) {
    if (surface_.isShown() && !hideWork_.pending()) {
      hideWork_ = loop_.after(hideDelay, [this] {
        if (visible()) return;
        surface_.hide();
        stopTracking();
      });
    }
  } else {
    hideWork_.cancel();
    reposition(false);
    if (!surface_.isShown()) surface_.show();
    startTracking();
  }
  const bool wantsKeyboard = model_.wantsKeyboard();
  if (wantsKeyboard != surface_.isKey()) surface_.setKey(wantsKeyboard);
  scheduleTick();
  updateHitTesting(surface_.pointer());
}

void IslandTracker::reposition(bool force) {
  std::optional<NotchScreen> screen = env_.chooseScreen ? env_.chooseScreen() : std::nullopt;
  if (!screen) return;
  std::optional<std::string> id;
  if (!screen->name.empty()) id = screen->name;
  if (!force && placed_ && id == screenID_) return;
  placed_ = true;
  screenID_ = id;
  IslandMetrics metrics =
      IslandMetrics::make(*screen, env_.forceDropDown ? env_.forceDropDown() : false);
  metrics.titleWing = model_.metrics().titleWing;
  metrics.titleHeight = model_.metrics().titleHeight;
  if (metrics != model_.metrics()) model_.setMetrics(metrics);
  surface_.setFrame(panelFrame(metrics));
}

void IslandTracker::refreshFullScreen() {
  std::vector<NotchScreen> screens = display_.screens();
  const NotchScreen* chosen = nullptr;
  for (const NotchScreen& screen : screens) {
    const bool matches = screenID_ ? screen.name == *screenID_ : screen.name.empty();
    if (matches) {
      chosen = &screen;
      break;
    }
  }
  if (chosen == nullptr && !screens.empty()) chosen = &screens.front();
  const bool active =
      chosen != nullptr && FullScreenDetector::isFullScreenAppFrontmost(*chosen, display_);
  if (active != model_.fullScreenActive()) {
    model_.setFullScreenActive(active);
    update();
  }
}

void IslandTracker::startTracking() { tracking_ = true; }

void IslandTracker::stopTracking() {
  pointerWork_.cancel();
  tracking_ = false;
  tickTimer_.cancel();
  scheduleTick();
}

void IslandTracker::scheduleTick() {
  const double interval = model_.hasContent()                              ? contentTick
                          : (env_.activeSessions && env_.activeSessions()) ? activeTick
                                                                           : quietTick;
  if (tickTimer_.pending() && interval == tickInterval_) return;
  tickInterval_ = interval;
  tickTimer_ = loop_.every(interval, interval * 0.2, [this] { tick(); });
}

void IslandTracker::tick() {
  // The session reload of this tick is the app's own timer; this one keeps the panel in step.
  if (visible()) reposition(false);
  refreshFullScreen();
  update();
}

void IslandTracker::pointerMoved() {
  if (!tracking_ || pointerWork_.pending()) return;
  pointerWork_ = loop_.after(pointerCoalescing, [this] { updateHitTesting(surface_.pointer()); });
}

void IslandTracker::updateHitTesting(std::optional<Point> pointer) {
  const bool orbActive = updateOrb(pointer);
  auto [island, all] = interactiveRects();

  // The window takes the pointer exactly over the interactive areas (plus the slop).
  std::vector<Rect> region;
  const Rect frame = surface_.frame();
  for (const Rect& r : all) {
    const Rect g = grown(r, slop);
    region.push_back(Rect{g.x - frame.x, g.y - frame.y, g.width, g.height});
  }
  if (region != inputRegion_) {
    inputRegion_ = region;
    surface_.setInputRegion(region);
  }

  const bool onIsland =
      pointer && island &&
      (contains(grown(*island, slop), *pointer) || (orbActive && model_.hovering()));
  if (onIsland) {
    if (model_.hovering() || hoverWork_.pending()) return;
    hoverWork_ = loop_.after(hoverDelay, [this] {
      model_.setHovering(true);
      update();
    });
    return;
  }
  hoverWork_.cancel();
  if (model_.hovering()) {
    model_.setHovering(false);
    update();
  }
}

std::pair<std::optional<Rect>, std::vector<Rect>> IslandTracker::interactiveRects() const {
  if (!visible()) return {std::nullopt, {}};
  const std::optional<Rect> body = model_.bodyRect();
  if (model_.guide() && body) return {toScreen(*body), {toScreen(*body)}};

  std::optional<Rect> island;
  std::vector<Rect> all;
  const IslandMetrics& metrics = model_.metrics();
  if (model_.orbRevealed())
    if (std::optional<IslandMetrics::Orb> orb = model_.orb()) all.push_back(toScreen(orb->zone));
  const IslandLayout& layout = model_.layout();
  const bool expanded = model_.isExpanded();
  if (model_.showsIdleNotch()) {
    const double width = metrics.notchWidth + 12;
    all.push_back(
        toScreen(Rect{(IslandMetrics::panelWidth - width) / 2, 0, width, metrics.notchHeight}));
  } else if (layout.primary) {
    island = toScreen(metrics.bodyRect(expanded));
    all.push_back(*island);
    const IslandMetrics::BubbleRects bubbles = metrics.bubbleRects(
        static_cast<int>(layout.bubbles.size()), static_cast<int>(layout.overflow.size()),
        model_.showOverflow(), expanded);
    for (const Rect& r : bubbles.bubbles) all.push_back(toScreen(r));
    for (const Rect& r : bubbles.overflow) all.push_back(toScreen(r));
    if (bubbles.chip) all.push_back(toScreen(*bubbles.chip));
  }
  if (model_.notice())
    all.push_back(toScreen(
        metrics.noticeRect(layout.primary.has_value(), !layout.bubbles.empty(), expanded)));
  return {island, all};
}

bool IslandTracker::updateOrb(std::optional<Point> pointer) {
  const std::optional<IslandMetrics::Orb> orb = model_.orb();
  const std::optional<Rect> body = model_.bodyRect();
  if (!visible() || !orb || !body || !pointer) {
    model_.setOrbRevealed(false);
    model_.setOrbHot(false);
    model_.setBodyHovered(false);
    return false;
  }
  const Point p = *pointer;
  const bool inZone = contains(grown(toScreen(orb->zone), slop), p);
  const bool inBody = contains(grown(toScreen(*body), slop), p);
  const bool hovered = inBody || (inZone && (model_.bodyHovered() || model_.orbRevealed()));
  model_.setBodyHovered(hovered);
  const Rect frame = surface_.frame();
  const double dx = p.x - (frame.x + orb->center.x);
  const double dy = p.y - (frame.y + orb->center.y);
  model_.setOrbHot(model_.orbRevealed() && std::hypot(dx, dy) <= 18);
  if (inZone && hovered) {
    orbWork_.cancel();
    model_.setOrbRevealed(true);
  } else if (model_.orbRevealed() && !orbWork_.pending()) {
    orbWork_ = loop_.after(orbRetreat, [this] {
      model_.setOrbRevealed(false);
      model_.setOrbHot(false);
      updateHitTesting(surface_.pointer());
    });
  }
  return inZone && model_.orbRevealed();
}

bool IslandTracker::escape() {
  if (!tracking_) return false;
  if (model_.guide())
    model_.endGuide();
  else
    model_.collapse();
  return true;
}

}  // namespace tobrisk
