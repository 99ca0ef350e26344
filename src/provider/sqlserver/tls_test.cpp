// The certificate settings reach the wire: a loopback listener answers the pre-login asking for
// encryption and offers a self-signed certificate, which the client refuses unless the
// connection trusts the server certificate.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "provider/sqlserver/sqlserver.h"

namespace orvane::provider::sqlserver {
namespace {

// A stream read may bring fewer bytes than asked for, so p and n move on by what came until n is
// zero. Each wait ends after 10 seconds, so a silent client gives false instead of holding the
// thread.
bool ReadFull(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 10000) <= 0) return false;
    ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// One TDS packet: its type and payload.
bool ReadPacket(int fd, int& type, std::string& payload) {
  unsigned char h[8];
  if (!ReadFull(fd, h, 8)) return false;
  type = h[0];
  // Bytes 2 and 3 hold the whole packet's length, high byte first, with the header counted in:
  // 0x00 0x1A is 26, which leaves 18 bytes of payload.
  size_t len = (static_cast<size_t>(h[2]) << 8) | h[3];
  // A length below 8 would wrap around in the subtraction and ask for an enormous payload.
  if (len < 8) return false;
  payload.resize(len - 8);
  return ReadFull(fd, reinterpret_cast<unsigned char*>(payload.data()), payload.size());
}

// Sends the payload as a single packet. The length field has two bytes and includes the header, so
// a payload must stay within 65527 bytes.
void WritePacket(int fd, int type, const std::string& payload) {
  std::string p(8, '\0');
  size_t len = payload.size() + 8;
  p[0] = static_cast<char>(type);
  p[1] = 1;  // end of message
  p[2] = static_cast<char>(len >> 8);
  p[3] = static_cast<char>(len & 0xFF);
  p[6] = 1;
  p += payload;
  (void)!::write(fd, p.data(), p.size());
}

// Takes everything OpenSSL has queued for the peer. BIO_read gives no positive count once the
// memory buffer is empty, which ends the loop.
std::string Drain(BIO* bio) {
  std::string out;
  char buf[4096];
  int n;
  while ((n = BIO_read(bio, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A TDS server that gets as far as the login packet, with a fresh self-signed certificate.
class Listener {
 public:
  Listener() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself and the signature below uses the certificate's own key, so
    // no trusted authority vouches for it.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    SSL_CTX_set_num_tickets(ctx_, 0);
    // As SQL Server negotiates inside pre-login packets.
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    // The context holds its own references to both, so the local ones can go.
    X509_free(cert);
    EVP_PKEY_free(key);

    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one; getsockname reads it back for port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because Serve uses fd_ and ctx_ at once.
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes Serve out of its poll and makes accept fail, so the thread ends and can be
  // joined. The descriptor and the context are released only after the join, since the thread uses
  // both until then.
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  bool handshakeDone() const { return handshake_; }
  bool sawLogin() const { return login_; }

 private:
  void Serve() {
    // The client may try more than once; each attempt is answered alike.
    while (true) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 15000) <= 0) return;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      Session(c);
      ::close(c);
    }
  }

  // Plays the server's side of one connection. Each return leaves c open, because Serve closes it.
  void Session(int c) {
    int type = 0;
    std::string payload;
    if (!ReadPacket(c, type, payload) || type != 0x12) return;
    // VERSION (6 bytes) and ENCRYPTION = on, then the terminator.
    std::string answer = {0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01,
                          static_cast<char>(0xFF)};
    // The table above is 11 bytes long, so these six start at offset 0x0B and the encryption byte
    // follows at 11 + 6 = 17, or 0x11. The explicit length keeps the zero bytes, at which a plain
    // C string would end.
    answer += std::string("\x10\x00\x00\x00\x00\x00", 6);
    answer += '\x01';
    WritePacket(c, 0x04, answer);

    SSL* ssl = SSL_new(ctx_);
    // With memory buffers OpenSSL never touches the socket, which lets the code here wrap its
    // bytes in packets.
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // The session takes ownership of both buffers, so SSL_free releases them too.
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    // The handshake travels inside pre-login packets.
    while (true) {
      int r = SSL_do_handshake(ssl);
      // Sent before the result is looked at: the step that completes the handshake also produces
      // bytes the client still waits for.
      std::string flight = Drain(out);
      if (!flight.empty()) WritePacket(c, 0x12, flight);
      if (r == 1) break;
      if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) {
        SSL_free(ssl);
        return;
      }
      // The client's last flight may come wrapped or bare.
      unsigned char first = 0;
      // The peek leaves the byte in the socket for whichever read follows. TLS record types run
      // from 0x14 to 0x17, so 0x12 can only mean a wrapped packet.
      pollfd pfd{c, POLLIN, 0};
      if (::poll(&pfd, 1, 10000) <= 0 || ::recv(c, &first, 1, MSG_PEEK) != 1) {
        SSL_free(ssl);
        return;
      }
      if (first == 0x12) {
        if (!ReadPacket(c, type, payload)) {
          SSL_free(ssl);
          return;
        }
      } else {
        char buf[4096];
        ssize_t got = ::read(c, buf, sizeof buf);
        if (got <= 0) {
          SSL_free(ssl);
          return;
        }
        payload.assign(buf, static_cast<size_t>(got));
      }
      BIO_write(in, payload.data(), static_cast<int>(payload.size()));
    }
    handshake_ = true;
    // After the handshake the records come bare; the first one holds the login packet.
    char buf[4096];
    // Tried before waiting on the socket, because the login may have arrived together with the
    // last handshake bytes and already sit in the buffer.
    if (SSL_read(ssl, buf, sizeof buf) > 0 && static_cast<unsigned char>(buf[0]) == 0x10) {
      login_ = true;
    }
    // A record can come in pieces, and SSL_read yields nothing until it is whole; the count and
    // the timeout bound the wait.
    for (int tries = 0; tries < 50 && !login_; ++tries) {
      pollfd pfd{c, POLLIN, 0};
      if (::poll(&pfd, 1, 5000) <= 0) break;
      ssize_t got = ::read(c, buf, sizeof buf);
      if (got <= 0) break;
      BIO_write(in, buf, static_cast<int>(got));
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n > 0 && static_cast<unsigned char>(buf[0]) == 0x10) login_ = true;
    }
    SSL_free(ssl);
  }

  SSL_CTX* ctx_;
  int fd_;
  int port_ = 0;
  std::thread thread_;
  // Written by the serving thread and read by the test while that thread may still run. Neither
  // flag is cleared, so after several attempts it tells that at least one got that far.
  std::atomic<bool> handshake_{false};
  std::atomic<bool> login_{false};
};

ConnectionConfig Loopback(int port, const char* trust) {
  ConnectionConfig c;
  c.provider = "sqlserver";
  c.host = "127.0.0.1";
  c.port = port;
  c.username = "report";
  c.password = "pw";
  c.options["encrypt"] = "true";
  c.options["trustServerCertificate"] = trust;
  return c;
}

TEST(SQLServerTLS, SelfSignedCertificateIsRefusedUnlessTrusted) {
  {
    Listener server;
    auto r = Provider().TestConnection(Loopback(server.port(), "false"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("SSL/TLS failure: ")) << r.error().message();
    // The refusal has to come before the user name and password are sent.
    EXPECT_FALSE(server.sawLogin());
  }
  {
    // A new listener starts with both flags false and its own certificate.
    Listener server;
    auto r = Provider().TestConnection(Loopback(server.port(), "true"));
    EXPECT_FALSE(r);  // the listener ends the session after the login packet
    EXPECT_TRUE(server.handshakeDone());
    EXPECT_TRUE(server.sawLogin());
  }
}

}  // namespace
}  // namespace orvane::provider::sqlserver
