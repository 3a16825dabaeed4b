#include <gtest/gtest.h>

#include <functional>

#include "activity/GitEventClassifier.h"
#include "GitTestRepo.h"

namespace tobrisk {

// Readable failures; found by argument-dependent lookup, so outside the unnamed namespace.
void PrintTo(const GitEvent& e, std::ostream* os) { *os << e.op << ": " << e.detail; }

namespace {

std::optional<GitEvent> event(std::string op, std::string detail) {
  return GitEvent{std::move(op), std::move(detail)};
}

TEST(GitEventClassifier, HeadReflogMessagesByPrefix) {
  struct Case {
    std::string message;
    std::optional<GitEvent> expected;
  };
  const Case cases[] = {
      {"commit (amend): fix", event("Amended", "Fix typo")},
      {"commit (merge): Merge branch 'x'", event("Merged", "main")},
      {"merge feature: Merge made by the 'ort' strategy.", event("Merged", "main")},
      {"commit: Fix typo", event("Committed", "Fix typo")},
      {"commit (initial): first", event("Committed", "Fix typo")},
      {"pull --ff-only: Fast-forward", event("Pulled", "main")},
      {"rebase (finish): returning to refs/heads/main", event("Rebased", "main")},
      {"reset: moving to HEAD~1", event("Reset", "Fix typo")},
      {"cherry-pick: feat", event("Cherry-picked", "Fix typo")},
      {"revert: Revert \"feat\"", event("Reverted", "Fix typo")},
      {"checkout: moving from a to b", event("Switched branch", "Fix typo")},
      {"Commit: capital letters", event("Updated", "Fix typo")},
      {"", event("Updated", "Fix typo")},
  };
  GitSnapshot old{.branch = "main", .head = "aaa"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    GitSnapshot now{
        .branch = "main", .head = "bbb", .subject = "Fix typo", .headMessage = c.message};
    EXPECT_EQ(GitEventClassifier::classify(old, now), c.expected);
  }
  // Without a subject the branch stands in; without a reflog message it is an update.
  EXPECT_EQ(GitEventClassifier::classify(old, {.branch = "main", .head = "bbb"}),
            event("Updated", "main"));
  EXPECT_EQ(GitEventClassifier::classify(old, {.head = "bbb", .headMessage = "commit: x"}),
            event("Committed", ""));
}

TEST(GitEventClassifier, RulesInOrderAndWhatEachOneNeeds) {
  struct Case {
    std::string name;
    GitSnapshot old, now;
    std::optional<GitEvent> expected;
  };
  const GitSnapshot base{.branch = "main",
                         .head = "h1",
                         .subject = "s",
                         .upstream = "u1",
                         .upstreamName = "origin/main",
                         .stash = "st1"};
  auto with = [&](auto change) {
    GitSnapshot s = base;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"identical", base, base, std::nullopt},
      {"everything absent", {}, {}, std::nullopt},
      {"branch wins over head", base, with([](GitSnapshot& s) {
         s.branch = "dev";
         s.head = "h2";
         s.headMessage = "commit: x";
       }),
       event("Switched branch", "main \u2192 dev")},
      {"branch appearing needs the old value", with([](GitSnapshot& s) { s.branch.reset(); }), base,
       std::nullopt},
      {"first commit has no old head",
       {.branch = "main"},
       {.branch = "main", .head = "h1", .headMessage = "commit (initial): a"},
       std::nullopt},
      {"head hides upstream and stash", base, with([](GitSnapshot& s) {
         s.head = "h2";
         s.headMessage = "pull: Fast-forward";
         s.upstream = "u2";
         s.upstreamMessage = "fetch: fast-forward";
         s.stash.reset();
       }),
       event("Pulled", "main")},
      {"push", base, with([](GitSnapshot& s) {
         s.upstream = "u2";
         s.upstreamMessage = "update by push";
       }),
       event("Pushed", "main \u2192 origin/main")},
      {"push without upstream name", base, with([](GitSnapshot& s) {
         s.upstream = "u2";
         s.upstreamName.reset();
         s.upstreamMessage = "x update by push";
       }),
       event("Pushed", "main")},
      {"first push sets the upstream", with([](GitSnapshot& s) { s.upstream.reset(); }),
       with([](GitSnapshot& s) { s.upstreamMessage = "update by push"; }),
       event("Pushed", "main \u2192 origin/main")},
      {"fetch", base, with([](GitSnapshot& s) {
         s.upstream = "u2";
         s.upstreamMessage = "fetch: fast-forward";
       }),
       event("Fetched", "origin/main")},
      {"fetch without upstream name", base, with([](GitSnapshot& s) {
         s.upstream = "u2";
         s.upstreamName.reset();
         s.upstreamMessage = "fetch origin";
       }),
       event("Fetched", "main")},
      {"no fetch right after the upstream is set", with([](GitSnapshot& s) { s.upstream.reset(); }),
       with([](GitSnapshot& s) { s.upstreamMessage = "fetch: fast-forward"; }), std::nullopt},
      {"unknown upstream message falls through to the stash",
       with([](GitSnapshot& s) { s.stash.reset(); }), with([](GitSnapshot& s) {
         s.upstream = "u2";
         s.upstreamMessage = "branch: Created";
       }),
       event("Stashed", "main")},
      {"upstream gone is no event", base, with([](GitSnapshot& s) { s.upstream.reset(); }),
       std::nullopt},
      {"stashed", with([](GitSnapshot& s) { s.stash.reset(); }), base, event("Stashed", "main")},
      {"last stash dropped", base, with([](GitSnapshot& s) { s.stash.reset(); }),
       event("Stash updated", "main")},
      {"stash replaced", base, with([](GitSnapshot& s) { s.stash = "st2"; }),
       event("Stash updated", "main")},
      {"stash without branch", {.stash = "st1"}, {}, event("Stash updated", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GitEventClassifier::classify(c.old, c.now), c.expected);
  }
}

// Fills a snapshot the way the git monitor does, one git query per field.
GitSnapshot snapshotOf(test::GitTestRepo& repo) {
  return {
      .branch = repo.field({"rev-parse", "--abbrev-ref", "HEAD"}),
      .head = repo.field({"rev-parse", "-q", "--verify", "HEAD"}),
      .subject = repo.field({"log", "-1", "--format=%s", "HEAD"}),
      .headMessage = repo.field({"reflog", "-1", "--format=%gs", "HEAD"}),
      .upstream = repo.field({"rev-parse", "-q", "--verify", "@{upstream}"}),
      .upstreamName = repo.field({"rev-parse", "--abbrev-ref", "@{upstream}"}),
      .upstreamMessage = repo.field({"reflog", "-1", "--format=%gs", "@{upstream}"}),
      .stash = repo.field({"rev-parse", "-q", "--verify", "refs/stash"}),
  };
}

TEST(GitEventClassifier, OperationsOfTheInstalledGit) {
  test::GitTestRepo repo;
  test::GitTestRepo other;  // a second clone that pushes, so that a fetch brings something
  const std::string remote = (repo.temp() / "remote.git").string();
  repo.git({"init", "-q", "--bare", "-b", "main", remote});

  struct Step {
    std::string name;
    std::function<void()> action;
    std::optional<GitEvent> expected;
  };
  const Step steps[] = {
      {"first commit",
       [&] {
         repo.write("a.txt", "a\n");
         repo.commitAll("First");
       },
       std::nullopt},
      {"commit",
       [&] {
         repo.write("a.txt", "b\n");
         repo.commitAll("Second");
       },
       event("Committed", "Second")},
      {"amend",
       [&] {
         repo.git({"commit", "-q", "--amend", "-m", "Second, amended"});
       },
       event("Amended", "Second, amended")},
      {"new branch",
       [&] {
         repo.git({"checkout", "-q", "-b", "feature"});
       },
       event("Switched branch", "main \u2192 feature")},
      {"commit on it",
       [&] {
         repo.write("f.txt", "f\n");
         repo.commitAll("Feature");
       },
       event("Committed", "Feature")},
      {"back",
       [&] {
         repo.git({"checkout", "-q", "main"});
       },
       event("Switched branch", "feature \u2192 main")},
      {"merge",
       [&] {
         repo.git({"merge", "-q", "--no-ff", "-m", "Merge it", "feature"});
       },
       event("Merged", "main")},
      {"first push",
       [&] {
         repo.git({"remote", "add", "origin", remote});
         repo.git({"push", "-q", "-u", "origin", "main"});
       },
       event("Pushed", "main \u2192 origin/main")},
      {"stash",
       [&] {
         repo.write("a.txt", "dirty\n");
         repo.git({"stash", "-q"});
       },
       event("Stashed", "main")},
      {"stash dropped",
       [&] {
         repo.git({"stash", "drop", "-q"});
       },
       event("Stash updated", "main")},
      {"fetch",
       [&] {
         other.git({"remote", "add", "origin", remote});
         other.git({"pull", "-q", "origin", "main"});
         other.write("o.txt", "o\n");
         other.commitAll("Other");
         other.git({"push", "-q", "origin", "HEAD:main"});
         repo.git({"fetch", "-q"});
       },
       event("Fetched", "origin/main")},
      {"pull",
       [&] {
         repo.git({"pull", "-q", "--ff-only"});
       },
       event("Pulled", "main")},
      {"reset",
       [&] {
         repo.git({"reset", "-q", "--hard", "HEAD~1"});
       },
       event("Reset", "Merge it")},
      {"revert",
       [&] {
         repo.git({"revert", "--no-edit", "HEAD~1"});
       },
       event("Reverted", "Revert \"Second, amended\"")},
      {"nothing happened", [] {}, std::nullopt},
  };
  GitSnapshot last = snapshotOf(repo);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    const GitSnapshot now = snapshotOf(repo);
    EXPECT_EQ(GitEventClassifier::classify(last, now), step.expected);
    last = now;
  }
}

}  // namespace
}  // namespace tobrisk
