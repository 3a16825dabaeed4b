// tobrisk-managed — written by Tobrisk; Remove in Tobrisk's settings deletes this file.
// Reports pi's lifecycle to the Tobrisk notch: it only reports state and never blocks a tool call.
import { spawn } from "node:child_process";
import { basename } from "node:path";

const HOOK = @HOOK@;

function sessionId(ctx) {
  try {
    const file = ctx?.sessionManager?.getSessionFile?.();
    if (file) return basename(String(file)).replace(/\.jsonl$/, "");
  } catch {}
  return "pid-" + process.pid;
}

function report(name, ctx, extra) {
  try {
    const payload = JSON.stringify({
      hook_event_name: name,
      session_id: sessionId(ctx),
      cwd: ctx?.cwd ? String(ctx.cwd) : process.cwd(),
      ...extra,
    });
    const child = spawn(HOOK, ["--source", "pi", "--ppid", String(process.pid)], {
      stdio: ["pipe", "ignore", "ignore"],
      detached: true,
      env: { ...process.env, TOBRISK_MANAGED: "1" },
    });
    child.on("error", () => {});
    child.stdin.on("error", () => {});
    child.stdin.end(payload);
    child.unref();
  } catch {}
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
  pi.on("session_shutdown", async (_event, ctx) => {
    report("SessionEnd", ctx, {});
  });
}
