#include "island/views/SVGPath.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace tobrisk::SVGPath {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

bool isCommand(char c) {
  return std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos;
}

bool isLower(char c) { return c >= 'a' && c <= 'z'; }

char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Works on the text's bytes: every character that means something here is ASCII, and any byte of
// a multi-byte character ends the parse where it stands, as that whole character would.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipSeparators() {
    while (pos_ < text_.size() && isSeparator(text_[pos_])) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // Sign, digits with at most one point, and an exponent only when digits follow the "e"
  // ("1.5.5" is 1.5 then .5; "2e" is 2 with the "e" left unread).
  std::optional<double> number() {
    skipSeparators();
    const std::size_t start = pos_;
    std::size_t i = pos_;
    const std::size_t end = text_.size();
    if (i < end && (text_[i] == '+' || text_[i] == '-')) ++i;
    bool digits = false, point = false;
    for (; i < end; ++i) {
      if (isDigit(text_[i])) {
        digits = true;
      } else if (text_[i] == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (!digits) return std::nullopt;
    if (i < end && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < end && (text_[j] == '+' || text_[j] == '-')) ++j;
      if (j < end && isDigit(text_[j])) {
        while (j < end && isDigit(text_[j])) ++j;
        i = j;
      }
    }
    pos_ = i;
    std::string_view taken = text_.substr(start, i - start);
    // from_chars takes no plus sign; it is also locale-independent, unlike strtod under Qt.
    if (taken.front() == '+') taken.remove_prefix(1);
    double value = 0;
    const auto [last, error] = std::from_chars(taken.data(), taken.data() + taken.size(), value);
    if (error != std::errc() || last != taken.data() + taken.size() || !std::isfinite(value))
      return std::nullopt;
    return value;
  }

  // An arc flag: one "0" or "1" after optional separators, nothing needed after it.
  std::optional<bool> flag() {
    skipSeparators();
    if (atEnd() || (peek() != '0' && peek() != '1')) return std::nullopt;
    const bool value = peek() == '1';
    advance();
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The SVG centre parameterisation, in cubic segments of at most 90 degrees.
void addArc(QPainterPath& path, QPointF from, QPointF to, double rx, double ry, double degrees,
            bool largeArc, bool sweep) {
  if (from == to) return;
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double phi = degrees * std::numbers::pi / 180;
  const double c = std::cos(phi), s = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double xp = c * dx + s * dy;
  const double yp = -s * dx + c * dy;
  const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const double den = rx * rx * yp * yp + ry * ry * xp * xp;
  double f = den == 0 ? 0 : std::sqrt(std::max(num / den, 0.0));
  if (largeArc == sweep) f = -f;
  const double cxp = f * rx * yp / ry;
  const double cyp = -f * ry * xp / rx;
  const double cx = c * cxp - s * cyp + (from.x() + to.x()) / 2;
  const double cy = s * cxp + c * cyp + (from.y() + to.y()) / 2;
  const double ux = (xp - cxp) / rx, uy = (yp - cyp) / ry;
  const double vx = (-xp - cxp) / rx, vy = (-yp - cyp) / ry;
  const double theta1 = std::atan2(uy, ux);
  double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  // Radii so large that their squares overflow leave nothing to measure segments by.
  if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy) || delta == 0) {
    path.lineTo(to);
    return;
  }
  const int n = static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2)));
  const double step = delta / n;
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  const auto place = [&](double ex, double ey) {
    return QPointF(cx + c * ex - s * ey, cy + s * ex + c * ey);
  };
  double a = theta1;
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    path.cubicTo(place(rx * (std::cos(a) - t * std::sin(a)), ry * (std::sin(a) + t * std::cos(a))),
                 place(rx * (std::cos(b) + t * std::sin(b)), ry * (std::sin(b) - t * std::cos(b))),
                 place(rx * std::cos(b), ry * std::sin(b)));
    a = b;
  }
}

}  // namespace

QPainterPath parse(std::string_view text) {
  QPainterPath path;
  Scanner scanner(text);
  char command = 'M';
  QPointF current(0, 0), subpathStart(0, 0);
  // Valid only directly after a cubic (C, S) or quadratic (Q, T) command.
  std::optional<QPointF> cubicControl, quadControl;

  while (true) {
    scanner.skipSeparators();
    if (scanner.atEnd()) return path;
    if (isCommand(scanner.peek())) {
      command = scanner.peek();
      scanner.advance();
      if (command == 'Z' || command == 'z') {
        path.closeSubpath();
        current = subpathStart;
        cubicControl.reset();
        quadControl.reset();
        continue;
      }
    } else if (command == 'Z' || command == 'z') {
      return path;  // numbers after a close have no command
    }

    const QPointF offset = isLower(command) ? current : QPointF(0, 0);
    const auto point = [&]() -> std::optional<QPointF> {
      const auto x = scanner.number();
      if (!x) return std::nullopt;
      const auto y = scanner.number();
      if (!y) return std::nullopt;
      return QPointF(*x, *y) + offset;
    };

    QPointF end;
    std::optional<QPointF> nextCubic, nextQuad;
    switch (upper(command)) {
      case 'M': {
        const auto p = point();
        if (!p) return path;
        path.moveTo(*p);
        end = subpathStart = *p;
        command = command == 'M' ? 'L' : 'l';
        break;
      }
      case 'L': {
        const auto p = point();
        if (!p) return path;
        path.lineTo(*p);
        end = *p;
        break;
      }
      case 'H': {
        const auto x = scanner.number();
        if (!x) return path;
        end = QPointF(*x + offset.x(), current.y());
        path.lineTo(end);
        break;
      }
      case 'V': {
        const auto y = scanner.number();
        if (!y) return path;
        end = QPointF(current.x(), *y + offset.y());
        path.lineTo(end);
        break;
      }
      case 'C': {
        const auto c1 = point();
        if (!c1) return path;
        const auto c2 = point();
        if (!c2) return path;
        const auto p = point();
        if (!p) return path;
        path.cubicTo(*c1, *c2, *p);
        end = *p;
        nextCubic = *c2;
        break;
      }
      case 'S': {
        const auto c2 = point();
        if (!c2) return path;
        const auto p = point();
        if (!p) return path;
        const QPointF c1 = cubicControl ? 2 * current - *cubicControl : current;
        path.cubicTo(c1, *c2, *p);
        end = *p;
        nextCubic = *c2;
        break;
      }
      case 'Q': {
        const auto c1 = point();
        if (!c1) return path;
        const auto p = point();
        if (!p) return path;
        path.quadTo(*c1, *p);
        end = *p;
        nextQuad = *c1;
        break;
      }
      case 'T': {
        const auto p = point();
        if (!p) return path;
        const QPointF c1 = quadControl ? 2 * current - *quadControl : current;
        path.quadTo(c1, *p);
        end = *p;
        nextQuad = c1;
        break;
      }
      case 'A': {
        const auto rx = scanner.number();
        if (!rx) return path;
        const auto ry = scanner.number();
        if (!ry) return path;
        const auto phi = scanner.number();
        if (!phi) return path;
        const auto largeArc = scanner.flag();
        if (!largeArc) return path;
        const auto sweep = scanner.flag();
        if (!sweep) return path;
        const auto p = point();
        if (!p) return path;
        addArc(path, current, *p, *rx, *ry, *phi, *largeArc, *sweep);
        end = *p;
        break;
      }
    }
    current = end;
    cubicControl = nextCubic;
    quadControl = nextQuad;
  }
}

}  // namespace tobrisk::SVGPath
