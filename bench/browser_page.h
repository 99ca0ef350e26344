// The browser host on loopback as the benchmarks drive it: an App behind the host, and the
// page's side of one connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/bindings.h"
#include "big_report.h"
#include "platform/desktop/browser.h"

namespace orvane::bench {

struct Hosted {
  app::App app;
  std::vector<model::Element> elements;
  std::unique_ptr<platform::desktop::BrowserApplication> host;
  std::thread loop;
  explicit Hosted(int elementCount) {
    model::Report r = bench::BigReport(elementCount);
    for (const auto& [id, e] : r.elements) elements.push_back(e);
    app.Design().SetReport(std::move(r), "");
    platform::desktop::AppOptions o;
    o.call = [this](uint32_t id, std::string_view args) {
      return app::Bindings().Call(app, id, args);
    };
    host = platform::desktop::NewBrowserApplication(o);
    (void)host->Start();
    loop = std::thread([this] { (void)host->Run(); });
  }
  ~Hosted() {
    host->Quit();
    loop.join();
  }
};

// The page's side of the loopback: one keep-alive connection with TCP_NODELAY, each call posted
// with the headers the page's fetch sends, and the answer read in large reads into one buffer
// kept from call to call. What is timed is then the host's own cost, not a client's: a client
// that reads in small pieces into a growing string adds milliseconds of its own on a
// megabyte answer.
class PageConnection {
 public:
  explicit PageConnection(int port) : port_(port) { connect(); }
  ~PageConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  PageConnection(const PageConnection&) = delete;
  PageConnection& operator=(const PageConnection&) = delete;

  // Posts the JSON body; the answer's status, or -1 when the connection failed. The answer's
  // body is Body() until the next call. A connection the host closes after an answer is opened
  // again for the next call, as the browser does.
  int Post(std::string_view path, std::string_view token, std::string_view body) {
    if (fd_ < 0) connect();
    const int status = post(path, token, body);
    if (closing_) {
      ::close(fd_);
      fd_ = -1;
      ++reconnects_;
    }
    return status;
  }
  std::string_view Body() const { return {body_.data(), bodySize_}; }
  int Reconnects() const { return reconnects_; }

 private:
  void connect() {
    closing_ = false;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  int post(std::string_view path, std::string_view token, std::string_view body) {
    if (fd_ < 0) return -1;
    const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    request_.clear();
    request_.append("POST ").append(path).append(" HTTP/1.1\r\n");
    request_.append("Host: 127.0.0.1:").append(std::to_string(port_)).append("\r\n");
    request_.append("Connection: keep-alive\r\n");
    request_.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request_.append("Content-Type: application/json\r\n");
    request_.append("X-Orvane-Token: ").append(token).append("\r\n");
    request_.append("Accept: */*\r\n");
    request_.append("Origin: ").append(origin).append("\r\n");
    request_.append("Referer: ").append(origin).append("/\r\n");
    request_.append("Accept-Encoding: gzip, deflate, br, zstd\r\n\r\n");
    request_.append(body);
    for (size_t sent = 0; sent < request_.size();) {
      ssize_t n = ::send(fd_, request_.data() + sent, request_.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      sent += static_cast<size_t>(n);
    }
    // The head: read until its blank line; what came with it starts the body.
    size_t have = 0, headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
      if (head_.size() < have + kRead) head_.resize(have + kRead);
      ssize_t n = ::recv(fd_, head_.data() + have, kRead, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      have += static_cast<size_t>(n);
      headEnd = std::string_view(head_.data(), have).find("\r\n\r\n");
    }
    const std::string_view head(head_.data(), headEnd);
    int status = 0;
    if (head.size() < 12) return -1;
    std::from_chars(head.data() + 9, head.data() + 12, status);
    size_t length = 0;
    bool sized = false;
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
      at += 2;
      std::string_view line = head.substr(at, head.find("\r\n", at) - at);
      std::string lower(line.substr(0, line.find(':')));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "content-length") {
        std::string_view value = line.substr(line.find(':') + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::from_chars(value.data(), value.data() + value.size(), length);
        sized = true;
      } else if (lower == "connection") {
        closing_ = line.find("close") != std::string_view::npos;
      }
    }
    if (!sized) return -1;  // the host sizes every call's answer
    const size_t early = have - (headEnd + 4);
    if (early > length) return -1;
    if (body_.size() < length) body_.resize(length);
    std::copy_n(head_.data() + headEnd + 4, early, body_.data());
    for (size_t got = early; got < length;) {
      ssize_t n = ::recv(fd_, body_.data() + got, std::min(kRead, length - got), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      got += static_cast<size_t>(n);
    }
    bodySize_ = length;
    return status;
  }

  // What a browser asks of the socket at a time.
  static constexpr size_t kRead = 64 * 1024;
  int port_;
  int fd_ = -1;
  bool closing_ = false;
  int reconnects_ = 0;
  std::string request_;
  std::vector<char> head_;
  std::vector<char> body_;
  size_t bodySize_ = 0;
};

}  // namespace orvane::bench
