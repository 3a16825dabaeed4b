#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "activity/UsageRequest.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// What came back from a web service: the status as it stands (a 3xx included, since redirects
// are never followed) and the body.
struct HttpResponse {
  long status = 0;
  std::string body;
  bool operator==(const HttpResponse&) const = default;
};

// A body that went to a file: the status and the bytes written.
struct HttpDownload {
  long status = 0;
  std::uint64_t bytes = 0;
  bool operator==(const HttpDownload&) const = default;
};

// The app's one way to ask a web service. Requests carry access tokens: an implementation never
// logs, shows or keeps a request, a header or a body beyond the call. Main thread only.
class HttpClient {
 public:
  using Done = std::function<void(std::optional<HttpResponse>)>;
  using Downloaded = std::function<void(std::optional<HttpDownload>)>;
  // The bytes written so far, now and then during a download, on the main loop.
  using Progress = std::function<void(std::uint64_t written)>;
  virtual ~HttpClient() = default;

  // Sends one request away from the main thread; `done` then runs on the main loop with the
  // answer, or with nothing when the request is not sendable (see isSendable), could not be made,
  // failed or took longer than `timeout` seconds. No cookies, no cache, no redirects. `done` may
  // run after its caller is gone, so it must hold its owner weakly.
  virtual void send(UsageRequest request, double timeout, Done done) = 0;

  // Like send(), but the body goes to `file`, which is created anew (O_EXCL, O_NOFOLLOW, mode
  // 0600; an existing path fails). `done` gets the status and the number of bytes written, or
  // nothing on any failure, a body over `maxBytes` included; the file is then removed. A file of a
  // finished download, whatever its status, is the caller's. `progress`, when given, hears of
  // the growing file the same way `done` runs, and never after it.
  virtual void download(UsageRequest request, std::filesystem::path file, std::uint64_t maxBytes,
                        double timeout, Downloaded done, Progress progress = {}) = 0;
};

// Whether a request may go out: an https address and headers whose names and values hold no line
// break or NUL, so no token read from a file can add a header or a second request. Pure.
bool isSendable(const UsageRequest& request);

// Answers larger than this count as failures; the usage answers are a few hundred bytes.
inline constexpr std::size_t maxResponseBytes = 1024 * 1024;

// The libcurl client: one worker thread per request. Destroying it stops requests in flight
// within about a second and waits for their threads; a request stopped this way never runs its
// `done`. The loop must outlive it.
struct CurlHttpOptions {
  // Servers are trusted through the system's certificate store, or, when given (tests), through
  // this PEM file alone.
  std::optional<std::filesystem::path> authorities = std::nullopt;
  // A transfer that moves no byte for this long has stalled and fails, whatever its time-out.
  long stallSeconds = 30;
};

class CurlHttpClient final : public HttpClient {
 public:
  using Options = CurlHttpOptions;

  explicit CurlHttpClient(MainLoop& loop, Options options = {});
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;
  ~CurlHttpClient() override;

  void send(UsageRequest request, double timeout, Done done) override;
  void download(UsageRequest request, std::filesystem::path file, std::uint64_t maxBytes,
                double timeout, Downloaded done, Progress progress = {}) override;

  // The request on the calling thread, stopped early when `stop` becomes true. `written` hears
  // of the file's growth on that thread.
  static std::optional<HttpResponse> sendBlocking(const UsageRequest& request, double timeout,
                                                  const std::atomic<bool>& stop,
                                                  const Options& options = {});
  static std::optional<HttpDownload> downloadBlocking(
      const UsageRequest& request, const std::filesystem::path& file, std::uint64_t maxBytes,
      double timeout, const std::atomic<bool>& stop, const Options& options = {},
      const std::function<void(std::uint64_t)>& written = {});

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Joins the workers that have already finished.
  void reap();
  // Runs `work` on a worker thread and posts its result to `done` unless stopping.
  template <typename Result>
  void run(std::function<Result(const std::atomic<bool>&)> work, std::function<void(Result)> done);

  MainLoop& loop_;
  Options options_;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<Worker> workers_;
};

}  // namespace tobrisk
