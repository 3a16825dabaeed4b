#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "monitors/ServiceProbes.h"

namespace tobrisk {

// A machine for the probes: lsof answers from a table, ports and files from sets, and every
// question recorded. Safe to call from several threads.
class FakeServiceProbeSystem final : public ServiceProbeSystem {
 public:
  struct LsofCall {
    std::vector<std::string> arguments;
    double timeout = 0;
    bool operator==(const LsofCall&) const = default;
  };

  // lsof's output for exact argument lists; other lists print nothing (lsof's "no match").
  std::map<std::vector<std::string>, std::string> lsofOutputs;
  bool lsofMissing = false;
  std::set<std::int64_t> webPorts;   // ports that answer HTTP
  std::set<std::int64_t> openPorts;  // ports that take a connection
  std::set<std::string> files;       // paths that exist

  std::optional<Shell::Result> lsof(const std::vector<std::string>& arguments,
                                    double timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lsofCalls_.push_back({arguments, timeout});
    if (lsofMissing) return std::nullopt;
    const auto found = lsofOutputs.find(arguments);
    if (found == lsofOutputs.end()) return Shell::Result{1, ""};
    return Shell::Result{0, found->second};
  }
  bool answersHTTP(std::int64_t port, double timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    httpAsked_.push_back(port);
    httpTimeout_ = timeout;
    return webPorts.contains(port);
  }
  bool acceptsConnection(std::int64_t port, double attemptTimeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    connectAsked_.push_back(port);
    connectTimeout_ = attemptTimeout;
    return openPorts.contains(port);
  }
  bool exists(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return files.contains(path);
  }

  std::vector<LsofCall> lsofCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lsofCalls_;
  }
  std::vector<std::int64_t> httpAsked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return httpAsked_;
  }
  std::vector<std::int64_t> connectAsked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectAsked_;
  }
  double httpTimeout() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return httpTimeout_;
  }
  double connectTimeout() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectTimeout_;
  }
  void forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    lsofCalls_.clear();
    httpAsked_.clear();
    connectAsked_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LsofCall> lsofCalls_;
  std::vector<std::int64_t> httpAsked_;
  std::vector<std::int64_t> connectAsked_;
  double httpTimeout_ = 0;
  double connectTimeout_ = 0;
};

}  // namespace tobrisk
