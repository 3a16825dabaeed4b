#include "activity/ReleaseNotes.h"

#include <gtest/gtest.h>

namespace tobrisk {
namespace {

TEST(ReleaseNotes, ConvertsHtmlAndPlainListsToBulletLines) {
  struct Case {
    std::string notes;
    std::size_t maxLines;
    std::string text;
  };
  const Case cases[] = {
      {"", 12, ""},
      {"<ul><li>Faster</li><li class=\"x\">Fish &amp; chips</li></ul>", 12,
       "\u2022 Faster\n\u2022 Fish & chips"},
      {"<p>One</P><p>Two</P>", 12, "One\nTwo"},
      {"- dash\n* star\n-word", 12, "\u2022 dash\n\u2022 star\n-word"},
      {"<script>alert(1)</script>Text", 12, "Text"},
      {"<script>\nbody\n</script>after", 12, "body\nafter"},
      {"a<br class=\"x\">b", 12, "ab"},
      {"&amp;lt;b&gt; &quot;q&quot; &#39;s&#39;", 12, "&lt;b> \"q\" 's'"},
      {"   \n<b></b>\n&nbsp;\n\tx\t", 12, "x"},
      {"a\r\nb\u2028c\u0085d", 12, "a\nb\nc\nd"},
      {"x", 0, "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    EXPECT_EQ(ReleaseNotes::plainText(c.notes, c.maxLines), c.text);
  }
}

TEST(ReleaseNotes, CutsAfterMaxLinesWithAnEllipsisLine) {
  std::string twenty, twelve;
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\n";
  for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + "\n";
  std::string cut = ReleaseNotes::plainText(twenty, 12);
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 12);
  EXPECT_TRUE(cut.ends_with("line 12\n\u2026"));
  std::string exact = ReleaseNotes::plainText(twelve, 12);
  EXPECT_EQ(std::count(exact.begin(), exact.end(), '\n'), 11);
  EXPECT_TRUE(exact.ends_with("line 12"));
}

}  // namespace
}  // namespace tobrisk
