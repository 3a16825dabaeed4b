#include "foundation/Iso8601.h"

#include <time.h>

#include <cstddef>
#include <cstdint>

namespace tobrisk::Iso8601 {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `count` decimal digits.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() - position_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[position_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    position_ += count;
    return value;
  }

  bool take(char c) {
    if (position_ >= text_.size() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

  // One of two spellings of a letter; RFC 3339 allows either case for "T" and "Z".
  bool takeEither(char a, char b) { return take(a) || take(b); }

  std::optional<char> peek() const {
    if (position_ >= text_.size()) return std::nullopt;
    return text_[position_];
  }

  // The digits after the decimal point (at least one), as a fraction of a second. Digits past
  // the eighteenth are read but cannot change a double's value.
  std::optional<double> fraction() {
    std::int64_t numerator = 0;
    double denominator = 1;
    std::size_t count = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      if (count < 18) {
        numerator = numerator * 10 + (text_[position_] - '0');
        denominator *= 10;
      }
      ++position_;
      ++count;
    }
    if (count == 0) return std::nullopt;
    return static_cast<double>(numerator) / denominator;
  }

  bool atEnd() const { return position_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

std::optional<double> parse(std::string_view text) {
  Reader reader(text);
  const std::optional<int> year = reader.digits(4);
  if (!year || !reader.take('-')) return std::nullopt;
  const std::optional<int> month = reader.digits(2);
  if (!month || *month < 1 || *month > 12 || !reader.take('-')) return std::nullopt;
  const std::optional<int> day = reader.digits(2);
  if (!day || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  if (!reader.takeEither('T', 't')) return std::nullopt;
  const std::optional<int> hour = reader.digits(2);
  if (!hour || *hour > 23 || !reader.take(':')) return std::nullopt;
  const std::optional<int> minute = reader.digits(2);
  if (!minute || *minute > 59 || !reader.take(':')) return std::nullopt;
  // 60 is a leap second; it counts as the first second of the next minute.
  const std::optional<int> second = reader.digits(2);
  if (!second || *second > 60) return std::nullopt;

  double fraction = 0;
  if (reader.take('.')) {
    const std::optional<double> digits = reader.fraction();
    if (!digits) return std::nullopt;
    fraction = *digits;
  }

  int offsetSeconds = 0;
  if (!reader.takeEither('Z', 'z')) {
    const std::optional<char> sign = reader.peek();
    if (sign != '+' && sign != '-') return std::nullopt;
    reader.take(*sign);
    const std::optional<int> offsetHours = reader.digits(2);
    if (!offsetHours || *offsetHours > 23 || !reader.take(':')) return std::nullopt;
    const std::optional<int> offsetMinutes = reader.digits(2);
    if (!offsetMinutes || *offsetMinutes > 59) return std::nullopt;
    offsetSeconds = (*offsetHours * 60 + *offsetMinutes) * 60;
    if (*sign == '-') offsetSeconds = -offsetSeconds;
  }
  if (!reader.atEnd()) return std::nullopt;

  struct tm fields {};
  fields.tm_year = *year - 1900;
  fields.tm_mon = *month - 1;
  fields.tm_mday = *day;
  fields.tm_hour = *hour;
  fields.tm_min = *minute;
  fields.tm_sec = *second;
  // timegm works in UTC whatever TZ says; the fields are checked above, so -1 is a real result
  // (one second before 1970) and not a failure.
  const time_t seconds = ::timegm(&fields);
  return static_cast<double>(static_cast<std::int64_t>(seconds) - offsetSeconds) + fraction;
}

}  // namespace tobrisk::Iso8601
