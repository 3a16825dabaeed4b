#include <gtest/gtest.h>

#include "TestSupport.h"
#include "activity/XcodeActivity.h"

namespace tobrisk {

void PrintTo(const XcodeActivity& a, std::ostream* os) {
  *os << "{" << a.id << ", " << rawValue(a.kind) << ", " << a.scheme << ", " << a.started << "-"
      << a.stopped << ", " << a.status << ", " << a.errors << "/" << a.warnings << "/"
      << a.testFailures << "}";
}

namespace {

using Kind = XcodeActivity::Kind;

// A manifest with one entry, written as JSON for brevity: the property list decodes to this.
std::vector<XcodeActivity> activitiesOf(const std::string& entry) {
  return XcodeLogs::activities(OrderedJSON::parse(R"({"logs": {"KEY": )" + entry + "}}"));
}

TEST(XcodeActivity, EntriesBecomeRunsWithTimesFromTheReferenceDate) {
  const auto runs = activitiesOf(R"({
      "domainType": "Xcode3BuildLog", "title": "Build Shop", "uniqueIdentifier": "U1",
      "schemeIdentifier-schemeName": "Shop App",
      "timeStartedRecording": 100.5, "timeStoppedRecording": 112,
      "primaryObservable": {"highLevelStatus": "W", "totalNumberOfErrors": 0,
                            "totalNumberOfWarnings": 3, "totalNumberOfTestFailures": 0}})");
  const XcodeActivity expected{"U1", Kind::build, "Shop App", 978307300.5, 978307312, "W", 0, 3, 0};
  ASSERT_EQ(runs, std::vector<XcodeActivity>{expected});
  EXPECT_DOUBLE_EQ(runs[0].duration(), 11.5);
  EXPECT_FALSE(runs[0].failed());
}

TEST(XcodeActivity, EntryRules) {
  struct Case {
    std::string name, entry;
    std::optional<XcodeActivity> expected;
  };
  const Case cases[] = {
      {"build log not titled Build", R"({"domainType": "Xcode3BuildLog", "title": "Clean Shop",
         "timeStartedRecording": 1, "timeStoppedRecording": 2})",
       std::nullopt},
      {"other log kind", R"({"domainType": "Xcode3ArchiveLog", "title": "Build x",
         "timeStartedRecording": 1, "timeStoppedRecording": 2})",
       std::nullopt},
      {"test scheme from the title", R"({"domainType": "com.apple.dt.unit.TestLog",
         "title": "Test ShopTests", "timeStartedRecording": 1, "timeStoppedRecording": 2})",
       XcodeActivity{"KEY", Kind::test, "ShopTests", 978307201, 978307202}},
      {"both words removed", R"({"domainType": "X.TestLog", "title": "Build Test Shop",
         "timeStartedRecording": 1, "timeStoppedRecording": 2})",
       XcodeActivity{"KEY", Kind::test, "Shop", 978307201, 978307202}},
      {"start after stop", R"({"domainType": "X.TestLog", "title": "Test a",
         "timeStartedRecording": 3, "timeStoppedRecording": 2})",
       std::nullopt},
      {"equal times", R"({"domainType": "X.TestLog", "title": "Test a",
         "timeStartedRecording": 2, "timeStoppedRecording": 2})",
       XcodeActivity{"KEY", Kind::test, "a", 978307202, 978307202}},
      {"times that are not numbers", R"({"domainType": "X.TestLog", "title": "Test a",
         "timeStartedRecording": "1", "timeStoppedRecording": 2})",
       std::nullopt},
      {"missing stop", R"({"domainType": "X.TestLog", "title": "Test a",
         "timeStartedRecording": 1})",
       std::nullopt},
      {"mistyped members fall back", R"({"domainType": "X.TestLog", "title": "Test a",
         "uniqueIdentifier": 5, "schemeIdentifier-schemeName": null,
         "timeStartedRecording": 1, "timeStoppedRecording": 2,
         "primaryObservable": {"highLevelStatus": 1, "totalNumberOfErrors": 1.5,
                               "totalNumberOfWarnings": "2", "totalNumberOfTestFailures": 4.0}})",
       XcodeActivity{"KEY", Kind::test, "a", 978307201, 978307202, "S", 0, 0, 4}},
      {"observable that is not a dictionary", R"({"domainType": "X.TestLog", "title": "Test a",
         "timeStartedRecording": 1, "timeStoppedRecording": 2, "primaryObservable": [1]})",
       XcodeActivity{"KEY", Kind::test, "a", 978307201, 978307202}},
      {"no domain type", R"({"title": "Build a", "timeStartedRecording": 1,
         "timeStoppedRecording": 2})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runs = activitiesOf(c.entry);
    if (c.expected) {
      EXPECT_EQ(runs, std::vector<XcodeActivity>{*c.expected});
    } else {
      EXPECT_TRUE(runs.empty());
    }
  }
}

TEST(XcodeActivity, ManifestsWithoutADictionaryOfDictionariesHaveNoRuns) {
  const std::string good = R"({"domainType": "X.TestLog", "title": "Test a",
      "timeStartedRecording": 1, "timeStoppedRecording": 2})";
  EXPECT_EQ(XcodeLogs::activities(OrderedJSON::parse(R"({"logs": {"a": )" + good + "}}")).size(),
            1u);
  const std::string bad[] = {
      "{}",
      "[]",
      "null",
      R"({"logs": []})",
      R"({"logs": "x"})",
      R"({"logs": {"a": )" + good + R"(, "b": 1}})",
  };
  for (const std::string& manifest : bad) {
    SCOPED_TRACE(manifest);
    EXPECT_TRUE(XcodeLogs::activities(OrderedJSON::parse(manifest)).empty());
  }
}

TEST(XcodeActivity, FailedAndNotable) {
  struct Case {
    std::string name;
    XcodeActivity run;
    bool failed, notable;
  };
  const Case cases[] = {
      {"status E without errors", {"a", Kind::build, "s", 0, 1, "E"}, true, true},
      {"status F", {"a", Kind::test, "s", 0, 1, "F"}, true, true},
      {"one test failure", {"a", Kind::test, "s", 0, 1, "S", 0, 0, 1}, true, true},
      {"one error", {"a", Kind::build, "s", 0, 1, "S", 1}, true, true},
      {"warnings only, 4.9 s", {"a", Kind::build, "s", 0, 4.9, "W", 0, 7}, false, false},
      {"5.0 s", {"a", Kind::build, "s", 10, 15}, false, true},
      {"lower-case e is no failure", {"a", Kind::build, "s", 0, 1, "e"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run.failed(), c.failed);
    EXPECT_EQ(XcodeLogs::isNotable(c.run, 5), c.notable);
  }
}

TEST(XcodeActivity, ProjectNameDropsTheTwentyEightCharacterSuffix) {
  const std::string suffix(28, 'a');
  struct Case {
    std::string folder, name;
  };
  const Case cases[] = {
      {"Shop-" + suffix, "Shop"},
      {"My-Shop-" + suffix, "My-Shop"},
      {"Shop-" + std::string(27, 'a'), "Shop-" + std::string(27, 'a')},
      {"Shop-" + std::string(29, 'a'), "Shop-" + std::string(29, 'a')},
      {"Shop", "Shop"},
      {"-" + suffix, ""},
      {"Caf\u00e9-" + std::string(27, 'b') + "\u00e9", "Caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(XcodeLogs::projectName(c.folder), c.name);
  }
}

TEST(XcodeActivity, DerivedDataIsUnderTheHomeFolder) {
  EXPECT_EQ(XcodeLogs::derivedData("/home/u"), "/home/u/Library/Developer/Xcode/DerivedData");
  test::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(XcodeLogs::derivedData(), "/home/someone/Library/Developer/Xcode/DerivedData");
  EXPECT_EQ(rawValue(Kind::test), "test");
}

}  // namespace
}  // namespace tobrisk
