#include "island/views/IslandRootView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "island/IslandActions.h"
#include "island/IslandModel.h"
#include "settings/OnboardingModel.h"
#include "app/Preferences.h"
#include "app/L10n.h"
#include "island/views/ElapsedText.h"
#include "island/views/IslandAccessibility.h"
#include "island/views/IslandMenu.h"
#include "island/views/NoticeView.h"
#include "island/views/OverflowChip.h"

namespace tobrisk {

namespace {

QRectF toQt(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

QRectF lerp(const QRectF& a, const QRectF& b, double p) {
  auto mix = [p](double x, double y) { return x + (y - x) * p; };
  return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
          mix(a.height(), b.height())};
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

int guideNumber(const IslandModel& model) {
  const auto& guide = model.guide();
  if (!guide) return 0;
  if (!guide->model) return 1;
  return static_cast<int>(guide->model->step()) + 1;
}

// Tells listening tools how the view's elements changed.
void tellChanges(IslandRootView* view) {
  if (!QAccessible::isActive()) return;
  if (auto* tree = dynamic_cast<IslandAccessibility*>(QAccessible::queryAccessibleInterface(view)))
    tree->tellChanges();
}

}  // namespace

const IslandRootView::Element* IslandRootView::Scene::find(const std::string& wanted) const {
  for (const Element& element : elements) {
    if (element.key == wanted) return &element;
  }
  return nullptr;
}

IslandRootView::Span IslandRootView::islandSpan(const Rect& bubble,
                                                const std::optional<Rect>& body) {
  if (!body) return {0, bubble.width};
  const double lower = body->minX() + spanInset - bubble.minX();
  return {lower, std::max(lower, body->maxX() - spanInset - bubble.minX())};
}

IslandRootView::Transition IslandRootView::transition(Kind kind) {
  switch (kind) {
    case Kind::guide:
    case Kind::body: return Transition::growFromTop;
    case Kind::bubble: return Transition::bubble;
    case Kind::orb:
    case Kind::chip:
    case Kind::overflowRow:
    case Kind::notice: break;
  }
  return Transition::fade;
}

IslandRootView::Scene IslandRootView::build(const IslandModel& model, bool paused) {
  const IslandMetrics& metrics = model.metrics();
  const IslandLayout& layout = model.layout();
  const bool expanded = model.isExpanded();
  const bool showOverflow = model.showOverflow();
  const std::optional<Rect> body = model.bodyRect();

  Scene scene;
  scene.key = {layout,        expanded,           model.notice(),
               showOverflow,  paused,             model.showsIdleNotch(),
               metrics.titleWing, metrics.titleHeight, guideNumber(model)};
  scene.overflowCount = static_cast<int>(layout.overflow.size());
  scene.showOverflow = showOverflow;
  scene.notice = model.notice();

  if (model.guide() && body) {
    scene.elements.push_back({Kind::guide, "guide", *body, {}, {}, {}, 0});
    return scene;
  }

  if (const std::optional<IslandMetrics::Orb> orb = model.orb(); orb && !paused) {
    scene.elements.push_back({Kind::orb, "orb", orb->drawing, {}, {}, {}, 0});
  }
  if (body) {
    scene.elements.push_back({Kind::body, "body", *body, {}, {}, {}, 0});
    scene.body = IslandBody{layout.primary, model.notice(), expanded, metrics};
  }
  if (paused || !layout.primary) return scene;

  const IslandMetrics::BubbleRects rects =
      metrics.bubbleRects(static_cast<int>(layout.bubbles.size()),
                          static_cast<int>(layout.overflow.size()), showOverflow, expanded);
  const std::size_t bubbles = std::min(layout.bubbles.size(), rects.bubbles.size());
  for (std::size_t i = 0; i < bubbles; ++i) {
    const Rect& r = rects.bubbles[i];
    const IslandItem& item = layout.bubbles[i];
    scene.elements.push_back({Kind::bubble, "bubble:" + item.id, r, item,
                              IslandMetrics::panelWidth / 2 - r.minX(), islandSpan(r, body),
                              std::min(static_cast<double>(i) * bubbleDelayStep, bubbleDelayLimit)});
  }
  if (rects.chip) scene.elements.push_back({Kind::chip, "chip", *rects.chip, {}, {}, {}, 0});
  const std::size_t rows = std::min(layout.overflow.size(), rects.overflow.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const IslandItem& item = layout.overflow[i];
    scene.elements.push_back(
        {Kind::overflowRow, "row:" + item.id, rects.overflow[i], item, {}, {0, 0}, 0});
  }
  if (model.notice()) {
    scene.elements.push_back(
        {Kind::notice, "notice",
         metrics.noticeRect(true, !layout.bubbles.empty(), expanded), {}, {}, {}, 0});
  }
  return scene;
}

IslandRootView::IslandRootView(IslandModel& model, Preferences& prefs, MainLoop& loop,
                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      prefs_(prefs),
      loop_(loop),
      clock_(loop, [this](const QRectF& area) {
        // The answer field is a widget of its own: it follows the frame being drawn.
        placeTextField();
        update(area.toAlignedRect());
      }) {
  IslandAccessibility::install();
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setFixedSize(static_cast<int>(IslandMetrics::panelWidth),
               static_cast<int>(IslandMetrics::panelHeight));
  setMouseTracking(true);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // Clicks on the island never move the keyboard; only the free-text field takes it, while open.
  setFocusPolicy(Qt::NoFocus);
  // The first state is shown as it stands.
  scene_ = compose();
  for (const Element& element : scene_.elements) {
    const QRectF frame = toQt(element.frame);
    tracks_.push_back({element, frame, frame, 1, 1, false, -1e9});
  }
  if (scene_.body) {
    bodyFrom_ = bodyTo_ = scene_.body->settledLook();
    if (scene_.body->showsDetail()) detailShownAt_ = -1e9;
  }
  start_ = loop_.now() - running_.settlingDuration();
  followGuide();
  followOrb();
  modelObservation_ = model_.observe([this] { modelChanged(); });
  prefsObservation_ = prefs.observe([this](PreferenceKey) { modelChanged(); });
  followDetail();
}

void IslandRootView::setActions(IslandActions* actions) {
  actions_ = actions;
  menu_ = actions ? std::make_unique<IslandMenu>(model_, *actions, prefs_) : nullptr;
  modelChanged();
}

QLineEdit* IslandRootView::textField() const {
  return field_ && !field_->isHidden() ? field_ : nullptr;
}

QLineEdit& IslandRootView::field() {
  if (field_) return *field_;
  // Made when a question first opens it: a line edit brings up the font and input machinery,
  // which the launch does not need before the island's first frame.
  field_ = new QLineEdit(this);
  field_->hide();
  field_->setFrame(false);
  field_->setFocusPolicy(Qt::ClickFocus);
  field_->setFont(QuestionDetail::fieldFont());
  field_->setPlaceholderText(QString::fromStdString(tobrisk::tr("Type your answer")));
  field_->setStyleSheet(QStringLiteral(
      "QLineEdit { background: transparent; color: white; border: none; padding: 0; }"));
  {
    QPalette palette = field_->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Text, Qt::white);
    field_->setPalette(palette);
  }
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (followed_) followed_->setOtherText(text.toStdString());
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (scene_.body && scene_.body->detail && scene_.body->detail->question &&
        scene_.body->detail->question->sendOther) {
      const auto send = scene_.body->detail->question->sendOther;
      send();
    }
  });
  return *field_;
}

IslandRootView::Scene IslandRootView::compose() {
  Scene scene = build(model_, prefs_.paused());
  if (scene.body && scene.body->showsDetail() && !scene.body->showsUpdateDetail()) {
    // Making the detail may make the item's question draft, which the model announces.
    composing_ = true;
    scene.body->detail = ExpandedDetail::make(*scene.body->item, model_, actions_);
    composing_ = false;
  } else if (scene.body && scene.body->showsUpdateDetail() && scene.body->showsDetail() &&
             actions_) {
    scene.body->pane = DetailPane::choose(*scene.body->item, model_, *actions_, loop_.now());
  }
  return scene;
}

std::optional<QRectF> IslandRootView::detailFrame() const {
  if (!scene_.body || !(scene_.body->detail || scene_.body->pane)) return std::nullopt;
  const std::optional<Presented> body = presented("body");
  if (!body || body->leaving) return std::nullopt;
  return scene_.body->detailRect(body->frame);
}

std::vector<DetailControl> IslandRootView::detailControls() const {
  const std::optional<QRectF> frame = detailFrame();
  if (!frame || bodyLook().detailOpacity < 0.5) return {};
  // As drawn: a scrolled list's rows are where they show.
  const IslandBody body = stamped(*scene_.body);
  if (body.detail) return body.detail->controls(*frame);
  return body.pane ? body.pane->controls(*frame, actions_) : std::vector<DetailControl>();
}

void IslandRootView::followDetail() {
  std::shared_ptr<QuestionDraft> draft;
  if (scene_.body && scene_.body->detail && scene_.body->detail->question) {
    draft = scene_.body->detail->question->draft;
  }
  if (draft != followed_) {
    followed_ = draft;
    draftObservation_ = draft ? draft->observe([this] {
      update();
      placeTextField();
      tellAccessibility();
    })
                              : Cancellable();
  }
  placeTextField();
}

void IslandRootView::placeTextField() {
  const std::optional<QRectF> frame = detailFrame();
  const std::optional<QRectF> rect =
      frame && followed_ ? scene_.body->detail->textField(*frame) : std::nullopt;
  if (!rect) {
    if (field_ && !field_->isHidden()) {
      setFocusProxy(nullptr);
      field_->hide();
    }
    return;
  }
  QLineEdit& field = this->field();
  const QRect place = rect->adjusted(QuestionDetail::fieldPaddingX, 0,
                                     -QuestionDetail::fieldPaddingX, 0)
                          .toAlignedRect();
  if (field.geometry() != place) field.setGeometry(place);
  const QString text = QString::fromStdString(followed_->otherText());
  if (field.text() != text) field.setText(text);
  if (field.isHidden()) {
    field.show();
    // The panel gives its focus to the field once it is the key window.
    setFocusProxy(&field);
    field.setFocus(Qt::OtherFocusReason);
  } else if (model_.wantsKeyboard() && isActiveWindow() && !field.hasFocus()) {
    // The panel may drop its focus while the field opens, before the island is pinned for it.
    field.setFocus(Qt::OtherFocusReason);
  }
}

IslandBody IslandRootView::stamped(IslandBody body) const {
  body.now = loop_.now();
  body.updateProgress = model_.updates().progress();
  if (!body.item || body.item->record.key() != paneItem_) return body;
  // The pane's own view state: the hovered row and how far it is scrolled.
  DetailPane* shown = body.pane ? &*body.pane : nullptr;
  if (body.detail && body.detail->rich) {
    body.detail->rich = std::make_shared<DetailPane>(*body.detail->rich);
    shown = body.detail->rich.get();
  }
  if (!shown) return body;
  if (auto* changes = std::get_if<ChangesDetail>(&shown->pane)) {
    changes->hovered = hoveredRow_;
    changes->scroll = paneScroll_;
  } else if (auto* update = std::get_if<UpdateDetail>(&shown->pane)) {
    update->notesScroll = paneScroll_;
    update->progress = model_.updates().progress();
  }
  return body;
}

std::optional<DetailPane> IslandRootView::pane() const {
  if (!scene_.body) return std::nullopt;
  const IslandBody body = stamped(*scene_.body);
  if (body.detail && body.detail->rich) return *body.detail->rich;
  return body.pane;
}

BubbleView IslandRootView::bubbleView(const Presented& element) const {
  const double now = loop_.now();
  const Element& e = element.element;
  BubbleView view;
  view.item = e.item.value_or(IslandItem{});
  view.aimX = e.aimX;
  view.islandLower = e.island.lower;
  view.islandUpper = e.island.upper;
  view.separation = BubbleView::separationAt(now - element.appearedAt, e.delay, reduceMotion_);
  view.contentOpacity = BubbleView::contentAt(now - element.appearedAt, e.delay, reduceMotion_);
  view.now = now;
  if (e.item) {
    view.changes = model_.changeSet(*e.item);
    if (actions_) view.usage = actions_->usageWindow(*e.item);
  }
  return view;
}

void IslandRootView::followOrb() {
  const double now = loop_.now();
  orb_.reduceMotion = reduceMotion_;
  const bool wasLinked = orb_.linked;
  const bool first = !orb_.started;
  orb_.follow(model_.bodyHovered() || model_.orbRevealed(), model_.orbRevealed(), model_.orbHot(),
              now);
  if (first || orb_.linked == wasLinked) return;
  arcWork_.cancel();
  // The arc stays a moment after the pointer left, so a quick return finds it still there.
  if (!orb_.linked) {
    arcWork_ = loop_.after(SettingsOrb::arcLinger, [this] {
      orb_.arcLive = false;
      update();
    });
  }
}

IslandRootView::~IslandRootView() = default;

void IslandRootView::setReduceMotion(bool on) { reduceMotion_ = on; }

double IslandRootView::progress() const {
  return running_.value(loop_.now() - start_);
}

bool IslandRootView::animating() const {
  const double now = loop_.now();
  if (orb_.animating(now)) return true;
  for (const Track& track : tracks_) {
    const Kind kind = track.element.kind;
    if ((kind == Kind::bubble || kind == Kind::overflowRow) && !track.leaving &&
        now - track.appearedAt < BubbleView::settledAfter(track.element.delay)) {
      return true;
    }
  }
  if (now - start_ < running_.settlingDuration()) return true;
  if (now - contentChangedAt_ < NotchMotion::crossfade.settlingDuration()) return true;
  if (leavingPage_ && now - pageChangedAt_ < NotchMotion::crossfade.settlingDuration()) return true;
  if (detailShownAt_ &&
      now - *detailShownAt_ < detailDelay + NotchMotion::contents.settlingDuration()) {
    return true;
  }
  return detailHiddenAt_ && now - *detailHiddenAt_ < NotchMotion::crossfade.settlingDuration();
}

void IslandRootView::modelChanged() {
  if (composing_) return;
  followGuide();
  // A settled change leaves nothing to animate from: the next one starts where things are.
  if (!animating()) prune();
  Scene next = compose();
  const double now = loop_.now();
  const bool keyChanged = !(next.key == scene_.key);
  const double p = progress();

  std::vector<Track> tracks;
  for (const Element& element : next.elements) {
    const QRectF to = toQt(element.frame);
    auto old = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& track) {
      return !track.leaving && track.element.key == element.key;
    });
    Track track{element, to, to, 1, 1, false, now};
    if (old != tracks_.end()) {
      track.appearedAt = old->appearedAt;
      const Presented current = present(*old, p);
      // Without a keyed change a running move goes on to the new place; a settled one jumps.
      track.from = keyChanged ? current.frame : old->from;
      track.shownFrom = keyChanged ? current.shown : old->shownFrom;
      if (!keyChanged && p >= 1) track.from = to;
    } else if (keyChanged && !(transition(element.kind) == Transition::bubble)) {
      track.shownFrom = 0;
    }
    tracks.push_back(std::move(track));
  }
  // What leaves goes out with the keyed change; without one it is simply gone.
  if (keyChanged) {
    for (const Track& old : tracks_) {
      if (next.find(old.element.key) && !old.leaving) continue;
      const Presented current = present(old, p);
      if (current.shown <= 0) continue;
      Track leaving{old.element, current.frame, current.frame, current.shown, 0, true,
                    old.appearedAt};
      // Later elements stack in front; a leaving one keeps its place among the kinds.
      auto at = std::find_if(tracks.begin(), tracks.end(), [&](const Track& track) {
        return static_cast<int>(track.element.kind) > static_cast<int>(old.element.kind);
      });
      tracks.insert(at, std::move(leaving));
    }
  } else {
    for (const Track& old : tracks_) {
      if (old.leaving) tracks.push_back(old);
    }
  }

  // The body's look moves with the same animation; its content cross-fades by itself.
  const IslandBody::Look lookNow = bodyLook();
  if (next.body) {
    const IslandBody::Look target = next.body->settledLook();
    if (keyChanged || !scene_.body) {
      bodyFrom_ = scene_.body ? lookNow : target;
    }
    bodyTo_ = target;
    const bool hadBody = scene_.body.has_value();
    const std::string oldContent = hadBody ? scene_.body->contentKey() : std::string();
    if (next.body->contentKey() != oldContent) {
      leavingContent_ = hadBody ? scene_.body : std::nullopt;
      contentChangedAt_ = hadBody ? now : -1e9;
    }
    const bool hadDetail = hadBody && scene_.body->showsDetail() &&
                           next.body->contentKey() == oldContent;
    if (next.body->showsDetail() && !hadDetail) {
      detailShownAt_ = now;
      detailHiddenAt_.reset();
    } else if (!next.body->showsDetail() && hadDetail) {
      detailHiddenAt_ = now;
      detailShownAt_.reset();
    }
  }

  if (keyChanged) {
    start_ = now;
    running_ = animation();
  }
  const std::string paneItem =
      next.body && next.body->showsDetail() ? next.body->item->record.key() : std::string();
  if (paneItem != paneItem_) {
    paneItem_ = paneItem;
    hoveredRow_.reset();
    paneScroll_ = 0;
  }
  followOrb();
  scene_ = std::move(next);
  tracks_ = std::move(tracks);
  followDetail();
  update();
  tellAccessibility();
}

void IslandRootView::tellAccessibility() {
  if (!QAccessible::isActive()) return;
  tellChanges(this);
  if (!animating()) return;
  // By then every change begun now has settled.
  const double settled =
      std::max({running_.settlingDuration(), detailDelay + NotchMotion::contents.settlingDuration(),
                NotchMotion::crossfade.settlingDuration()});
  accessibilityWork_ = loop_.after(settled, [this] { tellChanges(this); });
}

IslandRootView::Presented IslandRootView::present(const Track& track, double p) const {
  Presented result;
  result.element = track.element;
  result.frame = lerp(track.from, track.to, p);
  result.shown = clamp01(track.shownFrom + (track.shownTo - track.shownFrom) * p);
  result.leaving = track.leaving;
  result.appearedAt = track.appearedAt;
  return result;
}

std::vector<IslandRootView::Presented> IslandRootView::presented() const {
  const double p = progress();
  const bool settled = loop_.now() - start_ >= running_.settlingDuration();
  std::vector<Presented> result;
  for (const Track& track : tracks_) {
    if (track.leaving && settled) continue;
    result.push_back(present(track, settled ? 1.0 : p));
  }
  return result;
}

std::optional<IslandRootView::Presented> IslandRootView::presented(const std::string& key) const {
  for (const Presented& element : presented()) {
    if (element.element.key == key && !element.leaving) return element;
  }
  for (const Presented& element : presented()) {
    if (element.element.key == key) return element;
  }
  return std::nullopt;
}

IslandBody::Look IslandRootView::bodyLook() const {
  const double now = loop_.now();
  const bool settled = now - start_ >= running_.settlingDuration();
  const double p = settled ? 1.0 : progress();
  IslandBody::Look look;
  look.shape = bodyFrom_.shape.interpolated(bodyTo_.shape, p);
  look.shadowRadius =
      std::max(0.0, bodyFrom_.shadowRadius + (bodyTo_.shadowRadius - bodyFrom_.shadowRadius) * p);
  look.contentOpacity = clamp01(NotchMotion::crossfade.value(now - contentChangedAt_));
  if (detailShownAt_) {
    const double elapsed = now - *detailShownAt_ - detailDelay;
    look.detailOpacity = elapsed >= NotchMotion::contents.settlingDuration()
                             ? 1.0
                             : clamp01(NotchMotion::contents.value(elapsed));
  } else if (detailHiddenAt_) {
    look.detailOpacity = clamp01(1 - NotchMotion::crossfade.value(now - *detailHiddenAt_));
  } else {
    look.detailOpacity = 0;
  }
  return look;
}

void IslandRootView::paintElement(QPainter& painter, const Presented& element) const {
  if (element.shown <= 0 && element.leaving) return;
  const QRectF frame = element.frame;
  painter.save();
  switch (transition(element.element.kind)) {
    case Transition::growFromTop: {
      const GrowFromTop look = GrowFromTop::at(element.shown);
      painter.setTransform(look.transform(frame), true);
      painter.setOpacity(painter.opacity() * look.opacity());
      break;
    }
    case Transition::bubble:
      if (element.leaving) {
        const double scale = bubbleLeavingScale + (1 - bubbleLeavingScale) * element.shown;
        QTransform anchored;
        anchored.translate(frame.center().x(), frame.top());
        anchored.scale(scale, scale);
        anchored.translate(-frame.center().x(), -frame.top());
        painter.setTransform(anchored, true);
        painter.setOpacity(painter.opacity() * element.shown);
      }
      break;
    case Transition::fade:
      painter.setOpacity(painter.opacity() * element.shown);
      break;
  }

  switch (element.element.kind) {
    case Kind::guide: {
      const NotchShape shape{guideTopRadius, guideBottomRadius};
      IslandBody::paintShape(painter, frame, shape, guideShadowRadius);
      painter.setClipPath(shape.path(frame), Qt::IntersectClip);
      if (std::optional<GuideBody> guide = guideBody()) {
        const GuidePages pages = guidePages();
        const double opacity = painter.opacity();
        if (pages.leaving && pages.leavingShown > 0) {
          GuideBody gone = *guide;
          gone.step = pages.leaving;
          gone.scroll = leavingPageScroll_;
          painter.setOpacity(opacity * pages.leavingShown);
          gone.paint(painter, frame);
        }
        if (pages.shown > 0) {
          painter.setOpacity(opacity * pages.shown);
          guide->paint(painter, frame);
        }
      }
      break;
    }
    case Kind::orb:
      if (const std::optional<IslandMetrics::Orb> orb = model_.orb()) {
        SettingsOrb{*orb, &orb_, loop_.now()}.paint(painter, frame);
      }
      break;
    case Kind::body:
      if (scene_.body) {
        const IslandBody::Look look = bodyLook();
        stamped(*scene_.body).paint(painter, frame, look);
        if (leavingContent_) {
          stamped(*leavingContent_).paintContent(painter, frame, look, 1 - look.contentOpacity);
        }
      }
      break;
    case Kind::bubble:
    case Kind::overflowRow: bubbleView(element).paint(painter, frame); break;
    case Kind::chip:
      OverflowChip{scene_.overflowCount, scene_.showOverflow, {}}.paint(painter, frame);
      break;
    case Kind::notice:
      if (scene_.notice) NoticeView{*scene_.notice, false}.paint(painter, frame);
      break;
  }
  painter.restore();
}

void IslandRootView::paintIsland(QPainter& painter, const std::optional<QRectF>& dirty) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const Presented& element : presented()) {
    // What lies wholly outside the part being redrawn costs nothing (shadows reach a few points
    // beyond a frame); while a change animates everything is redrawn anyway.
    if (dirty && !element.frame.adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach)
                      .intersects(*dirty))
      continue;
    paintElement(painter, element);
  }
  painter.restore();
}

std::vector<FrameRequest> IslandRootView::frameRequests() const {
  const double now = loop_.now();
  if (animating()) return {FrameRequest::every(QRectF(rect()), 1.0 / 60, now)};
  std::vector<FrameRequest> result;
  auto add = [&result](std::vector<FrameRequest> more) {
    result.insert(result.end(), more.begin(), more.end());
  };
  for (const Presented& element : presented()) {
    if (element.leaving || element.shown <= 0) continue;
    switch (element.element.kind) {
      case Kind::body:
        if (scene_.body) add(stamped(*scene_.body).frames(element.frame, bodyLook()));
        break;
      case Kind::bubble:
      case Kind::overflowRow:
        // A working item's mark pulses and its dots move: the bubble or row at the dots' rate,
        // which the pulse's ticks are among.
        if (element.element.item && element.element.item->display == DisplayState::working)
          result.push_back(FrameRequest::every(element.frame, 1.0 / 12, now));
        break;
      case Kind::guide:
      case Kind::orb:
      case Kind::chip:
      case Kind::notice: break;
    }
  }
  return result;
}

void IslandRootView::paintEvent(QPaintEvent* event) {
  // A settled change leaves nothing to animate from.
  if (!animating()) prune();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  paintIsland(painter, QRectF(event->rect()));
  clock_.frame(frameRequests());
}

void IslandRootView::hideEvent(QHideEvent* event) {
  clock_.stop();
  QWidget::hideEvent(event);
}

std::optional<GuideBody> IslandRootView::guideBody() const {
  const auto& guide = model_.guide();
  if (!guide || !guide->model) return std::nullopt;
  IslandModel& model = model_;
  return GuideBody{
      guide->model, model_.metrics(), [&model] { model.endGuide(); }, guideScroll_, {}};
}

IslandRootView::GuidePages IslandRootView::guidePages() const {
  const double elapsed = loop_.now() - pageChangedAt_;
  if (!leavingPage_ || elapsed >= NotchMotion::crossfade.settlingDuration()) return {};
  const double p = clamp01(NotchMotion::crossfade.value(elapsed));
  return {pageShownFrom_ + (1 - pageShownFrom_) * p, leavingPage_, leavingPageFrom_ * (1 - p)};
}

void IslandRootView::followGuide() {
  const auto& guide = model_.guide();
  std::shared_ptr<OnboardingModel> current = guide ? guide->model : nullptr;
  if (current == followedGuide_.lock()) return;
  followedGuide_ = current;
  guideScroll_ = 0;
  leavingPage_.reset();
  guideObservation_.cancel();
  if (!current) return;
  guidePage_ = current->step();
  guideObservation_ = current->observe([this](OnboardingModel::Field field) {
    if (field == OnboardingModel::Field::step) guidePageChanged();
    update();
    tellAccessibility();
  });
  current->checkGitHub();
}

void IslandRootView::guidePageChanged() {
  const std::shared_ptr<OnboardingModel> guide = followedGuide_.lock();
  if (!guide || guide->step() == guidePage_) return;
  // The page left is drawn from the model's other fields, which a change of page keeps. A change
  // in the middle of a fade goes on from the opacities reached: going back to the page still
  // fading out brings it back from where it was.
  const GuidePages now = guidePages();
  if (reduceMotion_) {
    leavingPage_.reset();
  } else {
    pageShownFrom_ = now.leaving == guide->step() ? now.leavingShown : 0;
    leavingPage_ = guidePage_;
    leavingPageFrom_ = now.shown;
    leavingPageScroll_ = guideScroll_;
    pageChangedAt_ = loop_.now();
  }
  guidePage_ = guide->step();
  guideScroll_ = 0;
}

void IslandRootView::mousePressEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  const std::vector<Presented> elements = presented();
  const bool left = event->button() == Qt::LeftButton;
  // Front to back: the first element under the pointer takes the click.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if (it->leaving || !it->frame.contains(point)) continue;
    switch (it->element.kind) {
      case Kind::chip: {
        if (!left) return;
        if (overflowChip().click(point, it->frame)) return;
        continue;
      }
      case Kind::bubble:
      case Kind::overflowRow: {
        const BubbleView view = bubbleView(*it);
        const BubbleView::Hit hit = view.hit(point, it->frame);
        if (hit == BubbleView::Hit::none) continue;
        if (event->button() == Qt::RightButton && menu_ && actions_) {
          // A finished or failed item can be dismissed from its bubble.
          std::vector<IslandMenu::Entry> leading;
          const IslandItem item = view.item;
          if (item.display == DisplayState::done || item.display == DisplayState::failed) {
            leading.push_back({tobrisk::tr("Dismiss"), std::nullopt,
                               [actions = actions_, item] { actions->acknowledge(item); }});
          }
          menu_->popup(event->globalPosition().toPoint(), std::move(leading));
          return;
        }
        if (!left || !actions_) return;
        if (hit == BubbleView::Hit::browser) {
          actions_->openWebLink(view.item);
        } else {
          actions_->bubbleTapped(view.item);
        }
        return;
      }
      case Kind::orb: {
        if (const std::optional<IslandMetrics::Orb> orb = model_.orb();
            left && orb && SettingsOrb{*orb, &orb_, loop_.now()}.hit(point, it->frame)) {
          orbPressed_ = true;
          orb_.setPressed(true, loop_.now());
          // The repaint starts the press's animation on the clock.
          update();
          return;
        }
        continue;
      }
      case Kind::body: {
        if (!bodyLook().shape.path(it->frame).contains(point)) continue;
        if (event->button() == Qt::RightButton) {
          if (menu_) menu_->popup(event->globalPosition().toPoint());
          return;
        }
        if (!left) return;
        // A control of the detail takes the click before the body's own tap.
        for (const DetailControl& control : detailControls()) {
          if (!control.shape.contains(point)) continue;
          if (control.action) control.action();
          return;
        }
        tapBody();
        return;
      }
      case Kind::guide: {
        if (!left) return;
        if (std::optional<GuideBody> guide = guideBody()) {
          std::shared_ptr<OnboardingModel> held = guide->model;
          guide->click(point, it->frame);
        }
        return;
      }
      case Kind::notice: return;
    }
  }
  QWidget::mousePressEvent(event);
}

void IslandRootView::mouseReleaseEvent(QMouseEvent* event) {
  if (!orbPressed_) return QWidget::mouseReleaseEvent(event);
  orbPressed_ = false;
  const double now = loop_.now();
  orb_.setPressed(false, now);
  const std::optional<Presented> drawn = presented("orb");
  const std::optional<IslandMetrics::Orb> orb = model_.orb();
  if (drawn && orb && SettingsOrb{*orb, &orb_, now}.hit(event->position(), drawn->frame)) {
    pressOrb();
  }
  update();
}

void IslandRootView::tapBody() {
  if (scene_.body) scene_.body->tap(model_);
}

void IslandRootView::pressOrb() {
  orb_.turnGear(loop_.now());
  update();
  if (model_.onOpenSettings) model_.onOpenSettings();
}

OverflowChip IslandRootView::overflowChip() const {
  return {scene_.overflowCount, scene_.showOverflow,
          [this] { model_.setShowOverflow(!model_.showOverflow()); }};
}

void IslandRootView::mouseMoveEvent(QMouseEvent* event) {
  std::optional<std::size_t> row;
  if (const std::optional<QRectF> detail = detailFrame()) {
    if (const std::optional<DetailPane> shown = pane()) row = shown->rowAt(event->position(), *detail);
  }
  if (row != hoveredRow_) {
    hoveredRow_ = row;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void IslandRootView::leaveEvent(QEvent* event) {
  if (hoveredRow_) {
    hoveredRow_.reset();
    update();
  }
  QWidget::leaveEvent(event);
}

void IslandRootView::wheelEvent(QWheelEvent* event) {
  if (std::optional<GuideBody> guide = guideBody()) {
    if (const Element* element = scene_.find("guide")) {
      const QRectF frame = toQt(element->frame);
      guideScroll_ = std::clamp(guideScroll_ - event->angleDelta().y() / 4.0, 0.0,
                                guide->maxScroll(frame));
      update();
      // A switch scrolled out of the list is no longer shown.
      tellAccessibility();
      return;
    }
  }
  const std::optional<QRectF> detail = detailFrame();
  const std::optional<DetailPane> shown = pane();
  if (!detail || !shown || !detail->contains(event->position())) return QWidget::wheelEvent(event);
  double limit = 0;
  if (const auto* changes = std::get_if<ChangesDetail>(&shown->pane)) limit = changes->maxScroll();
  if (std::holds_alternative<UpdateDetail>(shown->pane)) limit = 10000;
  const QPoint pixels = event->pixelDelta();
  const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 24;
  const double next = std::clamp(paneScroll_ - delta, 0.0, limit);
  if (next != paneScroll_) {
    paneScroll_ = next;
    update();
    tellAccessibility();
  }
  event->accept();
}

void IslandRootView::keyPressEvent(QKeyEvent* event) {
  const Element* guideElement = scene_.find("guide");
  if (std::optional<GuideBody> guide = guideBody();
      guide && guideElement &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // The model may end with the guide; it is held until the press is done.
    std::shared_ptr<OnboardingModel> held = guide->model;
    guide->pressDefault(toQt(guideElement->frame));
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (const DetailControl& control : detailControls()) {
      if (!control.defaultAction || !control.action) continue;
      control.action();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

bool IslandRootView::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // The orb's and the bubbles' browser buttons name themselves.
  for (const Presented& element : presented()) {
    if (element.leaving || !element.frame.contains(help->pos())) continue;
    std::optional<std::string> tip;
    QRectF place = element.frame;
    if (element.element.kind == Kind::orb) {
      const std::optional<IslandMetrics::Orb> orb = model_.orb();
      const SettingsOrb view{orb.value_or(IslandMetrics::Orb{}), &orb_, loop_.now()};
      if (orb && view.hit(help->pos(), element.frame)) {
        tip = tobrisk::tr("Settings…");
        place = view.buttonRect(element.frame);
      }
    } else if (element.element.kind == Kind::bubble || element.element.kind == Kind::overflowRow) {
      const BubbleView view = bubbleView(element);
      if (view.hit(help->pos(), element.frame) == BubbleView::Hit::browser) {
        tip = tobrisk::tr("Open in browser");
        place = view.browserRect(element.frame).value_or(element.frame);
      }
    }
    if (!tip) continue;
    QToolTip::showText(help->globalPos(), plainToolTip(*tip), this, place.toAlignedRect());
    return true;
  }
  for (const DetailControl& control : detailControls()) {
    if (!control.tooltip || !control.shape.contains(help->pos())) continue;
    QToolTip::showText(help->globalPos(), plainToolTip(*control.tooltip), this,
                       control.shape.boundingRect().toAlignedRect());
    return true;
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}

void IslandRootView::prune() {
  std::erase_if(tracks_, [](const Track& track) { return track.leaving; });
  for (Track& track : tracks_) {
    track.from = track.to;
    track.shownFrom = track.shownTo;
  }
  bodyFrom_ = bodyTo_;
  leavingContent_.reset();
}

}  // namespace tobrisk
