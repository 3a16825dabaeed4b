#include <gtest/gtest.h>
#include <time.h>

#include <optional>
#include <string_view>

#include "foundation/Iso8601.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

// 2025-06-01T10:00:00Z.
constexpr double june = 1748772000;

TEST(Iso8601, ReadsInternetDateAndTimeWithAndWithoutFraction) {
  struct Case {
    std::string_view text;
    double seconds;
  };
  const Case cases[] = {
      {"2025-06-01T10:00:00Z", june},
      {"2025-06-01T10:00:00.250Z", june + 0.25},
      {"2025-06-01T10:00:00.412853+00:00", june + 0.412853},
      {"2025-06-01T12:30:00+02:30", june},
      {"2025-06-01T07:00:00-03:00", june},
      {"2025-06-01t10:00:00z", june},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2025-06-01T09:59:60Z", june},  // a leap second is the next minute's first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> parsed = Iso8601::parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_DOUBLE_EQ(*parsed, c.seconds);
  }
}

TEST(Iso8601, MalformedTextsCountAsAbsent) {
  const std::string_view cases[] = {
      "",
      "2025-06-01",
      "2025-06-01T10:00:00",   // no zone
      "2025-06-01 10:00:00Z",  // space instead of T
      "2025-06-01T10:00Z",     // no seconds
      "2025-6-01T10:00:00Z",   // one-digit month
      "2025-13-01T10:00:00Z",
      "2025-02-29T10:00:00Z",  // not a leap year
      "2025-04-31T10:00:00Z",
      "2025-06-01T24:00:00Z",
      "2025-06-01T10:60:00Z",
      "2025-06-01T10:00:00.Z",  // point without digits
      "2025-06-01T10:00:00Z trailing",
      " 2025-06-01T10:00:00Z",
      "2025-06-01T10:00:00+0200",  // offset without its colon
      "2025-06-01T10:00:00+24:00",
      "+2025-06-01T10:00:00Z",
      "1748772000",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Iso8601::parse(text), std::nullopt);
  }
}

TEST(Iso8601, LocalTimeZoneDoesNotChangeTheAnswer) {
  test::ScopedEnv zone("TZ", "America/St_Johns");
  ::tzset();
  EXPECT_EQ(Iso8601::parse("2025-06-01T10:00:00Z"), june);
  EXPECT_EQ(Iso8601::parse("2025-01-15T10:00:00.5Z"), 1736935200.5);
}

}  // namespace
}  // namespace tobrisk
