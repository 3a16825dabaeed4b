#include "island/views/GuideBody.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/L10n.h"
#include "island/views/AgentIcon.h"
#include "island/views/IslandButton.h"
#include "island/views/IslandText.h"
#include "settings/OnboardingModel.h"
#include "settings/views/SettingsControls.h"

namespace tobrisk {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont font(double size, QFont::Weight weight = QFont::Normal) {
  QFont f;
  f.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
  f.setWeight(weight);
  return f;
}

double lineHeight(const QFont& f) { return std::ceil(QFontMetricsF(f).height()); }

double wrappedHeight(const std::string& text, const QFont& f, double width, int maxLines = 0) {
  const QFontMetricsF metrics(f);
  double height =
      metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, q(text)).height();
  if (maxLines > 0) height = std::min(height, metrics.height() * maxLines);
  return std::ceil(std::max(height, metrics.height()));
}

constexpr double switchWidth = 28;
constexpr double switchHeight = 17;

}  // namespace

std::string GuideBody::accessibleLabel() { return tr("Welcome to Tobrisk"); }

std::string GuideBody::githubDetail() const {
  const std::optional<bool>& ready = model->githubReady();
  if (!ready) return tr("Checking\u2026");
  return *ready ? tr("Pull requests and deployments") : tr("Needs gh, signed in");
}

double GuideBody::buttonWidth(const std::string& title, bool prominent) {
  return IslandButton{title, prominent}.size().width();
}

double GuideBody::buttonHeight() { return IslandButton{"Done", true}.size().height(); }

OnboardingModel::Step GuideBody::shownPage() const { return step.value_or(model->step()); }

GuideBody::Layout GuideBody::layout(const QRectF& frame) const {
  Layout page;
  if (!model) return page;
  OnboardingModel& guide = *model;
  const double left = frame.left() + sideInset;
  const double contentWidth = frame.width() - 2 * sideInset;
  const double right = left + contentWidth;
  double y = frame.top() + metrics.notchHeight + topInset;
  const double bottom = frame.bottom() - bottomInset;
  const double buttonsY = bottom - buttonHeight();

  auto text = [&](const std::string& value, const QFont& f, double opacity, bool wrap,
                  int maxLines = 0) {
    const double height = wrap ? wrappedHeight(value, f, contentWidth, maxLines) : lineHeight(f);
    page.texts.push_back({value, QRectF(left, y, contentWidth, height), f, opacity, wrap});
    return height;
  };
  auto button = [&](const std::string& title, double x, bool prominent, bool isDefault,
                    std::function<void()> action) {
    const double w = buttonWidth(title, prominent);
    Control control;
    control.name = title;
    control.rect = QRectF(x, buttonsY, w, buttonHeight());
    control.prominent = prominent;
    control.isDefault = isDefault;
    control.action = std::move(action);
    page.controls.push_back(std::move(control));
    return w;
  };
  // Buttons that end at the trailing edge, left to right, 8 apart.
  auto trailing =
      [&](std::vector<std::tuple<std::string, bool, bool, std::function<void()>>> list) {
        double total = 0;
        for (const auto& entry : list) total += buttonWidth(std::get<0>(entry), std::get<1>(entry));
        double x = right - total - 8 * static_cast<double>(list.size() - 1);
        for (auto& entry : list) {
          x += button(std::get<0>(entry), x, std::get<1>(entry), std::get<2>(entry),
                      std::move(std::get<3>(entry))) +
               8;
        }
      };
  // The list's top and height are set; the entries' total height decides how far it scrolls.
  auto scrollList = [&](double total) {
    page.listHeight = total;
    page.offset = std::clamp(scroll, 0.0, std::max(0.0, total - page.list.height()));
  };
  std::weak_ptr<OnboardingModel> weak = model;
  auto onModel = [weak](auto work) {
    return [weak, work] {
      if (std::shared_ptr<OnboardingModel> held = weak.lock()) work(*held);
    };
  };

  const std::vector<Source>& detected = guide.detected();
  const long long n = static_cast<long long>(detected.size());
  switch (shownPage()) {
    case OnboardingModel::Step::summary: {
      y += text(tr("Welcome to Tobrisk"), font(15, QFont::DemiBold), 1, false) + 10;
      if (n == 0) {
        text(tr("No coding agent found yet. Install one, then connect it in Settings."), font(12),
             0.6, true);
        trailing({{tr("Not now"), false, false, finish}});
        break;
      }
      y += text(n == 1 ? tr("Found 1 coding agent on this computer")
                       : tr("Found %lld coding agents on this computer", n),
                font(12), 0.6, false) +
           10;
      const double iconWidth = AgentIcon{Source::claude, 15, false}.frameSize().width();
      double x = left;
      for (Source agent : detected) {
        page.icons.push_back({agent, {}, QRectF(x, y, iconWidth, 15), 15});
        x += iconWidth + 10;
      }
      y += 15 + 10;
      text(tr("Dev servers, containers and your repositories are picked up on their own."),
           font(11), 0.45, true, 2);
      button(tr("Not now"), left, false, false, finish);
      trailing({{tr("Choose\u2026"), false, false,
                 onModel([](OnboardingModel& m) { m.setStep(OnboardingModel::Step::choose); })},
                {n == 1 ? tr("Connect") : tr("Connect all %lld", n), true, true,
                 onModel([](OnboardingModel& m) {
                   m.setSelected(std::set<Source>(m.detected().begin(), m.detected().end()));
                   m.apply();
                 })}});
      break;
    }
    case OnboardingModel::Step::choose: {
      page.list = QRectF(left, y, contentWidth, std::max(0.0, buttonsY - 8 - y));
      struct Row {
        std::optional<Source> agent;
        std::string symbol, title, detail;
        bool on, disabled;
        std::function<void()> flip;
      };
      std::vector<Row> rows;
      for (Source agent : detected) {
        const bool on = guide.selected().count(agent) > 0;
        rows.push_back({agent,
                        {},
                        std::string(displayName(agent)),
                        {},
                        on,
                        false,
                        onModel([agent](OnboardingModel& m) {
                          std::set<Source> chosen = m.selected();
                          if (!chosen.erase(agent)) chosen.insert(agent);
                          m.setSelected(std::move(chosen));
                        })});
      }
      if (guide.xcodeAvailable())
        rows.push_back({{},
                        "hammer",
                        "Xcode",
                        tr("Builds and tests"),
                        guide.xcode(),
                        false,
                        onModel([](OnboardingModel& m) { m.setXcode(!m.xcode()); })});
      rows.push_back({{},
                      "arrow.triangle.pull",
                      tr("GitHub"),
                      githubDetail(),
                      guide.github(),
                      guide.githubReady() != std::optional<bool>(true),
                      onModel([](OnboardingModel& m) { m.setGithub(!m.github()); })});
      rows.push_back({{},
                      "folder",
                      tr("Folders"),
                      tr("Documents, Desktop, Downloads"),
                      guide.folders(),
                      false,
                      onModel([](OnboardingModel& m) { m.setFolders(!m.folders()); })});
      rows.push_back({{},
                      "terminal",
                      tr("Terminal commands"),
                      tr("Adds lines to ~/.zshrc"),
                      guide.shell(),
                      false,
                      onModel([](OnboardingModel& m) { m.setShell(!m.shell()); })});
      scrollList(rowHeight * static_cast<double>(rows.size()));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const double top = page.list.top() + rowHeight * static_cast<double>(i) - page.offset;
        const QRectF rowRect(left, top, contentWidth, rowHeight);
        if (rowRect.bottom() <= page.list.top() || rowRect.top() >= page.list.bottom()) continue;
        const QRectF iconBox(left, top, 22, rowHeight);
        if (row.agent) {
          page.icons.push_back({row.agent, {}, iconBox, 13});
        } else {
          page.icons.push_back({{}, row.symbol, iconBox, 12});
        }
        const QFont titleFont = font(12.5, QFont::Medium);
        const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(q(row.title));
        double x = left + 22 + 10;
        page.texts.push_back({row.title, QRectF(x, top, titleWidth + 1, rowHeight), titleFont,
                              row.disabled ? 0.5 : 1.0, false});
        x += titleWidth + 10;
        const QRectF switchRect(right - switchWidth, top + (rowHeight - switchHeight) / 2,
                                switchWidth, switchHeight);
        if (!row.detail.empty()) {
          const double room = std::max(0.0, switchRect.left() - 8 - x);
          page.texts.push_back(
              {row.detail, QRectF(x, top, room, rowHeight), font(11), 0.45, false});
        }
        Control toggle;
        toggle.kind = Control::Kind::toggle;
        toggle.name = row.title;
        toggle.rect = switchRect;
        toggle.enabled = !row.disabled;
        toggle.on = row.on;
        toggle.action = row.flip;
        page.controls.push_back(std::move(toggle));
      }
      button(tr("Back"), left, false, false,
             onModel([](OnboardingModel& m) { m.setStep(OnboardingModel::Step::summary); }));
      trailing({{tr("Connect"), true, true, onModel([](OnboardingModel& m) { m.apply(); })}});
      break;
    }
    case OnboardingModel::Step::done: {
      const auto& results = guide.results();
      y += text(results.empty() ? tr("Nothing was connected") : tr("You're set"),
                font(15, QFont::DemiBold), 1, false) +
           8;
      page.list = QRectF(left, y, contentWidth, std::max(0.0, buttonsY - 8 - y));
      // Each line's title and its detail, which wraps onto as many lines as it needs.
      const QFont titleFont = font(12, QFont::Medium);
      const QFont detailFont = font(11);
      const double titleHeight = lineHeight(titleFont);
      std::vector<double> detailHeights;
      double total = 0;
      for (const OnboardingModel::Result& result : results) {
        detailHeights.push_back(wrappedHeight(result.detail, detailFont, contentWidth));
        total += (detailHeights.size() > 1 ? 8 : 0) + titleHeight + 1 + detailHeights.back();
      }
      scrollList(total);
      double top = page.list.top() - page.offset;
      auto listed = [&](const std::string& value, const QFont& f, double height, double opacity,
                        bool wrap) {
        const QRectF rect(left, top, contentWidth, height);
        if (rect.bottom() > page.list.top() && rect.top() < page.list.bottom())
          page.texts.push_back({value, rect, f, opacity, wrap});
        top += height;
      };
      for (std::size_t i = 0; i < results.size(); ++i) {
        listed(results[i].title, titleFont, titleHeight, 1, false);
        top += 1;
        listed(results[i].detail, detailFont, detailHeights[i], 0.55, true);
        top += 8;
      }
      trailing({{tr("Done"), true, true, finish}});
      break;
    }
  }
  return page;
}

double GuideBody::maxScroll(const QRectF& frame) const {
  const Layout page = layout(frame);
  return std::max(0.0, page.listHeight - page.list.height());
}

void GuideBody::paint(QPainter& painter, const QRectF& frame) const {
  const Layout page = layout(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const bool clipList = !page.list.isEmpty();
  for (const Text& item : page.texts) {
    painter.save();
    if (clipList && page.list.intersects(item.rect))
      painter.setClipRect(page.list, Qt::IntersectClip);
    painter.setFont(item.font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, item.opacity));
    if (item.wrap) {
      painter.drawText(item.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, q(item.text));
    } else {
      const QString line =
          QFontMetricsF(item.font).elidedText(q(item.text), Qt::ElideRight, item.rect.width());
      painter.drawText(item.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    }
    painter.restore();
  }
  for (const Icon& icon : page.icons) {
    painter.save();
    if (clipList && page.list.intersects(icon.rect))
      painter.setClipRect(page.list, Qt::IntersectClip);
    if (icon.agent) {
      const AgentIcon mark{*icon.agent, icon.size, false};
      const QSizeF size = mark.frameSize();
      mark.paint(painter,
                 QPointF(icon.rect.center().x() - size.width() / 2,
                         icon.rect.center().y() - size.height() / 2),
                 0);
    } else {
      Symbols::paint(painter, icon.symbol, icon.rect, icon.size + 1,
                     QColor::fromRgbF(1, 1, 1, 0.7));
    }
    painter.restore();
  }
  for (const Control& control : page.controls) {
    if (control.kind == Control::Kind::toggle) {
      painter.save();
      if (clipList) painter.setClipRect(page.list, Qt::IntersectClip);
      PillSwitchStyle::paint(painter, control.rect, control.on ? 1 : 0, control.enabled);
      painter.restore();
    } else {
      IslandButton{control.name, control.prominent, control.enabled}.paint(painter, control.rect);
    }
  }
  if (clipList) IslandText::scrollThumb(painter, page.list, page.listHeight, page.offset);
  painter.restore();
}

bool GuideBody::click(const QPointF& point, const QRectF& frame) const {
  const Layout page = layout(frame);
  for (const Control& control : page.controls) {
    // The switches are small; a little room around them still counts.
    const QRectF target = control.kind == Control::Kind::toggle
                              ? control.rect.adjusted(-6, -6, 6, 6).intersected(page.list)
                              : control.rect;
    if (!target.contains(point)) continue;
    if (control.enabled && control.action) control.action();
    return true;
  }
  return false;
}

bool GuideBody::pressDefault(const QRectF& frame) const {
  for (const Control& control : layout(frame).controls) {
    if (!control.isDefault) continue;
    if (control.enabled && control.action) control.action();
    return true;
  }
  return false;
}

}  // namespace tobrisk
