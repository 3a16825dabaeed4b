#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "island/views/SVGPath.h"

namespace tobrisk {
namespace {

// The path's elements as text: "M x,y", "L x,y", "C x,y x,y x,y", rounded to two decimals.
std::string elements(const QPainterPath& path) {
  std::ostringstream out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (i > 0) out << " ";
    if (e.isMoveTo()) out << "M";
    if (e.isLineTo()) out << "L";
    if (e.isCurveTo()) out << "C";
    out << std::round(e.x * 100) / 100 << "," << std::round(e.y * 100) / 100;
  }
  return out.str();
}

TEST(SVGPath, ReadsCommandsNumbersAndStopsAtTheFirstUnreadableThing) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"M10 10 20 20", "M10,10 L20,20"},
      {"m1 1 2 2", "M1,1 L3,3"},
      {"M0 0 L10 0 Z L5 5", "M0,0 L10,0 L0,0 M0,0 L5,5"},
      {"M0 0 L10 0 Z 3 4", "M0,0 L10,0 L0,0"},
      {"M1 1 h4 v3 H0 V-2", "M1,1 L5,1 L5,4 L0,4 L0,-2"},
      {"M0,0C1,1,2,2,3,3S5,5,6,6", "M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6"},
      {"M0 0 S1 1 2 2", "M0,0 C0,0 1,1 2,2"},
      {"M1 1c1 0 2 1 2 2s1 2 2 2", "M1,1 C2,1 3,2 3,3 C3,4 4,5 5,5"},
      // A smooth curve after a line has nothing to reflect.
      {"M0 0C1 1 2 2 3 3L4 4S5 5 6 6", "M0,0 C1,1 2,2 3,3 L4,4 C4,4 5,5 6,6"},
      // A text that starts with a number starts with a move.
      {"4 5 6 7", "M4,5 L6,7"},
      // Only tab, line feed, carriage return, space and comma separate.
      {"M1\t2\n3\r4,,5 6", "M1,2 L3,4 L5,6"},
      {"M1 2\v3 4", "M1,2"},
      {"M1.5.5", "M1.5,0.5"},
      {"M-.5+.25e1", "M-0.5,2.5"},
      {"M1e1 2E-1", "M10,0.2"},
      {"M2e 3", ""},
      {"M1 1L2 2L3", "M1,1 L2,2"},
      {"M0 0 L1 x 2", "M0,0"},
      {"M0 0 L1 1 # L5 5", "M0,0 L1,1"},
      {"M0 0 L1e999 1", "M0,0"},
      // A radius of zero is a straight line, and an arc that ends where it starts draws nothing.
      {"M0 0 A0 5 0 0 1 10 0", "M0,0 L10,0"},
      {"M0 0 A5 5 0 0 1 0 0 L1 1", "M0,0 L1,1"},
      // Flags need no separator after them; anything else there ends the parse.
      {"M0 0a1 1 0 01 1 1", "M0,0 C0.55,0 1,0.45 1,1"},
      {"M0 0 A1 1 0 2 1 1 1", "M0,0"},
      {"M0 0 A1 1 0 1", "M0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(elements(SVGPath::parse(c.text)), c.expected);
  }
}

TEST(SVGPath, QuadraticCurvesReflectTheirControlPoint) {
  // Q 2,2 → 4,0 then T → 8,0 with the control reflected to 6,-2; stored as cubics.
  const QPainterPath path = SVGPath::parse("M0 0Q2 2 4 0T8 0");
  const QPainterPath expected = [] {
    QPainterPath p(QPointF(0, 0));
    p.quadTo(2, 2, 4, 0);
    p.quadTo(6, -2, 8, 0);
    return p;
  }();
  EXPECT_EQ(elements(path), elements(expected));
  EXPECT_EQ(elements(SVGPath::parse("M0 0t4 0")), elements(SVGPath::parse("M0 0Q0 0 4 0")));
}

// Every sampled point of the path's curves lies on the ellipse of centre c and radii rx, ry,
// rotated by `degrees`.
void expectOnEllipse(const QPainterPath& path, QPointF c, double rx, double ry, double degrees) {
  const double phi = degrees * M_PI / 180;
  for (int i = 0; i <= 100; ++i) {
    const QPointF p = path.pointAtPercent(i / 100.0) - c;
    const double x = std::cos(phi) * p.x() + std::sin(phi) * p.y();
    const double y = -std::sin(phi) * p.x() + std::cos(phi) * p.y();
    EXPECT_NEAR(x * x / (rx * rx) + y * y / (ry * ry), 1.0, 0.002) << "at " << i;
  }
}

TEST(SVGPath, ArcsBecomeCubicsOfAtMostAQuarterTurnOnTheirEllipse) {
  struct Case {
    const char* text;
    int curves;
    QRectF bounds;
    QPointF centre;
    double rx, ry, degrees;
  };
  const Case cases[] = {
      // A half circle: sweep 1 runs through y < 0 (y grows downwards), sweep 0 below.
      {"M0 0 A 5 5 0 1 1 10 0", 2, {0, -5, 10, 5}, {5, 0}, 5, 5, 0},
      {"M0 0 A 5 5 0 1 0 10 0", 2, {0, 0, 10, 5}, {5, 0}, 5, 5, 0},
      // Radii too small for the end point grow until the arc just reaches it.
      {"M0 0 A1 1 0 0 1 10 0", 2, {0, -5, 10, 5}, {5, 0}, 5, 5, 0},
      {"M0 0 A2 1 0 0 1 10 0", 2, {0, -2.5, 10, 2.5}, {5, 0}, 5, 2.5, 0},
      // Three quarters of a circle about 5,5.
      {"M5 0 A5 5 0 1 1 0 5", 3, {0, 0, 10, 10}, {5, 5}, 5, 5, 0},
      {"M5 0 A5 5 0 0 1 0 5", 1, {0, 0, 5, 5}, {0, 0}, 5, 5, 0},
      // The rotation is in degrees: the long axis stands upright.
      {"M0 0 A10 5 90 0 1 0 20", 2, {0, 0, 5, 20}, {0, 10}, 10, 5, 90},
      // Negative radii count as their size; relative end points.
      {"m0 0 a-5 -5 0 1 1 10 0", 2, {0, -5, 10, 5}, {5, 0}, 5, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QPainterPath path = SVGPath::parse(c.text);
    ASSERT_EQ(path.elementCount(), 1 + 3 * c.curves);
    for (int i = 1; i < path.elementCount(); i += 3) EXPECT_TRUE(path.elementAt(i).isCurveTo());
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), c.bounds.left(), 0.01);
    EXPECT_NEAR(bounds.top(), c.bounds.top(), 0.01);
    EXPECT_NEAR(bounds.right(), c.bounds.right(), 0.01);
    EXPECT_NEAR(bounds.bottom(), c.bounds.bottom(), 0.01);
    expectOnEllipse(path, c.centre, c.rx, c.ry, c.degrees);
  }
}

TEST(SVGPath, HugeRadiiNeverLeaveTheEndPoint) {
  const QPainterPath path = SVGPath::parse("M0 0 A1e200 1e200 0 0 1 10 0 L10 10");
  EXPECT_EQ(path.currentPosition(), QPointF(10, 10));
  EXPECT_TRUE(path.boundingRect().isValid());
}

}  // namespace
}  // namespace tobrisk
