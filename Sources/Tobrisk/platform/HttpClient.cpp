#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "foundation/FileIO.h"
#include "platform/LoadedLibrary.h"

namespace tobrisk {

namespace {

bool hasUnsafeCharacter(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool startsWithHttps(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

struct Transfer {
  std::string body;
  const std::atomic<bool>* stop = nullptr;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Returning less than was given makes libcurl fail the transfer.
  if (transfer->body.size() + bytes > maxResponseBytes) return 0;
  transfer->body.append(data, bytes);
  return bytes;
}

// libcurl's functions, loaded at the first request (see LoadedLibrary). Built once, on the main
// thread before any worker starts, and never changed after.
struct Curl {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
  bool ok = false;

  // Nothing usable when libcurl is not installed: every request then fails as if offline.
  static const Curl& get() {
    static const Curl curl = [] {
      static const LoadedLibrary library("libcurl.so.4");
      Curl made;
      made.ok = library.bind(made.globalInit, "curl_global_init") &&
                library.bind(made.easyInit, "curl_easy_init") &&
                library.bind(made.easyCleanup, "curl_easy_cleanup") &&
                library.bind(made.easySetopt, "curl_easy_setopt") &&
                library.bind(made.easyPerform, "curl_easy_perform") &&
                library.bind(made.easyGetinfo, "curl_easy_getinfo") &&
                library.bind(made.slistAppend, "curl_slist_append") &&
                library.bind(made.slistFreeAll, "curl_slist_free_all");
      // Once per process before any thread uses libcurl.
      if (made.ok) made.ok = made.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
      return made;
    }();
    return curl;
  }
};

int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
}

struct EasyHandle {
  const Curl& curl = Curl::get();
  CURL* handle = curl.ok ? curl.easyInit() : nullptr;
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (handle != nullptr) curl.easyCleanup(handle);
    if (headers != nullptr) curl.slistFreeAll(headers);
  }
};

}  // namespace

bool isSendable(const UsageRequest& request) {
  if (request.method != "GET" || !startsWithHttps(request.url) || hasUnsafeCharacter(request.url) ||
      request.url.find(' ') != std::string::npos)
    return false;
  return std::none_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
    const std::string& name = header.first;
    return name.empty() || name.find_first_of(": \t") != std::string::npos ||
           hasUnsafeCharacter(name) || hasUnsafeCharacter(header.second);
  });
}

CurlHttpClient::CurlHttpClient(MainLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)) {}

CurlHttpClient::~CurlHttpClient() {
  stopping_->store(true);
  for (Worker& worker : workers_) worker.thread.join();
}

void CurlHttpClient::reap() {
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.finished->load()) return false;
    worker.thread.join();
    return true;
  });
}

template <typename Result>
void CurlHttpClient::run(std::function<Result(const std::atomic<bool>&)> work,
                         std::function<void(Result)> done) {
  // libcurl is loaded and set up here, on the main thread, before the first worker uses it.
  Curl::get();
  reap();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([&loop = loop_, stopping = stopping_, finished, work = std::move(work),
                      done = std::move(done)]() mutable {
    Result result = work(*stopping);
    if (!stopping->load()) {
      loop.post([done = std::move(done), result = std::move(result)] { done(result); });
    }
    finished->store(true);
  });
  workers_.push_back({std::move(thread), std::move(finished)});
}

void CurlHttpClient::send(UsageRequest request, double timeout, Done done) {
  run<std::optional<HttpResponse>>(
      [request = std::move(request), timeout,
       options = options_](const std::atomic<bool>& stop) {
        return sendBlocking(request, timeout, stop, options);
      },
      std::move(done));
}

void CurlHttpClient::download(UsageRequest request, std::filesystem::path file,
                              std::uint64_t maxBytes, double timeout, Downloaded done,
                              Progress progress) {
  // Progress goes through the loop like the answer; a shared flag keeps it from arriving after
  // the answer, which is posted after the last of it.
  auto report = [&loop = loop_, stopping = stopping_,
                 progress = std::make_shared<Progress>(std::move(progress))](std::uint64_t bytes) {
    if (!*progress || stopping->load()) return;
    loop.post([progress, bytes] { (*progress)(bytes); });
  };
  run<std::optional<HttpDownload>>(
      [request = std::move(request), file = std::move(file), maxBytes, timeout,
       options = options_, report](const std::atomic<bool>& stop) {
        return downloadBlocking(request, file, maxBytes, timeout, stop, options, report);
      },
      std::move(done));
}

namespace {

// One GET with the client's rules; `write` takes the body. False when it could not be made.
bool perform(const UsageRequest& request, double timeout, const std::atomic<bool>& stop,
             const CurlHttpClient::Options& options, curl_write_callback write,
             void* writeData, Transfer& transfer, long& status) {
  if (!isSendable(request)) return false;
  EasyHandle easy;
  if (easy.handle == nullptr) return false;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* more = easy.curl.slistAppend(easy.headers, line.c_str());
    if (more == nullptr) return false;
    easy.headers = more;
  }
  transfer.stop = &stop;
  const long milliseconds = std::max(1L, static_cast<long>(timeout * 1000));
  CURL* handle = easy.handle;
  // https alone, also for any redirect (none is followed); no cookie engine, no cache, no
  // signals (other threads run), no output of any kind.
  const bool configured =
      easy.curl.easySetopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_HTTPHEADER, easy.headers) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_TIMEOUT_MS, milliseconds) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, write) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_WRITEDATA, writeData) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, checkStop) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  // Only the given authorities, no system store beside them.
  const std::optional<std::filesystem::path>& authorities = options.authorities;
  const bool trusted =
      !authorities ||
      (easy.curl.easySetopt(handle, CURLOPT_CAINFO, authorities->c_str()) == CURLE_OK &&
       easy.curl.easySetopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK);
  // Less than a byte a second over the stall window ends the transfer.
  const bool watched =
      easy.curl.easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      easy.curl.easySetopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, options.stallSeconds)) ==
          CURLE_OK;
  if (!configured || !trusted || !watched || stop.load()) return false;
  if (easy.curl.easyPerform(handle) != CURLE_OK) return false;
  status = 0;
  return easy.curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0;
}

struct FileSink {
  int fd = -1;
  std::uint64_t written = 0;
  std::uint64_t maxBytes = 0;
  const std::function<void(std::uint64_t)>* report = nullptr;
  std::uint64_t reported = 0;
};

// Enough for a moving progress bar without a post for every piece.
constexpr std::uint64_t progressStep = 64 * 1024;

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const std::size_t bytes = size * count;
  if (sink->written + bytes > sink->maxBytes) return 0;
  if (!FileIO::writeAll(sink->fd, std::string_view(data, bytes))) return 0;
  sink->written += bytes;
  if (sink->report && *sink->report && sink->written - sink->reported >= progressStep) {
    sink->reported = sink->written;
    (*sink->report)(sink->written);
  }
  return bytes;
}

}  // namespace

std::optional<HttpResponse> CurlHttpClient::sendBlocking(
    const UsageRequest& request, double timeout, const std::atomic<bool>& stop,
    const Options& options) {
  Transfer transfer;
  long status = 0;
  if (!perform(request, timeout, stop, options, collectBody, &transfer, transfer, status))
    return std::nullopt;
  return HttpResponse{status, std::move(transfer.body)};
}

std::optional<HttpDownload> CurlHttpClient::downloadBlocking(
    const UsageRequest& request, const std::filesystem::path& file, std::uint64_t maxBytes,
    double timeout, const std::atomic<bool>& stop,
    const Options& options, const std::function<void(std::uint64_t)>& written) {
  if (!isSendable(request)) return std::nullopt;
  FileSink sink;
  sink.maxBytes = maxBytes;
  sink.report = &written;
  sink.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (sink.fd == -1) return std::nullopt;
  Transfer transfer;
  long status = 0;
  bool done = perform(request, timeout, stop, options, writeToFile, &sink, transfer, status);
  done = ::close(sink.fd) == 0 && done;
  if (!done) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return std::nullopt;
  }
  return HttpDownload{status, sink.written};
}

}  // namespace tobrisk
