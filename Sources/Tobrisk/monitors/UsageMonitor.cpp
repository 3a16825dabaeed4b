#include "monitors/UsageMonitor.h"

#include <algorithm>
#include <set>

#include "activity/ClaudeUsage.h"
#include "activity/CodexUsage.h"
#include "activity/GrokUsage.h"
#include "session/TobriskPaths.h"
#include "activity/UsageRequest.h"

namespace tobrisk {

namespace {

std::string summaryOf(const UsageEvent& event) {
  if (event.kind == UsageEvent::Kind::reset) return "reset";
  return std::to_string(static_cast<int>(event.stage));
}

SessionRecord recordOf(const UsageEvent& event, double now) {
  SessionRecord record(Source::git, "usage-" + event.window.id, "", now);
  const bool exhausted =
      event.kind == UsageEvent::Kind::reached && event.stage == UsageStage::exhausted;
  record.state = exhausted ? SessionState::failed : SessionState::done;
  record.tool = "Usage";
  record.lastEvent = std::string(rawValue(event.window.agent));
  record.summary = summaryOf(event);
  return record;
}

}  // namespace

UsageMonitor::UsageMonitor(MainLoop& loop)
    : UsageMonitor(loop, std::make_unique<CurlHttpClient>(loop)) {}

UsageMonitor::UsageMonitor(MainLoop& loop, std::unique_ptr<HttpClient> http)
    : loop_(loop), http_(std::move(http)) {}

UsageMonitor::~UsageMonitor() {
  if (reader_.joinable()) reader_.join();
}

void UsageMonitor::configure(bool enabled, bool codex, bool claude, bool grok) {
  ++configurations_;
  readCodexFiles_ = codex;
  askGrok_ = grok;
  askClaude_ = claude;
  if (!grok) grokWindow_.reset();
  if (!claude) claudeOnlineWindows_.clear();
  timer_.cancel();
  enabled_ = enabled;
  if (enabled) {
    poll();
    // The timer is cancelled with the monitor, so it never runs without it.
    timer_ = loop_.every(pollInterval, pollTolerance, [this] { poll(); });
    return;
  }
  if (!records_.empty()) {
    records_.clear();
    windows_.clear();
    if (onChange) onChange();
  }
  tracker_ = UsageTracker();
  latest_.clear();
}

void UsageMonitor::poll() {
  if (reading_) return;
  reading_ = true;
  Plan plan;
  plan.now = loop_.now();
  plan.readCodex = readCodexFiles_;
  plan.askGrok = askGrok_ && plan.now - lastGrokAsk_ >= askInterval;
  plan.askClaude =
      askClaude_ && plan.now - lastClaudeAsk_ >= askInterval && plan.now >= claudeBlockedUntil_;
  if (plan.askGrok) lastGrokAsk_ = plan.now;
  if (plan.askClaude) lastClaudeAsk_ = plan.now;
  // The home folder is read here, on the main thread, and handed over.
  plan.codexSessions = CodexUsage::sessionsDirectory(TobriskPaths::home());
  plan.grokAuth = GrokUsage::authFile();
  plan.claudeCredentials = ClaudeOAuthUsage::credentialsFile();

  // The last reader has posted its result already; only its thread may still be ending.
  if (reader_.joinable()) reader_.join();
  reader_ = std::thread([&loop = loop_, life = std::weak_ptr<int>(life_), this, plan] {
    Gathered gathered = gather(plan);
    loop.post([life, this, plan, gathered = std::move(gathered)]() mutable {
      if (!life.lock()) return;
      poll_ = Poll{plan, std::move(gathered), std::nullopt, std::nullopt};
      askGrokService();
    });
  });
}

// Off the main thread: files only. Linux has no keychain, so Claude's credentials file is the
// one source of its sign-in.
UsageMonitor::Gathered UsageMonitor::gather(const Plan& plan) {
  Gathered gathered;
  if (plan.readCodex) gathered.codex = CodexUsage::current(plan.codexSessions);
  if (plan.askGrok) {
    if (std::optional<std::string> bytes = UsageCredentials::read(plan.grokAuth))
      gathered.grokToken = GrokUsage::token(*bytes, plan.now);
  }
  if (plan.askClaude) {
    if (std::optional<std::string> bytes = UsageCredentials::read(plan.claudeCredentials))
      gathered.claudeToken = ClaudeOAuthUsage::token(*bytes, plan.now);
  }
  return gathered;
}

std::function<void(std::optional<HttpResponse>)> UsageMonitor::answered(
    void (UsageMonitor::*store)(std::optional<HttpResponse>)) {
  return [life = std::weak_ptr<int>(life_), this, store](std::optional<HttpResponse> response) {
    if (life.lock()) (this->*store)(std::move(response));
  };
}

void UsageMonitor::askGrokService() {
  std::optional<std::string> token = std::move(poll_->gathered.grokToken);
  poll_->gathered.grokToken.reset();
  // No sign-in, no request.
  if (!token) return askAnthropic();
  http_->send(GrokUsage::request(*token), requestTimeout, answered(&UsageMonitor::grokAnswered));
}

void UsageMonitor::grokAnswered(std::optional<HttpResponse> response) {
  poll_->grok = grokAnswer(response);
  askAnthropic();
}

void UsageMonitor::askAnthropic() {
  std::optional<std::string> token = std::move(poll_->gathered.claudeToken);
  poll_->gathered.claudeToken.reset();
  if (!token) return finish();
  http_->send(ClaudeOAuthUsage::request(*token), requestTimeout,
              answered(&UsageMonitor::claudeAnswered));
}

void UsageMonitor::claudeAnswered(std::optional<HttpResponse> response) {
  poll_->claude = claudeAnswer(response);
  finish();
}

std::optional<UsageMonitor::Asked> UsageMonitor::grokAnswer(
    const std::optional<HttpResponse>& response) {
  if (!response || response->status != 200) return std::nullopt;
  std::optional<UsageWindow> window = GrokUsage::window(response->body);
  if (!window) return std::nullopt;
  return Asked{{*window}, std::nullopt};
}

std::optional<UsageMonitor::Asked> UsageMonitor::claudeAnswer(
    const std::optional<HttpResponse>& response) {
  if (!response) return std::nullopt;
  if (response->status == 200) {
    return Asked{ClaudeOAuthUsage::windows(response->body).value_or(std::vector<UsageWindow>()),
                 std::nullopt};
  }
  if (response->status == 429) return Asked{{}, claudeBlock};
  return std::nullopt;
}

void UsageMonitor::finish() {
  Poll done = std::move(*poll_);
  poll_.reset();
  reading_ = false;
  const double now = loop_.now();
  // A refusal is honoured whatever happened meanwhile.
  if (done.claude && done.claude->blockedFor) claudeBlockedUntil_ = now + *done.claude->blockedFor;
  // A result that lands after the monitor was switched off is dropped, and so is the answer of an
  // agent switched off meanwhile: either would bring back windows the settings just removed.
  if (!enabled_) return;
  if (!done.plan.readCodex || !readCodexFiles_) {
    codexWindows_.clear();
  } else if (done.gathered.codex) {
    codexWindows_ = std::move(*done.gathered.codex);
  }
  if (done.grok && askGrok_) grokWindow_ = done.grok->windows.front();
  if (done.claude && askClaude_ && !done.claude->windows.empty())
    claudeOnlineWindows_ = std::move(done.claude->windows);

  latest_ = codexWindows_;
  latest_.insert(latest_.end(), claudeOnlineWindows_.begin(), claudeOnlineWindows_.end());
  if (grokWindow_) latest_.push_back(*grokWindow_);
  apply(now);
}

void UsageMonitor::apply(double now) {
  const std::vector<UsageEvent> events = tracker_.update(latest_, now);
  for (const UsageEvent& event : events) {
    SessionRecord record = recordOf(event, now);
    std::erase_if(records_,
                  [&](const SessionRecord& r) { return r.sessionID == record.sessionID; });
    windows_[record.sessionID] = event.window;
    records_.push_back(std::move(record));
  }
  const std::size_t before = records_.size();
  std::erase_if(records_, [now](const SessionRecord& r) {
    return r.state != SessionState::failed && now - r.stateSince >= recordLifetime;
  });
  if (records_.size() != before) {
    std::set<std::string> kept;
    for (const SessionRecord& record : records_) kept.insert(record.sessionID);
    std::erase_if(windows_, [&](const auto& entry) { return !kept.contains(entry.first); });
  } else if (events.empty()) {
    return;
  }
  if (onChange) onChange();
}

}  // namespace tobrisk
