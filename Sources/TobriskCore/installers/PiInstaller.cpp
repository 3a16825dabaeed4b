#include "installers/PiInstaller.h"

#include <cstdio>

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "foundation/Text.h"

namespace tobrisk::HookInstaller {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view head =
    "// tobrisk-managed — written by Tobrisk; Remove in Tobrisk's settings deletes this file.\n"
    "// Reports pi's lifecycle to the Tobrisk notch: it only reports state and never blocks a tool "
    "call.\n"
    "import { spawn } from \"node:child_process\";\n"
    "import { basename } from \"node:path\";\n"
    "\n"
    "const HOOK = ";

constexpr std::string_view body = R"JS(;

// A relay ends within two seconds of its own; no wait for one lasts longer.
const RELAY_BOUND_MS = 2000;

// Per session, the end of its last relay. The relays of one session run one after another in the
// order of the events, so a later event (SessionEnd) never lands before an earlier one (Stop).
const queues = new Map();

function sessionId(ctx) {
  try {
    const file = ctx?.sessionManager?.getSessionFile?.();
    if (file) return basename(String(file)).replace(/\.jsonl$/, "");
  } catch {}
  return "pid-" + process.pid;
}

// Starts one relay, detached from pi, and resolves (never rejects) once it has exited, could
// not start, or its bound has passed.
function relay(payload) {
  return new Promise((resolve) => {
    let child;
    let timer;
    const finish = () => {
      clearTimeout(timer);
      try {
        child?.unref();
      } catch {}
      resolve();
    };
    try {
      child = spawn(HOOK, ["--source", "pi", "--ppid", String(process.pid)], {
        stdio: ["pipe", "ignore", "ignore"],
        detached: true,
        env: { ...process.env, TOBRISK_MANAGED: "1" },
      });
      timer = setTimeout(finish, RELAY_BOUND_MS);
      child.once("error", finish);
      child.once("exit", finish);
      child.stdin?.on("error", () => {});
      child.stdin?.end(payload);
    } catch {
      finish();
    }
  });
}

// Queues the event's relay behind the session's earlier ones and returns at once with a promise
// (never rejected) of the moment this relay has started.
function report(name, ctx, extra) {
  try {
    const id = sessionId(ctx);
    const payload = JSON.stringify({
      hook_event_name: name,
      session_id: id,
      cwd: ctx?.cwd ? String(ctx.cwd) : process.cwd(),
      ...extra,
    });
    const previous = queues.get(id);
    let started;
    let ended;
    if (previous) {
      let markStarted;
      started = new Promise((resolve) => (markStarted = resolve));
      ended = previous.then(() => {
        const end = relay(payload);
        markStarted();
        return end;
      });
    } else {
      // Nothing runs for the session: start now, before pi moves on.
      ended = relay(payload);
      started = Promise.resolve();
    }
    queues.set(id, ended);
    ended.then(() => {
      if (queues.get(id) === ended) queues.delete(id);
    });
    return started;
  } catch {
    return Promise.resolve();
  }
}

export default function (pi) {
  pi.on("session_start", async (_event, ctx) => {
    report("SessionStart", ctx, {});
  });
  pi.on("agent_start", async (_event, ctx) => {
    report("UserPromptSubmit", ctx, {});
  });
  pi.on("before_agent_start", async (event, ctx) => {
    if (event?.prompt) report("UserPromptSubmit", ctx, { prompt: String(event.prompt) });
  });
  pi.on("tool_call", async (event, ctx) => {
    report("PreToolUse", ctx, { tool_name: event?.toolName, tool_input: event?.input ?? {} });
  });
  pi.on("tool_result", async (event, ctx) => {
    report("PostToolUse", ctx, { tool_name: event?.toolName });
  });
  pi.on("agent_end", async (_event, ctx) => {
    report("Stop", ctx, {});
  });
  // pi exits after this: wait until the last relay has been handed its event (it runs on alone),
  // so that a relay still queued behind an earlier one is not lost with the process.
  pi.on("session_shutdown", async (_event, ctx) => {
    await report("SessionEnd", ctx, {});
  });
}
)JS";

}  // namespace

std::string javaScriptQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    unsigned char byte = static_cast<unsigned char>(c);
    // U+2028 and U+2029 end a line inside a literal in older engines.
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      quoted += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\v':
        quoted += "\\v";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string piExtensionText(const fs::path& hookPath) {
  return std::string(head) + javaScriptQuoted(hookPath.string()) + std::string(body);
}

Status piStatus(const HookTarget& target, const fs::path& hookPath) {
  std::variant<std::string, Status> file = readForStatus(target.fileURL);
  if (const Status* decided = std::get_if<Status>(&file)) return *decided;
  const std::string* text = &std::get<std::string>(file);
  if (text->find(piManagedMarker) == std::string::npos) {
    return Status::unreadable(target.fileURL.filename().string() + " exists and is not Tobrisk's");
  }
  if (*text != piExtensionText(hookPath)) return Status::stale();
  return isExecutableFile(hookPath) ? Status::installed() : Status::stale();
}

void piInstall(const HookTarget& target, const fs::path& hookPath) {
  std::optional<std::string> text = AtomicFile::read(target.fileURL);
  if (text && (!Text::isValidUTF8(*text) || text->find(piManagedMarker) == std::string::npos)) {
    throw Error(target.fileURL.string() + " already exists and was not written by Tobrisk.");
  }
  writeText(piExtensionText(hookPath), target.fileURL);
}

void piUninstall(const HookTarget& target) {
  std::optional<std::string> text = AtomicFile::read(target.fileURL);
  if (!text || !Text::isValidUTF8(*text) || text->find(piManagedMarker) == std::string::npos)
    return;
  deleteFile(target.fileURL);
}

}  // namespace tobrisk::HookInstaller
