// The clipboard classifier on a megabyte of copied text (its byte limit), as the app runs it on
// every clipboard change: ordinary prose, a log, JSON, and texts made to make backtracking patterns
// try every start position. Each must finish in milliseconds, never freeze the app.
#include <benchmark/benchmark.h>

#include <string>

#include "activity/ClipboardClassifier.h"

namespace {

constexpr std::size_t megabyte = 1'000'000;

std::string repeatTo(const std::string& unit, std::size_t bytes) {
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

void classify(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(tobrisk::ClipboardClassifier::classify(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void prose(benchmark::State& state) {
  classify(state,
           repeatTo("The quick brown fox jumps over the lazy dog; it was 42 degrees. ", megabyte));
}
BENCHMARK(prose)->Unit(benchmark::kMillisecond);

void buildLog(benchmark::State& state) {
  classify(state, repeatTo("[12:00:01] Compiling src/module_17.cpp (Error count: 0)\n"
                           "    at build (/home/dev/app/build.js:10:5)\n",
                           megabyte));
}
BENCHMARK(buildLog)->Unit(benchmark::kMillisecond);

void json(benchmark::State& state) {
  std::string text =
      "[" + repeatTo(R"({"id": 12, "name": "widget", "price": 1.50}, )", megabyte - 100);
  text += R"({"id": 13}])";
  classify(state, text);
}
BENCHMARK(json)->Unit(benchmark::kMillisecond);

void oneLongWord(benchmark::State& state) { classify(state, std::string(megabyte, 'a')); }
BENCHMARK(oneLongWord)->Unit(benchmark::kMillisecond);

void wordStartsEverywhere(benchmark::State& state) {
  classify(state, repeatTo("a-", megabyte - 10) + "password");
}
BENCHMARK(wordStartsEverywhere)->Unit(benchmark::kMillisecond);

void longExceptionLine(benchmark::State& state) {
  classify(state,
           "Error " + std::string(megabyte - 100, 'x') + "\n    at a (x.js:1)\n    at b (x.js:2)");
}
BENCHMARK(longExceptionLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
