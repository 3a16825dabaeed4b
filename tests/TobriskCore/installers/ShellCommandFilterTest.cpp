#include "installers/ShellCommandFilter.h"

#include <gtest/gtest.h>

namespace tobrisk {
namespace {

struct TrackCase {
  std::string_view command;
  bool tracked;
};

void expectTracked(std::initializer_list<TrackCase> cases, bool failed) {
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(std::string(c.command));
    EXPECT_EQ(ShellCommandFilter::isTracked(c.command, failed), c.tracked);
  }
}

TEST(ShellCommandFilter, SkipsAssignmentsAndWrappersBeforeTheProgram) {
  expectTracked({{"", false},
                 {"   \t ", false},
                 {"FOO=1 sudo", false},
                 {"FOO=1 BAR=2 make build", true},
                 {"sudo -E make test", true},
                 {"sudo -u admin make", true},  // "admin" becomes the program, which no rule names
                 {"env -i vim x", false},
                 {"nohup time less log", false},
                 {"A-B=1 make", true},     // not an assignment: the program is A-B=1
                 {"=x vim", true},          // not an assignment either
                 {"ÄÖ_2=x vim", false},   // Unicode letters and numbers count
                 {"/usr/local/bin/vim x", false},
                 {"./scripts/build.sh", true}},
                false);
}

TEST(ShellCommandFilter, LeavesOutInteractiveProgramsServersAndBareInterpreters) {
  expectTracked({{"vim notes.txt", false},
                 {"ssh host", false},
                 {"claude", false},
                 {"tobrisk run make", false},
                 {"less log.txt", false},
                 {"tail -f log", false},
                 {"vite", false},
                 {"nginx -g daemon", false},
                 {"python3", false},
                 {"python3 -i", false},
                 {"node --inspect", false},
                 {"python3 train.py", true},
                 {"node build.js", true},
                 {"next dev", false},
                 {"rails s", false},
                 {"flask run", false},
                 {"hugo", false},
                 {"next build", true},
                 {"rails db:migrate", true}},
                false);
}

TEST(ShellCommandFilter, ScriptRunnersDependOnTheirScript) {
  expectTracked({{"npm run dev", false},
                 {"yarn dev", false},
                 {"deno task dev", false},
                 {"make serve", false},
                 {"npm run-script storybook", false},
                 {"npm test", true},
                 {"npm run build", true},
                 {"make", true},
                 {"bun", false},  // a REPL without an operand
                 {"bun build.ts", true},
                 {"just --list", true}},
                false);
}

TEST(ShellCommandFilter, ContainersWatchersAndDevModesAreNotTracked) {
  expectTracked({{"docker compose up", false},
                 {"docker compose up -d", true},
                 {"docker-compose up --detach", true},
                 {"docker logs -f web", false},
                 {"docker build .", true},
                 {"cargo watch -x test", false},
                 {"cargo build", true},
                 {"vercel dev", false},
                 {"wrangler dev", false},
                 {"wrangler pages dev", false},
                 {"netlify dev", false},
                 {"vercel --prod", true}},
                false);
}

TEST(ShellCommandFilter, QuickGitCommandsCountOnlyWhenTheyFail) {
  expectTracked({{"git push", false},
                 {"git --no-pager log", false},
                 {"git -C repo commit -m x", false},
                 {"git bisect run make", true},
                 {"git clone https://x/y", true},
                 {"git", true},
                 {"git --git-dir=x status", true}},
                false);
  expectTracked({{"git push", true},
                 {"git status", false},
                 {"git", false},
                 {"/usr/bin/git -C ~/repo commit -m x", true},
                 {"FOO=1 sudo -E git pull", true},
                 {"git commit -m \"fix the build\"", true},  // quoting is not understood
                 {"cd repo && git push", true},  // "cd" stands before git: ordinary rules
                 {"make", true},
                 {"vim x", false}},
                true);
}

TEST(ShellCommandFilter, RecognisesDeployments) {
  struct Case {
    std::string_view command;
    std::optional<std::string> provider;
  };
  const Case cases[] = {
      {"npx vercel deploy", "Vercel"},
      {"vercel --prod", "Vercel"},
      {"vercel", "Vercel"},
      {"vc env ls", std::nullopt},
      {"pnpm dlx wrangler deploy", "Cloudflare Workers"},
      {"wrangler publish", "Cloudflare Workers"},
      {"wrangler pages deploy dist", "Cloudflare Pages"},
      {"wrangler pages dev", std::nullopt},
      {"wrangler tail", std::nullopt},
      {"netlify deploy --prod", "Netlify"},
      {"ntl status", std::nullopt},
      {"firebase deploy", "Firebase"},
      {"fly deploy", "Fly.io"},
      {"flyctl logs", std::nullopt},
      {"railway up", "Railway"},
      {"surge ./dist", "Surge"},
      {"npm run deploy:prod", "Deploy"},
      {"FOO=1 yarn deploy", "Deploy"},
      {"npm run build", std::nullopt},
      {"npm exec -y vercel", "Vercel"},
      {"", std::nullopt},
      {"FOO=1 sudo", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command));
    EXPECT_EQ(ShellCommandFilter::deployProvider(c.command), c.provider);
  }
}

TEST(ShellCommandFilter, ProgramNameIsTheLastPathComponent) {
  EXPECT_EQ(ShellCommandFilter::programName("/usr/bin/make"), "make");
  EXPECT_EQ(ShellCommandFilter::programName("./make"), "make");
  EXPECT_EQ(ShellCommandFilter::programName("tools/"), "tools");
  EXPECT_EQ(ShellCommandFilter::programName("//"), "/");
  EXPECT_EQ(ShellCommandFilter::programName(""), "");
}

}  // namespace
}  // namespace tobrisk
