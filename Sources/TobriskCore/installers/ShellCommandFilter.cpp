#include "installers/ShellCommandFilter.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "foundation/Text.h"

namespace tobrisk::ShellCommandFilter {
namespace {

using Words = std::vector<std::string_view>;
using WordSet = std::span<const std::string_view>;

constexpr std::string_view wrappers[] = {"sudo", "env",  "time",   "nohup",  "command",
                                         "exec", "nice", "caffeinate", "noglob", "builtin"};

constexpr std::string_view interactive[] = {
    "vim",    "vi",   "nvim",    "nano",   "emacs",  "micro",      "helix", "hx",    "less",
    "more",   "man",  "most",    "ssh",    "mosh",   "telnet",     "top",   "htop",  "btop",
    "watch",  "tail", "tmux",    "screen", "zellij", "fzf",        "lazygit", "tig", "lazydocker",
    "k9s",    "zsh",  "bash",    "fish",   "sh",     "login",      "su",    "tobrisk", "claude",
    "codex",  "grok", "cmd",     "devin",  "qwen",   "copilot",    "pi",    "kimi",  "zcode",
    "open",   "code", "cursor",  "xed",    "say"};

constexpr std::string_view alwaysServers[] = {"vite",  "nodemon", "uvicorn", "gunicorn",
                                              "air",   "webpack-dev-server", "ollama",
                                              "jupyter", "caddy", "nginx"};

constexpr std::string_view repls[] = {"python", "python3", "node",   "irb",   "ipython", "bun",
                                      "deno",   "ruby",    "lua",    "sqlite3", "psql",  "mysql",
                                      "redis-cli", "mongosh", "swift", "ghci", "R",     "julia",
                                      "php",    "scala",   "clj"};

constexpr std::string_view verbServers[] = {"next",   "nuxt", "astro", "remix", "gatsby", "hugo",
                                            "jekyll", "mkdocs", "flask", "rails", "ng"};

constexpr std::string_view serverVerbs[] = {"dev", "serve", "server", "s",      "run",
                                            "start", "watch", "develop", "preview"};

constexpr std::string_view scriptRunners[] = {"npm",  "pnpm", "yarn", "bun",
                                              "deno", "task", "make", "just"};

constexpr std::string_view serverScripts[] = {"dev",     "serve",     "start",   "watch",
                                              "preview", "storybook", "develop", "server"};

constexpr std::string_view quickGit[] = {"commit", "rebase", "log",      "diff",  "show",
                                         "blame",  "add",    "push",     "pull",  "checkout",
                                         "switch", "stash",  "merge"};

constexpr std::string_view gitFailures[] = {"push",  "pull",   "fetch",       "clone", "merge",
                                            "rebase", "commit", "checkout",   "switch", "stash",
                                            "cherry-pick", "revert", "am"};

constexpr std::string_view packageRunners[] = {"npx", "bunx", "pnpx"};

constexpr std::string_view vercelOther[] = {
    "dev",    "build",   "login",  "logout", "whoami", "env",    "logs",     "ls",
    "list",   "inspect", "pull",   "link",   "unlink", "domains", "dns",     "certs",
    "alias",  "rm",      "remove", "teams",  "switch", "projects", "secrets", "init",
    "git",    "help",    "bisect", "telemetry", "upgrade"};

constexpr std::string_view oneOffManagers[] = {"pnpm", "yarn", "npm", "bun"};
constexpr std::string_view oneOffVerbs[] = {"dlx", "exec", "x"};
constexpr std::string_view devFirstPrograms[] = {"wrangler", "vercel", "vc", "netlify"};
constexpr std::string_view gitValueOptions[] = {"-C", "-c", "--git-dir", "--work-tree",
                                                "--namespace"};
constexpr std::string_view scriptVerbs[] = {"run", "run-script", "task"};
constexpr std::string_view runVerbs[] = {"run", "run-script"};
constexpr std::string_view wranglerDeployVerbs[] = {"deploy", "publish"};

bool in(WordSet set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// The first word that is not in the set; empty when there is none.
std::string_view firstOutside(WordSet words, WordSet set) {
  for (std::string_view w : words)
    if (!in(set, w)) return w;
  return {};
}

// Programs that deploy when their first operand is one verb.
struct VerbDeploy {
  std::string_view program, verb, provider;
};
constexpr VerbDeploy verbDeploys[] = {
    {"netlify", "deploy", "Netlify"}, {"ntl", "deploy", "Netlify"},
    {"firebase", "deploy", "Firebase"}, {"fly", "deploy", "Fly.io"},
    {"flyctl", "deploy", "Fly.io"},   {"railway", "up", "Railway"}};

Words splitWords(std::string_view text) {
  Words words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool isOption(std::string_view word) { return !word.empty() && word.front() == '-'; }

// NAME=value, where NAME is letters, numbers and "_" (Unicode letters and numbers count).
bool isAssignment(std::string_view word) {
  std::size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (char32_t c : Text::decode(word.substr(0, eq))) {
    if (c != U'_' && !Text::isLetter(c) && !Text::isNumeric(c)) return false;
  }
  return true;
}

std::optional<std::string_view> gitSubcommand(std::span<const std::string_view> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (in(gitValueOptions, words[i])) {
      ++i;
      continue;
    }
    if (isOption(words[i])) continue;
    return words[i];
  }
  return std::nullopt;
}

std::vector<std::string_view> operandsOf(std::span<const std::string_view> arguments) {
  std::vector<std::string_view> operands;
  for (std::string_view a : arguments)
    if (!isOption(a)) operands.push_back(a);
  return operands;
}

}  // namespace

std::string_view programName(std::string_view word) {
  std::size_t end = word.find_last_not_of('/');
  if (end == std::string_view::npos) return word.empty() ? word : word.substr(0, 1);
  std::string_view trimmed = word.substr(0, end + 1);
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

bool isTracked(std::string_view command) {
  Words all = splitWords(command);
  std::span<const std::string_view> words(all);
  while (true) {
    if (words.empty()) return false;
    if (isAssignment(words.front())) {
      words = words.subspan(1);
    } else if (in(wrappers, programName(words.front()))) {
      words = words.subspan(1);
      while (!words.empty() && isOption(words.front())) words = words.subspan(1);
    } else {
      break;
    }
  }

  std::string_view program = programName(words.front());
  std::span<const std::string_view> arguments = words.subspan(1);
  std::vector<std::string_view> operands = operandsOf(arguments);
  auto firstOperand = [&](std::size_t n) -> std::string_view {
    return n < operands.size() ? operands[n] : std::string_view();
  };

  if (in(interactive, program)) return false;
  if (in(alwaysServers, program)) return false;
  if (in(repls, program) && operands.empty()) return false;
  if (in(verbServers, program)) {
    if (operands.empty()) return false;
    for (std::string_view o : operands)
      if (in(serverVerbs, o)) return false;
  }
  if (in(scriptRunners, program)) {
    if (in(serverScripts, firstOutside(operands, scriptVerbs))) return false;
  }
  if (program == "docker" || program == "docker-compose") {
    if (in(operands, "logs")) return false;
    if (in(operands, "up") && !in(arguments, "-d") && !in(arguments, "--detach")) return false;
  }
  if (program == "cargo" && firstOperand(0) == "watch") return false;
  if (in(devFirstPrograms, program) && firstOperand(0) == "dev") return false;
  if (program == "wrangler" && firstOperand(0) == "pages" && firstOperand(1) == "dev") return false;
  if (program == "git") {
    std::optional<std::string_view> sub = gitSubcommand(arguments);
    return !(sub && in(quickGit, *sub));
  }
  return true;
}

bool isTracked(std::string_view command, bool failed) {
  if (!failed) return isTracked(command);
  Words words = splitWords(command);
  auto git = std::find_if(words.begin(), words.end(),
                          [](std::string_view w) { return programName(w) == "git"; });
  if (git == words.end()) return isTracked(command);
  for (auto w = words.begin(); w != git; ++w) {
    if (!isAssignment(*w) && !in(wrappers, programName(*w)) && !isOption(*w))
      return isTracked(command);
  }
  std::span<const std::string_view> after(git + 1, words.end());
  std::optional<std::string_view> sub = gitSubcommand(after);
  return sub && in(gitFailures, *sub);
}

std::optional<std::string> deployProvider(std::string_view command) {
  Words all = splitWords(command);
  std::span<const std::string_view> words(all);
  auto dropOptions = [&words] {
    while (!words.empty() && isOption(words.front())) words = words.subspan(1);
  };
  while (!words.empty()) {
    std::string_view name = programName(words.front());
    if (isAssignment(words.front()) || in(wrappers, name) || in(packageRunners, name)) {
      words = words.subspan(1);
      dropOptions();
    } else if (in(oneOffManagers, name) && words.size() > 1 && in(oneOffVerbs, words[1])) {
      words = words.subspan(2);
      dropOptions();
    } else {
      break;
    }
  }
  if (words.empty()) return std::nullopt;

  std::string_view program = programName(words.front());
  std::vector<std::string_view> operands = operandsOf(words.subspan(1));
  std::string_view first = operands.empty() ? std::string_view() : operands[0];
  std::string_view second = operands.size() > 1 ? operands[1] : std::string_view();

  if (program == "wrangler") {
    if (first == "pages") {
      if (in(wranglerDeployVerbs, second)) return "Cloudflare Pages";
      return std::nullopt;
    }
    if (in(wranglerDeployVerbs, first)) return "Cloudflare Workers";
    return std::nullopt;
  }
  if (program == "vercel" || program == "vc") {
    if (!operands.empty() && in(vercelOther, first)) return std::nullopt;
    return "Vercel";
  }
  for (const VerbDeploy& d : verbDeploys) {
    if (program == d.program) {
      if (first == d.verb) return std::string(d.provider);
      return std::nullopt;
    }
  }
  if (program == "surge") return "Surge";
  if (in(oneOffManagers, program)) {
    std::string_view script = firstOutside(operands, runVerbs);
    if (script == "deploy" || script.starts_with("deploy:")) return "Deploy";
  }
  return std::nullopt;
}

}  // namespace tobrisk::ShellCommandFilter
