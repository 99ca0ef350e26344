/*
 * Runs one CQL connection that many threads can use at once. Open dials, adds TLS if asked, starts
 * the reader thread and logs in through Send. Send registers a Slot from its own stack under a
 * free stream number, writes the frame and waits on cv_; ReadLoop fills the slot of the stream a
 * reply carries and wakes the waiters. The pending slots and the broken state are guarded by mu_,
 * whole frames by writeMu_, the TLS object by sslMu. Transport failures and request timeouts end
 * in Break, which fails what is pending and stops the reader.
 */
#include "platform/cql/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "platform/cql/wire.h"

namespace orvane::cql {

using namespace wire;

namespace {

std::string ErrnoText(int e) { return std::strerror(e); }

// False means time ran out. True means ready or that poll itself failed, so the caller must repeat
// its own call to learn the outcome. A deadline of max() waits without limit.
bool Wait(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // Computed anew on each pass, so signals do not extend the wait. Less than a millisecond
      // truncates to 0 and counts as expired.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = int(std::min<long long>(left, 1 << 30));
    }
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeout);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // the next read or write reports it
  }
}

// OpenSSL's own socket BIO writes without MSG_NOSIGNAL: a write to a node that has gone away
// would raise SIGPIPE and end the program.
int BioWrite(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  const int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  ssize_t n = ::send(fd, data, size_t(len), MSG_NOSIGNAL);
  // This flag makes SSL_get_error answer SSL_ERROR_WANT_WRITE; without it a full socket buffer
  // would look like a fatal error.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return int(n);
}

int BioRead(BIO* b, char* out, int len) {
  BIO_clear_retry_flags(b);
  const int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  ssize_t n = ::recv(fd, out, size_t(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return int(n);
}

// OpenSSL flushes the BIO during the handshake and takes 0 as failure, so a flush must succeed
// although nothing is buffered here.
long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Built on first use and shared by all connections, so it is not freed. It has no destroy hook:
// freeing a BIO leaves the descriptor open for ~Transport to close.
BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "cql socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    return m;
  }();
  return method;
}

std::string SSLError() {
  // Takes the oldest entry of the calling thread's error queue, so it must run on the thread whose
  // call failed.
  unsigned long e = ERR_get_error();
  if (e == 0) return "handshake failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

std::string wire::ErrorText(std::string_view body) {
  Reader r{body};
  uint32_t code = r.U32();
  std::string msg = r.String();
  if (r.bad) return "malformed error frame";
  switch (code) {
    case 0x0100: return "authentication failed: " + msg;
    case 0x1100:
    case 0x1200: return "timeout: " + msg;
    case 0x2000: return "syntax error: " + msg;
    case 0x2100: return "unauthorized: " + msg;
    case 0x1000: return "unavailable: " + msg;
    case 0x1001: return "overloaded: " + msg;
    case 0x000A: return "protocol error: " + msg;
    default: return msg;
  }
}

// --- the transport: a non-blocking socket with deadlines, optionally under TLS ---

struct Connection::Transport {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  std::mutex sslMu;  // the reader and the writers take turns on the TLS state

  // Runs after the body of ~Connection has joined the reader, so the descriptor is not closed
  // under a read. SSL_free also releases the BIO attached in StartTLS.
  ~Transport() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  Status Dial(const std::string& host, int port, Clock::time_point deadline, std::string& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) return Failf("lookup {}: no such host", host);
    std::string last = "no address";
    // Tries the addresses in resolver order and keeps the first that connects; last holds the
    // latest connect failure for the message.
    for (addrinfo* a = res; a; a = a->ai_next) {
      int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (s < 0) continue;
      int r = ::connect(s, a->ai_addr, a->ai_addrlen);
      if (r != 0 && errno == EINPROGRESS) {
        if (!Wait(s, POLLOUT, deadline)) {
          ::close(s);
          last = "i/o timeout";
          continue;
        }
        // Writability only says that the attempt has ended; SO_ERROR says how. Putting it in errno
        // lets the branch below serve immediate and delayed failures alike.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        errno = err;
      }
      if (r != 0) {
        last = ErrnoText(errno);
        for (auto& ch : last) ch = char(std::tolower(uint8_t(ch)));
        ::close(s);
        continue;
      }
      // Sends small request frames at once instead of letting Nagle's algorithm hold them back.
      int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char text[INET6_ADDRSTRLEN] = {};
      if (a->ai_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
      } else if (a->ai_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
      }
      address = text;
      fd = s;
      break;
    }
    ::freeaddrinfo(res);
    if (fd < 0) return Failf("dial tcp {}:{}: {}", host, port, last);
    return Ok();
  }

  // Needs the fd from Dial. On failure ctx and ssl stay in the Transport, whose destructor frees
  // them.
  Status StartTLS(const Options& o, const std::string& host, Clock::time_point deadline) {
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return Fail("tls: " + SSLError());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // kVerifyCA checks the certificate chain only; kVerifyFull also ties the certificate to the
    // host, further down.
    const bool verify = o.tls == TLSMode::kVerifyCA || o.tls == TLSMode::kVerifyFull;
    if (verify) {
      int ok = o.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                : SSL_CTX_load_verify_locations(ctx, o.caFile.c_str(), nullptr);
      if (ok != 1) return Fail("tls: cannot read the CA file " + o.caFile);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    ssl = SSL_new(ctx);
    BIO* bio = BIO_new(SocketMethod());
    if (!ssl || !bio) {
      BIO_free(bio);
      return Fail("tls: " + SSLError());
    }
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
    // OpenSSL refuses reads and writes on a custom BIO until it is marked initialised.
    BIO_set_init(bio, 1);
    // ssl takes ownership here; the same BIO for both directions uses up a single reference.
    SSL_set_bio(ssl, bio, bio);
    in6_addr a6;
    in_addr a4;
    // Server name indication carries DNS names only, so it is left out for an IP literal. With
    // kVerifyFull a literal is matched as an IP address, not as a host name.
    const bool literal = inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
    if (!literal) SSL_set_tlsext_host_name(ssl, host.c_str());
    if (o.tls == TLSMode::kVerifyFull) {
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
      }
    }
    for (;;) {
      int r = SSL_connect(ssl);
      if (r == 1) break;
      // TLS may need to read or to write at this point, so the error code chooses the poll event
      // before SSL_connect is called again.
      int e = SSL_get_error(ssl, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (!Wait(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return Fail("tls handshake: i/o timeout");
        continue;
      }
      long v = SSL_get_verify_result(ssl);
      if (v != X509_V_OK) return Failf("tls: certificate verify failed: {}", X509_verify_cert_error_string(v));
      return Fail("tls: " + SSLError());
    }
    return Ok();
  }

  // Sends all of data or fails. After a failure part of it may have gone out, so the connection
  // cannot be used further.
  Status WriteAll(std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
      long n;
      if (ssl) {
        int e;
        {
          std::lock_guard lock(sslMu);
          n = SSL_write(ssl, data.data(), int(data.size()));
          // Read under the same lock, since the answer depends on the state the last call left in
          // ssl and the reader could change it. The lock is dropped before waiting so that the
          // reader can go on.
          e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, int(n));
        }
        if (n <= 0) {
          if (e == SSL_ERROR_WANT_WRITE) {
            if (!Wait(fd, POLLOUT, deadline)) return Fail("write: i/o timeout");
            // data is unchanged here: OpenSSL wants an interrupted SSL_write repeated with the
            // same buffer and length.
            continue;
          }
          if (e == SSL_ERROR_WANT_READ) {  // the reader thread takes in what TLS waits for
            if (Clock::now() >= deadline) return Fail("write: i/o timeout");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          return Fail("write: connection closed");
        }
      } else {
        n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) {
            if (!Wait(fd, POLLOUT, deadline)) return Fail("write: i/o timeout");
            continue;
          }
          return Fail("write: " + ErrnoText(errno));
        }
      }
      data.remove_prefix(size_t(n));
    }
    return Ok();
  }

  // Only the reader thread reads, and it waits for as long as the connection lives.
  Status ReadFull(char* out, size_t len) {
    const auto forever = Clock::time_point::max();
    size_t got = 0;
    // With len 0, as for a frame without a body, this succeeds without reading.
    while (got < len) {
      long n;
      if (ssl) {
        int e;
        {
          std::lock_guard lock(sslMu);
          n = SSL_read(ssl, out + got, int(std::min<size_t>(len - got, 1 << 20)));
          e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, int(n));
        }
        if (n <= 0) {
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // Has no time limit; Break ends the wait by shutting the socket down.
            Wait(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, forever);
            continue;
          }
          return Fail("read: connection closed by the server");
        }
      } else {
        n = ::recv(fd, out + got, len - got, 0);
        if (n == 0) return Fail("read: connection closed by the server");
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) {
            Wait(fd, POLLIN, forever);
            continue;
          }
          return Fail("read: " + ErrnoText(errno));
        }
      }
      got += size_t(n);
    }
    return Ok();
  }
};

// --- the connection ---

Result<std::shared_ptr<Connection>> Connection::Open(const Options& options, const std::string& host, int port,
                                                     EventHandler onEvent) {
  // If a later step fails, dropping c runs ~Connection, which also stops the reader if it was
  // started.
  std::shared_ptr<Connection> c(new Connection());
  c->transport_ = std::make_unique<Transport>();
  c->port_ = port;
  c->onEvent_ = std::move(onEvent);
  const auto deadline = Clock::now() + options.connectTimeout;
  ORVANE_TRY(c->transport_->Dial(host, port, deadline, c->address_));
  if (options.tls != TLSMode::kNone) ORVANE_TRY(c->transport_->StartTLS(options, host, deadline));
  // Must run before the first Send, which relies on it for the reply. It gets a raw pointer
  // because a shared_ptr held by the thread would keep the connection alive; ~Connection joins the
  // thread instead.
  c->reader_ = std::thread([raw = c.get()] { raw->ReadLoop(); });

  std::string body;
  // STARTUP carries a string map: the number of pairs, then key and value.
  PutU16(body, 1);
  PutString(body, "CQL_VERSION");
  PutString(body, "3.0.0");
  ORVANE_ASSIGN(auto reply, c->Send(kStartup, body, deadline));
  if (reply.op == kError) return Fail(ErrorText(reply.body));
  if (reply.op == kReady) return c;
  if (reply.op != kAuthenticate) return Fail("protocol error: unexpected reply to STARTUP");
  if (strings::TrimSpace(options.username).empty()) {
    return Fail("authentication required: the server asks for a user name and password");
  }
  // The SASL PLAIN form: zero byte, user name, zero byte, password. "app" and "pw" make 7 bytes.
  std::string token;
  token.push_back('\0');
  token += options.username;
  token.push_back('\0');
  token += options.password;
  std::string auth;
  PutBytes(auth, token);
  ORVANE_ASSIGN(auto done, c->Send(kAuthResponse, auth, deadline));
  if (done.op == kError) return Fail(ErrorText(done.body));
  if (done.op == kAuthSuccess) return c;
  return Fail("authentication failed: the server asked for more than a user name and password");
}

Connection::~Connection() {
  // The TLS close notice has to go out before Break shuts the socket down. The reader is still
  // running, hence the lock.
  if (transport_ && transport_->ssl && !broken()) {
    std::lock_guard lock(transport_->sslMu);
    SSL_shutdown(transport_->ssl);
  }
  Break("connection closed");
  if (reader_.joinable()) reader_.join();
}

bool Connection::broken() const {
  std::lock_guard lock(mu_);
  return broken_;
}

int Connection::inFlight() const {
  std::lock_guard lock(mu_);
  return int(pending_.size());
}

// Can run more than once and from several threads. The first reason is kept, so the read error
// that our own shutdown causes does not hide the real one.
void Connection::Break(const std::string& why) {
  {
    std::lock_guard lock(mu_);
    if (!broken_) {
      broken_ = true;
      why_ = why;
    }
    // The slots live on the stacks of waiting senders, which may return once mu_ is free, so the
    // pointers are dropped under the same lock.
    for (auto& [id, slot] : pending_) {
      slot->error = Error(why_);
      slot->done = true;
    }
    pending_.clear();
  }
  cv_.notify_all();
  // Wakes the reader but does not close: the descriptor number could be reused while other threads
  // still hold it.
  if (transport_ && transport_->fd >= 0) ::shutdown(transport_->fd, SHUT_RDWR);
}

void Connection::ReadLoop() {
  for (;;) {
    char header[9];
    Status st = transport_->ReadFull(header, 9);
    if (!st) return Break(st.error().message());
    Reader h{std::string_view(header, 9)};
    const uint8_t version = h.U8();
    const uint8_t flags = h.U8();
    // Signed on purpose: replies carry the non-negative number chosen by Send, while negative ones
    // mark messages the server starts itself.
    const auto stream = int16_t(h.U16());
    const uint8_t op = h.U8();
    const uint32_t len = h.U32();
    // The top bit marks a response and is masked off, so 0x84 counts as version 4.
    if ((version & 0x7F) != 0x04) return Break(fmt::format("protocol error: unexpected protocol version {}", version & 0x7F));
    // Tested before the allocation, so a garbled length cannot ask for up to 4 GiB.
    if (len > (256u << 20)) return Break("protocol error: frame too large");
    if (flags & 0x01) return Break("protocol error: compressed frame");
    std::string payload(len, '\0');
    st = transport_->ReadFull(payload.data(), len);
    if (!st) return Break(st.error().message());

    Reader r{payload};
    // The optional parts precede the body in this order and must be consumed even though they are
    // dropped; r.d is then the body.
    if (flags & 0x02) r.Take(16);  // tracing id
    if (flags & 0x08) {             // warnings
      uint16_t n = r.U16();
      for (uint16_t i = 0; i < n && !r.bad; ++i) r.String();
    }
    if (flags & 0x04) {  // custom payload
      uint16_t n = r.U16();
      for (uint16_t i = 0; i < n && !r.bad; ++i) {
        r.String();
        r.Bytes();
      }
    }
    if (r.bad) return Break("protocol error: malformed frame");
    if (stream < 0) {
      // Called without mu_ held. The view points into payload, which is gone after this pass.
      if (op == kEvent && onEvent_) onEvent_(r.d);
      continue;
    }
    // Cuts off what was consumed: of 100 bytes with 80 left in r.d, the first 20 go. r.d is no
    // longer valid afterwards.
    payload.erase(0, payload.size() - r.d.size());
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(stream);
      if (it == pending_.end()) continue;  // nobody waits for it any more
      // Filling, marking done and erasing share one lock, so a sender that times out finds either
      // a finished reply or its slot still pending.
      it->second->reply.op = op;
      it->second->reply.body = std::move(payload);
      it->second->done = true;
      pending_.erase(it);
    }
    cv_.notify_all();
  }
}

Result<Reply> Connection::Send(uint8_t op, std::string_view body, Clock::time_point deadline) {
  Slot slot;
  int16_t stream = 0;
  {
    std::lock_guard lock(mu_);
    // Tested under the lock Break takes, so no slot can be added after the pending ones were
    // failed.
    if (broken_) return Fail(why_);
    bool found = false;
    // Searches on from the last number used and wraps from 0x7FFF to 0, so streams stay
    // non-negative. 0x8000 tries cover the whole range.
    for (int i = 0; i < 0x8000 && !found; ++i) {
      stream = nextStream_;
      nextStream_ = int16_t((nextStream_ + 1) & 0x7FFF);
      found = !pending_.contains(stream);
    }
    if (!found) return Fail("too many requests on one connection");
    // Registered before writing, because the reply may arrive before WriteAll returns.
    pending_[stream] = &slot;
  }
  std::string frame;
  frame.reserve(9 + body.size());
  frame.push_back(0x04);
  frame.push_back(0x00);
  PutU16(frame, uint16_t(stream));
  frame.push_back(char(op));
  PutU32(frame, uint32_t(body.size()));
  frame += body;
  Status written;
  {
    // Held for the whole frame: WriteAll may need several writes, and frames of two threads must
    // not mix.
    std::lock_guard lock(writeMu_);
    written = transport_->WriteAll(frame, deadline);
  }
  // A frame written in part leaves the stream unreadable for the server: the connection goes.
  if (!written) Break(written.error().message());

  std::unique_lock lock(mu_);
  // After a failed write Break has already marked the slot done, so this returns at once.
  if (!cv_.wait_until(lock, deadline, [&] { return slot.done; })) {
    // slot is about to go out of scope, so its pointer must leave pending_ first. Break locks mu_
    // itself, hence the unlock.
    pending_.erase(stream);
    lock.unlock();
    Break("read: i/o timeout");
    return Fail("read: i/o timeout");
  }
  if (slot.error) return Fail(*slot.error);
  return std::move(slot.reply);
}

}  // namespace orvane::cql
