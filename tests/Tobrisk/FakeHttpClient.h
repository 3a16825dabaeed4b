#pragma once

// A web client for tests: answers by address from a table, on the main loop like the real one, or
// holds the requests until released. Remembers what was sent.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace tobrisk::test {

class FakeHttpClient final : public HttpClient {
 public:
  explicit FakeHttpClient(MainLoop& loop) : loop_(loop) {}

  struct Sent {
    UsageRequest request;
    double timeout = 0;
  };

  // The answer for each address; an address without one fails (no answer at all).
  std::map<std::string, HttpResponse, std::less<>> answers;
  // While set, requests wait for release().
  bool hold = false;
  std::vector<Sent> sent;

  void send(UsageRequest request, double timeout, Done done) override {
    sent.push_back({request, timeout});
    if (hold) {
      held_.push_back({std::move(request.url), std::move(done)});
    } else {
      answer(request.url, std::move(done));
    }
  }

  // Downloads write the table's body to the file the way the real client does, at answer time.
  void download(UsageRequest request, std::filesystem::path file, std::uint64_t maxBytes,
                double timeout, Downloaded done, Progress progress = {}) override {
    sent.push_back({request, timeout});
    Done write = [file, maxBytes, done = std::move(done),
                  progress = std::move(progress)](std::optional<HttpResponse> response) {
      if (!response) return done(std::nullopt);
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd == -1) return done(std::nullopt);
      bool written = response->body.size() <= maxBytes &&
                     ::write(fd, response->body.data(), response->body.size()) ==
                         static_cast<ssize_t>(response->body.size());
      ::close(fd);
      if (!written) {
        std::filesystem::remove(file);
        return done(std::nullopt);
      }
      if (progress && !response->body.empty()) progress(response->body.size() / 2);
      done(HttpDownload{response->status, response->body.size()});
    };
    if (hold) {
      held_.push_back({std::move(request.url), std::move(write)});
    } else {
      answer(request.url, std::move(write));
    }
  }

  // Answers the held requests from the table as it is now.
  void release() {
    std::vector<Held> held = std::move(held_);
    held_.clear();
    for (Held& h : held) answer(h.url, std::move(h.done));
  }

  int count(std::string_view url) const {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(),
                                          [&](const Sent& s) { return s.request.url == url; }));
  }

 private:
  struct Held {
    std::string url;
    Done done;
  };

  void answer(const std::string& url, Done done) {
    std::optional<HttpResponse> response;
    if (auto found = answers.find(url); found != answers.end()) response = found->second;
    loop_.post([done = std::move(done), response] { done(response); });
  }

  MainLoop& loop_;
  std::vector<Held> held_;
};

}  // namespace tobrisk::test
