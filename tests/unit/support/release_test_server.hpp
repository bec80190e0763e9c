#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the updater's
// tests. Each connection carries one request; the reply for a path comes from
// the route table, and every request's head is recorded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace mirelo::update::testing {

struct Reply {
  int status = 200;
  std::string body;
  // The announced length; none with announce_length false sends no
  // Content-Length and ends the body by closing the connection.
  std::optional<std::uint64_t> content_length;
  bool announce_length = true;  // announce body.size() unless content_length is set
  std::string extra_headers;    // "Name: value\r\n" lines

  Reply(int status_ = 200, std::string body_ = {}, std::optional<std::uint64_t> content_length_ = std::nullopt,
        bool announce_length_ = true, std::string extra_headers_ = {})
      : status(status_),
        body(std::move(body_)),
        content_length(content_length_),
        announce_length(announce_length_),
        extra_headers(std::move(extra_headers_)) {}
};

class ReleaseServer {
 public:
  ReleaseServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // A server that does not listen ends the test (a test would go on
    // against port 0 and fail for another reason).
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
      throw std::runtime_error("the release test server could not listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ReleaseServer() {
    char c = 'x';
    (void)::write(stop_pipe_[1], &c, 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

  void route(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::make_shared<const Reply>(std::move(reply));
  }
  // The raw heads of the requests received so far.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        answer(fd);
        ::close(fd);
      }
    }
  }

  void answer(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t sp1 = head.find(' ');
    const std::string path = head.substr(sp1 + 1, head.find(' ', sp1 + 1) - sp1 - 1);
    std::shared_ptr<const Reply> found;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
      auto it = routes_.find(path);
      if (it != routes_.end()) found = it->second;
    }
    static const Reply kNotFound{404, "not found"};
    const Reply& reply = found ? *found : kNotFound;
    std::string out = fmt::format("HTTP/1.1 {} Whatever\r\nConnection: close\r\n{}", reply.status, reply.extra_headers);
    if (reply.content_length) {
      out += fmt::format("Content-Length: {}\r\n", *reply.content_length);
    } else if (reply.announce_length) {
      out += fmt::format("Content-Length: {}\r\n", reply.body.size());
    }
    out += "\r\n";
    if (!send_all(fd, out) || !send_all(fd, reply.body)) return;
    ::shutdown(fd, SHUT_WR);
    // Let the client finish reading before the socket goes away.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  }

  static bool send_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Reply>> routes_;
  std::vector<std::string> requests_;
};

}  // namespace mirelo::update::testing
