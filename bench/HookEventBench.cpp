// What the relay spends on one ordinary event besides starting and the record's file: parsing a
// typical PreToolUse event, folding it into the record (which redacts its summary), and redacting
// a command on its own. Each must stay a small fraction of the relay's 1 ms budget.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "session/EventReducer.h"
#include "session/HookEvent.h"
#include "session/Redactor.h"
#include "session/SessionRecord.h"

namespace {

const std::string preToolUse =
    R"({"session_id":"5f0c2a8e-3b1d-4c7e-9a64-2d8f1e7b9c03","transcript_path":)"
    R"("/home/dev/.claude/projects/-home-dev-shop/5f0c2a8e-3b1d-4c7e-9a64-2d8f1e7b9c03.jsonl",)"
    R"("cwd":"/home/dev/shop","permission_mode":"default","hook_event_name":"PreToolUse",)"
    R"("tool_name":"Bash","tool_input":{"command":"cd /home/dev/shop && API_TOKEN=abc123 )"
    R"(npm test -- --grep checkout --reporter dot","description":"Run the checkout tests"},)"
    R"("tool_use_id":"toolu_01HxQ7yVb3kR2mNc8PzT4sWe"})";

void parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tobrisk::HookEvent::parse(preToolUse));
}
BENCHMARK(parse);

void parseAndReduce(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<tobrisk::HookEvent> event = tobrisk::HookEvent::parse(preToolUse);
    tobrisk::SessionRecord record(tobrisk::Source::claude, event->sessionID, event->cwd, 1.0);
    benchmark::DoNotOptimize(tobrisk::EventReducer::apply(*event, record, 2.0));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(parseAndReduce);

void redactCommand(benchmark::State& state) {
  const std::string command =
      "cd /home/dev/shop && API_TOKEN=abc123 npm test -- --grep checkout --reporter dot";
  for (auto _ : state) {
    benchmark::DoNotOptimize(tobrisk::Redactor::redact(command, "/home/dev/shop", "/home/dev"));
  }
}
BENCHMARK(redactCommand);

// A heredoc of half a megabyte: linear, and well inside the relay's 2-second alarm.
void redactHeredoc(benchmark::State& state) {
  std::string heredoc = "cat > .env <<'EOF'\n";
  for (int i = 0; heredoc.size() < 500'000; ++i) {
    heredoc += "KEY_" + std::to_string(i) + "=value" + std::to_string(i * 7919) + " --flag-" +
               std::to_string(i) + " Zx9Qw3Er7Ty1Ui5Op2As" + std::to_string(i) + "\n";
  }
  heredoc += "EOF";
  for (auto _ : state) benchmark::DoNotOptimize(tobrisk::Redactor::redact(heredoc, "/w", "/home"));
}
BENCHMARK(redactHeredoc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
