#include "cli/update/release_http.h"

#include <cstring>
#include <memory>
#include <string_view>

#include <curl/curl.h>

namespace tovu::update {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool over_limit = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > sink->limit - sink->body.size()) {
    sink->over_limit = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, bytes);
  return bytes;
}

bool is_loopback_ip(std::string_view ip) {
  return ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127.");
}

// Test mode only: every connection, redirects included, must stay on this machine.
int loopback_only(void*, char* primary_ip, char*, int, int) {
  return primary_ip != nullptr && is_loopback_ip(primary_ip) ? CURL_PREREQFUNC_OK
                                                             : CURL_PREREQFUNC_ABORT;
}

void ensure_global_init() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// Common options: the defaults users expect of a release download (verified TLS 1.2+, a 30 s
// connection timeout, at most five redirects, 4xx/5xx reported as errors).
CurlHandle make_handle(const std::string& url, const HttpSettings& settings, char* error_buffer) {
  ensure_global_init();
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "tovu-update/" TOVU_VERSION);
  if (settings.allow_loopback_http) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &loopback_only);
  } else {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  return handle;
}

std::string curl_error_text(CURLcode code, const char* error_buffer) {
  if (error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

}  // namespace

std::string describe_size(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

tl::expected<std::string, std::string> head_final_url(const std::string& url,
                                                      const HttpSettings& settings) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  CurlHandle handle = make_handle(url, settings, error_buffer);
  if (!handle) return tl::unexpected(std::string("could not start the HTTP client"));
  curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) return tl::unexpected(curl_error_text(code, error_buffer));
  const char* final_url = nullptr;
  curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &final_url);
  return std::string(final_url != nullptr ? final_url : url);
}

tl::expected<std::string, std::string> get_body(const std::string& url,
                                                const HttpSettings& settings) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  CurlHandle handle = make_handle(url, settings, error_buffer);
  if (!handle) return tl::unexpected(std::string("could not start the HTTP client"));
  BodySink sink;
  sink.limit = settings.max_body_bytes;
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  // Refuses early when the server announces the size; the write callback covers the rest.
  curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(settings.max_body_bytes));
  const CURLcode code = curl_easy_perform(handle.get());
  if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
    return tl::unexpected("the response is larger than the " +
                          describe_size(settings.max_body_bytes) + " download limit");
  }
  if (code != CURLE_OK) return tl::unexpected(curl_error_text(code, error_buffer));
  return std::move(sink.body);
}

}  // namespace tovu::update
