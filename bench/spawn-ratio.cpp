// Times programs against a baseline program, run by run in turn, so that the drift of a shared
// machine moves both sides of a ratio alike.
//   spawn-ratio RUNS LABEL -- NAME[:GOAL] [<FILE] [VAR=VALUE...] PROGRAM [ARGS...] // NAME ...
// The first group is the baseline. Each program gets FILE (or /dev/null) as standard input and
// /dev/null as standard output, the listed variables added to this environment. Prints, for each
// other group, its median and the baseline's, their ratio and the quartiles of the run-by-run
// ratios; exits 1 when a ratio is above its group's GOAL, 2 when a program cannot run or fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program {
  std::string name;
  double goal = 0;  // none
  std::string input = "/dev/null";
  std::vector<char*> environment;
  std::vector<char*> arguments;
  std::vector<double> times;  // microseconds
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// One run's wall time from spawn to exit, or a negative value when it could not run or failed.
double runOnce(Program& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, program.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double start = now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.arguments[0], &actions, nullptr,
                                program.arguments.data(), program.environment.data());
  int status = 0;
  if (error == 0) waitpid(pid, &status, 0);
  const double elapsed = now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return elapsed;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr,
                 "usage: spawn-ratio RUNS LABEL -- NAME[:GOAL] [<FILE] [VAR=VALUE...] "
                 "PROGRAM...\n");
    return 2;
  }
  const int runs = std::max(10, std::atoi(argv[1]));
  const std::string label = argv[2];
  std::vector<Program> programs;
  for (int i = 4; i < argc; ++i) {
    programs.emplace_back();
    Program& program = programs.back();
    program.name = argv[i++];
    if (const std::size_t colon = program.name.find(':'); colon != std::string::npos) {
      program.goal = std::atof(program.name.c_str() + colon + 1);
      program.name.resize(colon);
    }
    if (i < argc && argv[i][0] == '<') program.input = argv[i++] + 1;
    for (; i < argc && std::strchr(argv[i], '=') != nullptr && argv[i][0] != '/'; ++i)
      program.environment.push_back(argv[i]);
    for (char** variable = environ; *variable != nullptr; ++variable)
      program.environment.push_back(*variable);
    program.environment.push_back(nullptr);
    for (; i < argc && std::strcmp(argv[i], "//") != 0; ++i) program.arguments.push_back(argv[i]);
    if (program.arguments.empty()) {
      std::fprintf(stderr, "%s: %s has no program\n", label.c_str(), program.name.c_str());
      return 2;
    }
    program.arguments.push_back(nullptr);
  }
  if (programs.size() < 2) {
    std::fprintf(stderr, "%s: a baseline and at least one program are needed\n", label.c_str());
    return 2;
  }
  constexpr int warmup = 20;
  for (int run = 0; run < warmup + runs; ++run) {
    for (Program& program : programs) {
      const double elapsed = runOnce(program);
      if (elapsed < 0) {
        std::fprintf(stderr, "%s: %s failed\n", label.c_str(), program.name.c_str());
        return 2;
      }
      if (run >= warmup) program.times.push_back(elapsed);
    }
  }
  const Program& baseline = programs.front();
  const double base = quantile(baseline.times, 0.5);
  int status = 0;
  for (std::size_t p = 1; p < programs.size(); ++p) {
    const Program& program = programs[p];
    // The ratio of each run to the baseline's run beside it, for the spread.
    std::vector<double> ratios;
    for (std::size_t r = 0; r < program.times.size(); ++r)
      ratios.push_back(program.times[r] / baseline.times[r]);
    const double ratio = quantile(program.times, 0.5) / base;
    char goal[48] = "";
    if (program.goal > 0) std::snprintf(goal, sizeof goal, " (goal at most %.2f)", program.goal);
    std::printf(
        "%s: %s median %.3f ms, %s %.3f ms: ratio %.2f%s; run by run, quartiles %.2f "
        "and %.2f\n",
        label.c_str(), program.name.c_str(), quantile(program.times, 0.5) / 1000,
        baseline.name.c_str(), base / 1000, ratio, goal, quantile(ratios, 0.25),
        quantile(ratios, 0.75));
    if (program.goal > 0 && ratio > program.goal) {
      std::printf("%s: %s: goal missed\n", label.c_str(), program.name.c_str());
      status = 1;
    }
  }
  return status;
}
