#pragma once

// Everything the island model reads, made real over temporary folders: records arrive through the
// session monitor's folder, requests through the approval server, alerts through the alert server.

#include <filesystem>
#include <memory>

#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "island/IslandModel.h"

namespace tobrisk::test {

struct IslandSources {
  IslandSources()
      : home_("HOME", (dir_.path() / "home").string()),
        support_("TOBRISK_HOME", (dir_.path() / "support").string()),
        prefs_(dir_.path() / "settings.json"),
        monitor_(loop_, awake()),
        services_(loop_),
        git_(loop_),
        pulls_(loop_),
        deploys_(loop_),
        xcode_(loop_),
        approvals_(loop_, prefs_),
        updates_(prefs_, loop_, workspace_),
        changes_(loop_),
        usage_(loop_),
        clipboard_(loop_),
        alerts_(loop_, workspace_) {
    std::filesystem::create_directories(TobriskPaths::sessionsDirectory());
  }

  // A machine that never sleeps.
  static SessionMonitor::Environment awake() {
    SessionMonitor::Environment env;
    env.suspendedSeconds = [] { return 0.0; };
    env.watchSleep = [](std::function<void()>) { return std::shared_ptr<void>(); };
    return env;
  }

  std::unique_ptr<IslandModel> makeModel(IslandMetrics metrics) {
    return std::make_unique<IslandModel>(loop_, monitor_, services_, git_, pulls_, deploys_,
                                         xcode_, approvals_, updates_, prefs_, metrics, changes_,
                                         usage_, clipboard_, alerts_);
  }

  ScopedTempDir dir_;
  ScopedEnv home_, support_;
  ManualMainLoop loop_;
  FakeWorkspace workspace_;
  Preferences prefs_;
  SessionMonitor monitor_;
  ServiceMonitor services_;
  GitMonitor git_;
  PullRequestMonitor pulls_;
  DeploymentMonitor deploys_;
  XcodeMonitor xcode_;
  ApprovalCenter approvals_;
  UpdateModel updates_;
  ChangeMonitor changes_;
  UsageMonitor usage_;
  ClipboardMonitor clipboard_;
  AlertCenter alerts_;
};

}  // namespace tobrisk::test
