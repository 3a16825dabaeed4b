#include "island/views/AgentLogo.h"

#include <QTransform>
#include <algorithm>
#include <array>
#include <map>

#include "island/views/SVGPath.h"

namespace tobrisk {

namespace {

// A twelve-rayed spark.
constexpr std::string_view claudeLogo[] = {
    "M12 1L12.83 8.91 17.5 2.47 14.26 9.74 21.53 6.5 15.09 11.17 23 12 15.09 12.83 21.53 17.5 "
    "14.26 14.26 17.5 21.53 12.83 15.09 12 23 11.17 15.09 6.5 21.53 9.74 14.26 2.47 17.5 8.91 "
    "12.83 1 12 8.91 11.17 2.47 6.5 9.74 9.74 6.5 2.47 11.17 8.91Z"};

// A rounded tile with a prompt cut out of it.
constexpr std::string_view codexLogo[] = {
    "M7 2H17A5 5 0 0 1 22 7V17A5 5 0 0 1 17 22H7A5 5 0 0 1 2 17V7A5 5 0 0 1 7 2Z"
    "M7.5 8.5l1.4-1.4 4.6 4.6-4.6 4.6-1.4-1.4 3.2-3.2zM13 15.5h4v2h-4z"};

// A disc crossed by a slash.
constexpr std::string_view grokLogo[] = {
    "M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20zM6.2 16.4L16.4 6.2 17.8 7.6 7.6 17.8z"};

// An open ring with a cursor dot in its mouth.
constexpr std::string_view commandCodeLogo[] = {
    "M18.36 5.64A9 9 0 1 0 18.36 18.36L15.54 15.54A5 5 0 1 1 15.54 8.46Z"
    "M17.2 12a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0-3.6 0z"};

// Three petals turning about the centre.
constexpr std::string_view devinLogo[] = {
    "M12 10.4c-2.8-1.8-3.2-6.6 0-8.4 3.2 1.8 2.8 6.6 0 8.4z",
    "M13.39 12.8C16.34 11.28 20.7 13.33 20.66 17C17.5 18.87 13.54 16.12 13.39 12.8Z",
    "M10.61 12.8C10.46 16.12 6.5 18.87 3.34 17C3.3 13.33 7.66 11.28 10.61 12.8Z"};

// Nested hexagons.
constexpr std::string_view qwenLogo[] = {
    "M12 2l8.66 5v10L12 22 3.34 17V7zM12 5.5l5.63 3.25v6.5l-5.63 3.25-5.63-3.25v-6.5z"
    "M12 9l2.6 1.5v3l-2.6 1.5-2.6-1.5v-3z"};

// A rounded head with goggle eyes.
constexpr std::string_view copilotLogo[] = {
    "M7 5h10a5 5 0 0 1 5 5v5a5 5 0 0 1-5 5H7a5 5 0 0 1-5-5v-5a5 5 0 0 1 5-5z"
    "M6 11.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0-5 0zM13 11.5a2.5 2.5 0 1 0 5 0 2.5 2.5 0 1 0-5 0z"};

// The letter pi: its bar, then its two legs.
constexpr std::string_view piLogo[] = {"M3 5.5h18v3H3z",
                                       "M8 8.5h3v8.5c0 2-1 3.5-3.2 3.5H6.5v-2.5c1 0 1.5-.5 1.5-1.5z"
                                       "M14 8.5h3V17c0 .8.4 1 1 1h1.5v2.5H18s-4-1.4-4-3.5z"};

// The letter K and a dot.
constexpr std::string_view kimiLogo[] = {
    "M4 3h3.5v7.2L14.5 3H19l-7.6 8.2L19.5 21H15l-5.9-7.5-1.6 1.7V21H4z",
    "M19.4 2.6a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0z"};

}  // namespace

std::span<const std::string_view> logoPaths(Source source) {
  switch (source) {
    case Source::claude:
      return claudeLogo;
    case Source::codex:
      return codexLogo;
    case Source::grok:
      return grokLogo;
    case Source::commandcode:
      return commandCodeLogo;
    case Source::devin:
      return devinLogo;
    case Source::qwen:
      return qwenLogo;
    case Source::copilot:
      return copilotLogo;
    case Source::pi:
      return piLogo;
    case Source::kimi:
      return kimiLogo;
    case Source::build:
    case Source::service:
    case Source::git:
    case Source::update:
      break;
  }
  return {};
}

namespace AgentLogo {

const std::vector<QPainterPath>* paths(Source source) {
  // Built once and never changed afterwards, so it is no shared mutable state; the nine logos
  // parse in microseconds.
  static const std::map<Source, std::vector<QPainterPath>> logos = [] {
    std::map<Source, std::vector<QPainterPath>> parsed;
    for (const Source agent : allAgents) {
      std::vector<QPainterPath>& list = parsed[agent];
      for (const std::string_view text : logoPaths(agent)) list.push_back(SVGPath::parse(text));
    }
    return parsed;
  }();
  const auto found = logos.find(source);
  return found == logos.end() ? nullptr : &found->second;
}

QPainterPath Shape::path(const QRectF& rect) const {
  const double s = std::min(rect.width(), rect.height()) / 24;
  const QPointF centre = rect.center();
  const QTransform transform =
      QTransform::fromTranslate(centre.x() - 12 * s, centre.y() - 12 * s).scale(s, s);
  QPainterPath result;
  result.setFillRule(Qt::OddEvenFill);
  for (const QPainterPath& part : paths) result.addPath(transform.map(part));
  return result;
}

}  // namespace AgentLogo
}  // namespace tobrisk
