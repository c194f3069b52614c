#include "lib/https/https.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/https/proxy.h"
#include "lib/https/url.h"

namespace tovu::https {
namespace {

using Clock = std::chrono::steady_clock;

tl::unexpected<Error> fail(std::string text) {
  return tl::unexpected(Error{Error::Kind::failed, std::move(text)});
}

// Where Debian and its derivatives (and the libcurl they ship) keep the trusted roots; the
// other bundles cover the other common Linux families the portable binary meets.
constexpr const char* kCaBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Alpine, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",              // openSUSE
};
constexpr const char* kCaDirectory = "/etc/ssl/certs";

std::string openssl_error_text(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

bool is_loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::string timeout_text(const Settings& settings) {
  return "Connection timed out after " + std::to_string(settings.connect_timeout.count()) +
         " milliseconds";
}

std::string resolve_timeout_text(const Settings& settings) {
  return "Resolving timed out after " + std::to_string(settings.connect_timeout.count()) +
         " milliseconds";
}

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

constexpr const char* kLoopbackOnly = "only loopback addresses may be reached in test mode";

// Where a connection goes first: the origin itself, or the proxy in between.
struct Hop {
  const std::string& host;
  int port;
  bool is_proxy;
};

tl::expected<Socket, Error> connect_to(const Hop& hop, const Settings& settings,
                                       Clock::time_point deadline) {
  const auto addresses = resolve(hop.host, hop.port, deadline, settings.lookup);
  if (!addresses) {
    if (addresses.error() == ResolveFailure::timed_out) return fail(resolve_timeout_text(settings));
    return fail((hop.is_proxy ? "Could not resolve proxy: " : "Could not resolve host: ") +
                hop.host);
  }
  const std::string port = std::to_string(hop.port);
  std::string last_error = "no address";
  for (const addrinfo* a = addresses->get(); a != nullptr; a = a->ai_next) {
    // Test mode keeps the origin on this machine; a proxy is reached wherever it is.
    if (settings.allow_loopback_http && !hop.is_proxy && !is_loopback(a->ai_addr)) {
      last_error = kLoopbackOnly;
      continue;
    }
    Socket socket(
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (socket.fd() < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    if (::connect(socket.fd(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_error = std::strerror(errno);
        continue;
      }
      pollfd p{socket.fd(), POLLOUT, 0};
      const int ready = ::poll(&p, 1, remaining_ms(deadline));
      if (ready == 0) return fail(timeout_text(settings));
      int error = 0;
      socklen_t length = sizeof error;
      if (ready < 0 || getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
      if (error != 0) {
        last_error = std::strerror(error);
        continue;
      }
    }
    return socket;
  }
  return fail(
      std::string(hop.is_proxy ? "Failed to connect to the proxy " : "Failed to connect to ") +
      hop.host + " port " + port + ": " + last_error);
}

// Through a proxy the origin's name is looked up by the proxy; test mode still holds it to
// this machine. The error that forbids the request, if any.
std::optional<std::string> check_loopback_only(const Url& url, const Settings& settings,
                                               Clock::time_point deadline) {
  const auto addresses = resolve(url.host, url.port, deadline, settings.lookup);
  if (!addresses) {
    if (addresses.error() == ResolveFailure::timed_out) return resolve_timeout_text(settings);
    return kLoopbackOnly;
  }
  for (const addrinfo* a = addresses->get(); a != nullptr; a = a->ai_next) {
    if (!is_loopback(a->ai_addr)) return kLoopbackOnly;
  }
  return std::nullopt;
}

std::optional<std::string> send_all(int fd, std::string_view data, const Settings& settings,
                                    Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::string("Failed sending the request: ") + std::strerror(errno);
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) == 0) return timeout_text(settings);
  }
  return std::nullopt;
}

// The proxy's status line as a message may show it: printable and of reasonable length.
std::string printable(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, 200)) {
    out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return out;
}

// What to do about a proxy's 407 (Proxy Authentication Required). The credentials themselves
// are never shown.
std::string credentials_advice(const Proxy& proxy) {
  return proxy.credentials.empty() ? " -- give its user name and password in " + proxy.variable +
                                         " (http://user:password@host:port)"
                                   : " -- check the user name and password in " + proxy.variable;
}

// Asks the proxy for a tunnel to the origin (CONNECT host:port) on a socket that is not yet
// blocking, within the connection deadline. The answer is read byte by byte so that nothing of
// what follows it is taken from the socket.
std::optional<std::string> open_tunnel(int fd, const Proxy& proxy, const Url& url,
                                       const Settings& settings, Clock::time_point deadline) {
  const std::string target =
      (url.ipv6_literal ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
  const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                              "\r\nUser-Agent: " + settings.user_agent + "\r\n" +
                              proxy.authorization_header() + "\r\n";
  if (auto error = send_all(fd, request, settings, deadline)) return error;
  const std::string from_proxy = " from the proxy " + proxy.address();
  std::string answer;
  while (true) {
    if (answer.ends_with("\n\n") || answer.ends_with("\n\r\n")) {
      const std::string_view status_line =
          std::string_view(answer).substr(0, answer.find_first_of("\r\n"));
      // "HTTP/1.1 200 Connection established"
      const bool is_http =
          status_line.starts_with("HTTP/") && status_line.size() >= 12 && status_line[8] == ' ';
      const std::string_view status = is_http ? status_line.substr(9, 3) : std::string_view();
      if (status.starts_with('1')) {  // an interim answer; the real one follows
        answer.clear();
        continue;
      }
      if (status.starts_with('2')) return std::nullopt;
      std::string text = "the proxy " + proxy.address() + " refused the tunnel to " + target +
                         ": \"" + printable(status_line) + "\"";
      if (status == "407") text += credentials_advice(proxy);
      return text;
    }
    if (answer.size() > 64 * 1024) return "the answer" + from_proxy + " is too long";
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 1) {
      answer += c;
      continue;
    }
    if (n == 0)
      return "the proxy " + proxy.address() + " closed the connection in answer to CONNECT";
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return "Failure when receiving data" + from_proxy + ": " + std::strerror(errno);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) == 0) return timeout_text(settings);
  }
}

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::optional<std::string> load_trusted_roots(SSL_CTX* ctx) {
  // OpenSSL's own variables let a user (or a test) choose the trust store, as OpenSSL's tools
  // and curl's command line allow.
  const char* file = std::getenv(X509_get_default_cert_file_env());
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  if ((file != nullptr && *file != '\0') || (dir != nullptr && *dir != '\0')) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
      return "could not load the trusted certificates: " + openssl_error_text("unknown error");
    }
    return std::nullopt;
  }
  for (const char* bundle : kCaBundles) {
    struct stat st {};
    if (::stat(bundle, &st) != 0) continue;
    if (SSL_CTX_load_verify_locations(ctx, bundle, kCaDirectory) != 1) {
      return std::string("could not load the trusted certificates from ") + bundle + ": " +
             openssl_error_text("unknown error");
    }
    return std::nullopt;
  }
  // No bundle: certificates hashed into the directory, if any, are all there is.
  SSL_CTX_load_verify_locations(ctx, nullptr, kCaDirectory);
  ERR_clear_error();
  return std::nullopt;
}

// One connection: plain or TLS, used for a single request (Connection: close).
class Connection {
 public:
  static tl::expected<Connection, Error> open(const Url& url, const std::optional<Proxy>& proxy,
                                              const Settings& settings) {
    const Clock::time_point deadline = Clock::now() + settings.connect_timeout;
    if (proxy && settings.allow_loopback_http) {
      if (auto error = check_loopback_only(url, settings, deadline)) return fail(*error);
    }
    auto socket =
        connect_to(proxy ? Hop{proxy->host, proxy->port, true} : Hop{url.host, url.port, false},
                   settings, deadline);
    if (!socket) return tl::unexpected(socket.error());
    Connection c;
    c.socket_ = std::move(*socket);
    // Plain http goes to the proxy as a request for the whole URL; https through a tunnel.
    if (proxy && url.scheme == "https") {
      if (auto error = open_tunnel(c.socket_.fd(), *proxy, url, settings, deadline)) {
        return fail(*error);
      }
    }
    if (url.scheme == "https") {
      if (auto error = c.start_tls(url, settings, deadline)) return fail(*error);
    }
    if (!set_blocking(c.socket_.fd(), true)) return fail(std::strerror(errno));
    return c;
  }

  std::optional<std::string> write_all(std::string_view data) {
    while (!data.empty()) {
      if (ssl_) {
        std::size_t written = 0;
        if (SSL_write_ex(ssl_.get(), data.data(), data.size(), &written) != 1) {
          return "Failed sending the request: " + openssl_error_text("connection closed");
        }
        data.remove_prefix(written);
      } else {
        const ssize_t n = ::send(socket_.fd(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::string("Failed sending the request: ") + std::strerror(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    return std::nullopt;
  }

  // Bytes read into `buffer`; 0 at the end of the stream.
  tl::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size) {
    if (ssl_) {
      std::size_t n = 0;
      if (SSL_read_ex(ssl_.get(), buffer, size, &n) == 1) return n;
      const int reason = SSL_get_error(ssl_.get(), 0);
      if (reason == SSL_ERROR_ZERO_RETURN) return 0;
      return tl::unexpected("Failure when receiving data from the peer: " +
                            openssl_error_text("connection reset"));
    }
    while (true) {
      const ssize_t n = ::recv(socket_.fd(), buffer, size, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return tl::unexpected(std::string("Failure when receiving data from the peer: ") +
                            std::strerror(errno));
    }
  }

 private:
  std::optional<std::string> start_tls(const Url& url, const Settings& settings,
                                       Clock::time_point deadline) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) return "could not start TLS: " + openssl_error_text("out of memory");
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    // A server that closes without a TLS close-notify is common; lengths and digests catch
    // truncation where it matters.
    SSL_CTX_set_options(ctx_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(ctx_.get(), SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    if (auto error = load_trusted_roots(ctx_.get())) return error;

    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_) return "could not start TLS: " + openssl_error_text("out of memory");
    SSL* ssl = ssl_.get();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    in6_addr ip6{};
    in_addr ip4{};
    const bool is_ip = inet_pton(AF_INET, url.host.c_str(), &ip4) == 1 ||
                       inet_pton(AF_INET6, url.host.c_str(), &ip6) == 1;
    if (is_ip) {
      if (X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) != 1) {
        return "could not set the expected address " + url.host;
      }
    } else {
      if (SSL_set1_host(ssl, url.host.c_str()) != 1 ||
          SSL_set_tlsext_host_name(ssl, url.host.c_str()) != 1) {
        return "could not set the expected host name " + url.host;
      }
    }
    SSL_set_fd(ssl, socket_.fd());
    while (true) {
      ERR_clear_error();
      const int result = SSL_connect(ssl);
      if (result == 1) break;
      const int reason = SSL_get_error(ssl, result);
      if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        pollfd p{socket_.fd(), static_cast<short>(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT),
                 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready == 0) return timeout_text(settings);
        if (ready < 0 && errno != EINTR) return std::string(std::strerror(errno));
        continue;
      }
      const long verify = SSL_get_verify_result(ssl);
      if (verify != X509_V_OK) {
        return std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verify);
      }
      return "TLS connect error: " + openssl_error_text("the connection was closed");
    }
    return std::nullopt;
  }

  Socket socket_;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
};

// Reads a response from a connection, through a buffer.
class ResponseReader {
 public:
  explicit ResponseReader(Connection& connection) : connection_(connection) {}

  // One line without its CR LF; an error at the end of the stream.
  tl::expected<std::string, std::string> line() {
    std::string out;
    while (true) {
      const std::size_t lf = buffered().find('\n');
      if (lf != std::string_view::npos) {
        out.append(buffered().substr(0, lf));
        pos_ += lf + 1;
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return out;
      }
      out.append(buffered());
      pos_ = end_;
      if (out.size() > kMaxLine) return tl::unexpected(std::string("response header too long"));
      auto got = fill();
      if (!got) return tl::unexpected(got.error());
      if (*got == 0) return tl::unexpected(std::string("the server closed the connection early"));
    }
  }

  // Appends exactly `n` bytes (fewer only when `to_end` and the stream ends first).
  std::optional<std::string> append(std::string& out, std::uint64_t n, bool to_end) {
    while (n > 0) {
      if (pos_ == end_) {
        auto got = fill();
        if (!got) return got.error();
        if (*got == 0) {
          if (to_end) return std::nullopt;
          return std::string("transfer closed with outstanding read data remaining");
        }
      }
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
      out.append(buffer_ + pos_, take);
      pos_ += take;
      n -= take;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  std::string_view buffered() const { return std::string_view(buffer_ + pos_, end_ - pos_); }
  tl::expected<std::size_t, std::string> fill() {
    pos_ = end_ = 0;
    auto got = connection_.read_some(buffer_, sizeof buffer_);
    if (got) end_ = *got;
    return got;
  }

  Connection& connection_;
  char buffer_[16 * 1024];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_decimal(std::string_view s, int base = 10) {
  s = trim(s);
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

struct Head {
  std::string status_line;
  int status = 0;
  std::optional<std::string> location;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
};

tl::expected<Head, std::string> read_head(ResponseReader& reader) {
  while (true) {
    auto status_line = reader.line();
    if (!status_line) return tl::unexpected(status_line.error());
    // "HTTP/1.1 200 OK"
    if (!status_line->starts_with("HTTP/") || status_line->size() < 12 ||
        (*status_line)[8] != ' ') {
      return tl::unexpected(std::string("the server's answer is not HTTP"));
    }
    const auto status = parse_decimal(std::string_view(*status_line).substr(9, 3));
    if (!status) return tl::unexpected(std::string("the server's answer is not HTTP"));
    Head head;
    head.status_line = std::move(*status_line);
    head.status = static_cast<int>(*status);
    std::size_t header_bytes = 0;
    while (true) {
      auto header = reader.line();
      if (!header) return tl::unexpected(header.error());
      if (header->empty()) break;
      header_bytes += header->size();
      if (header_bytes > 256 * 1024)
        return tl::unexpected(std::string("response headers too long"));
      const std::size_t colon = header->find(':');
      if (colon == std::string::npos) continue;
      const std::string_view name = trim(std::string_view(*header).substr(0, colon));
      const std::string_view value = trim(std::string_view(*header).substr(colon + 1));
      if (iequals(name, "location")) {
        head.location = std::string(value);
      } else if (iequals(name, "content-length")) {
        head.content_length = parse_decimal(value);
        if (!head.content_length) return tl::unexpected(std::string("invalid Content-Length"));
      } else if (iequals(name, "transfer-encoding")) {
        head.chunked = value.size() >= 7 && iequals(value.substr(value.size() - 7), "chunked");
      }
    }
    if (head.status >= 100 && head.status < 200) continue;  // interim answers
    return head;
  }
}

std::optional<Error> read_body(ResponseReader& reader, const Head& head, const Settings& settings,
                               std::string& body) {
  const auto too_large = [] {
    return Error{Error::Kind::body_too_large, "the response is too large"};
  };
  if (head.chunked) {
    while (true) {
      auto size_line = reader.line();
      if (!size_line) return Error{Error::Kind::failed, size_line.error()};
      const std::string_view size_text =
          std::string_view(*size_line).substr(0, size_line->find(';'));
      const auto size = parse_decimal(size_text, 16);
      if (!size) return Error{Error::Kind::failed, "invalid chunk size in the response"};
      if (*size == 0) break;
      if (*size > settings.max_body_bytes - body.size()) return too_large();
      if (auto error = reader.append(body, *size, false)) return Error{Error::Kind::failed, *error};
      auto end = reader.line();
      if (!end || !end->empty())
        return Error{Error::Kind::failed, "malformed chunk in the response"};
    }
    return std::nullopt;  // trailers are not needed: the connection closes
  }
  if (head.content_length) {
    if (*head.content_length > settings.max_body_bytes) return too_large();
    body.reserve(static_cast<std::size_t>(*head.content_length));
    if (auto error = reader.append(body, *head.content_length, false)) {
      return Error{Error::Kind::failed, *error};
    }
    return std::nullopt;
  }
  // No length: the body runs to the end of the connection.
  while (true) {
    const std::size_t before = body.size();
    const std::uint64_t room = settings.max_body_bytes - body.size();
    // One byte more than the room left tells a body that is too long from one that just fits.
    const std::uint64_t want = room >= 64 * 1024 ? 64 * 1024 : room + 1;
    if (auto error = reader.append(body, want, true)) return Error{Error::Kind::failed, *error};
    if (body.size() > settings.max_body_bytes) return too_large();
    if (body.size() - before < want) return std::nullopt;  // the stream ended
  }
}

// SIGPIPE would end the process when a server goes away mid-request.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

}  // namespace

tl::expected<Response, Error> fetch(Method method, const std::string& url_text,
                                    const Settings& settings) {
  const IgnoreSigpipe ignore_sigpipe;
  std::optional<Url> url = parse_url(url_text);
  if (!url) return fail("URL rejected: " + url_text);
  const ProxyVariables proxy_variables = ProxyVariables::from_environment();
  for (int redirects = 0;; ++redirects) {
    if (url->scheme != "https" && !settings.allow_loopback_http) {
      return fail("Protocol \"" + url->scheme + "\" not supported: only https is allowed");
    }
    // Each hop of a redirect chooses again: no_proxy may name the new host.
    auto proxy = choose_proxy(*url, proxy_variables);
    if (!proxy) return fail(proxy.error());
    auto connection = Connection::open(*url, *proxy, settings);
    if (!connection) return tl::unexpected(connection.error());
    const bool through_proxy = *proxy && url->scheme == "http";
    const std::string request =
        std::string(method == Method::head ? "HEAD" : "GET") + " " +
        (through_proxy ? url->text() : url->target) + " HTTP/1.1\r\nHost: " + url->authority() +
        "\r\nUser-Agent: " + settings.user_agent + "\r\nAccept: */*\r\nConnection: close\r\n" +
        (through_proxy ? (*proxy)->authorization_header() : "") + "\r\n";
    if (auto error = connection->write_all(request)) return fail(*error);
    ResponseReader reader(*connection);
    auto head = read_head(reader);
    if (!head) return fail(head.error());
    if (through_proxy && head->status == 407) {
      return fail("the proxy " + (*proxy)->address() + " refused the request for " + url->text() +
                  ": \"" + printable(head->status_line) + "\"" + credentials_advice(**proxy));
    }
    if (head->status >= 400) {
      return fail("The requested URL returned error: " + std::to_string(head->status));
    }
    const bool redirect = head->status == 301 || head->status == 302 || head->status == 303 ||
                          head->status == 307 || head->status == 308;
    if (redirect && head->location) {
      if (redirects == settings.max_redirects) {
        return fail("Maximum (" + std::to_string(settings.max_redirects) + ") redirects followed");
      }
      url = resolve_location(*url, *head->location);
      if (!url) return fail("Location rejected: " + *head->location);
      continue;
    }
    Response response;
    response.final_url = url->text();
    const bool no_body = method == Method::head || head->status == 204 || head->status == 304;
    if (!no_body) {
      if (auto error = read_body(reader, *head, settings, response.body)) {
        return tl::unexpected(*error);
      }
    }
    return response;
  }
}

}  // namespace tovu::https
