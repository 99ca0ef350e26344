#include "platform/cql/cql.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/strings.h"

namespace orvane::cql {

namespace {

using Clock = std::chrono::steady_clock;

enum Op : uint8_t {
  kError = 0x00, kStartup = 0x01, kReady = 0x02, kAuthenticate = 0x03, kQuery = 0x07,
  kResult = 0x08, kPrepare = 0x09, kExecute = 0x0A, kAuthChallenge = 0x0E, kAuthResponse = 0x0F,
  kAuthSuccess = 0x10,
};
constexpr uint16_t kLocalOne = 0x000A;

// --- wire writing and reading ---

void PutU16(std::string& b, uint16_t v) {
  b.push_back(char(v >> 8));
  b.push_back(char(v));
}
void PutU32(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
}
void PutU64(std::string& b, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(char(v >> s));
}
void PutString(std::string& b, std::string_view s) {
  PutU16(b, uint16_t(s.size()));
  b.append(s);
}
void PutLongString(std::string& b, std::string_view s) {
  PutU32(b, uint32_t(s.size()));
  b.append(s);
}
void PutBytes(std::string& b, const std::optional<std::string>& v) {
  if (!v) {
    PutU32(b, 0xFFFFFFFFu);
    return;
  }
  PutU32(b, uint32_t(v->size()));
  b.append(*v);
}

struct Reader {
  std::string_view d;
  bool bad = false;

  bool Need(size_t n) {
    if (d.size() < n) bad = true;
    return !bad;
  }
  uint8_t U8() {
    if (!Need(1)) return 0;
    uint8_t v = uint8_t(d[0]);
    d.remove_prefix(1);
    return v;
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = uint16_t((uint8_t(d[0]) << 8) | uint8_t(d[1]));
    d.remove_prefix(2);
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(d[i]);
    d.remove_prefix(4);
    return v;
  }
  std::string_view Take(size_t n) {
    if (!Need(n)) return {};
    auto v = d.substr(0, n);
    d.remove_prefix(n);
    return v;
  }
  std::string String() { return std::string(Take(U16())); }
  std::string LongString() { return std::string(Take(U32())); }
  std::optional<std::string> Bytes() {
    int32_t n = int32_t(U32());
    if (n < 0 || bad) return std::nullopt;
    return std::string(Take(size_t(n)));
  }
  std::string ShortBytes() { return std::string(Take(U16())); }

  Type ReadType(int depth = 0) {
    Type t;
    t.code = U16();
    if (depth > 64) {
      bad = true;
      return t;
    }
    switch (t.code) {
      case 0x0000:
        t.custom = String();
        // Version 4 sends duration as a custom type.
        if (t.custom == "org.apache.cassandra.db.marshal.DurationType") t.code = 0x0015;
        break;
      case 0x0020:
      case 0x0022: t.params.push_back(ReadType(depth + 1)); break;
      case 0x0021:
        t.params.push_back(ReadType(depth + 1));
        t.params.push_back(ReadType(depth + 1));
        break;
      case 0x0030: {
        t.keyspace = String();
        t.name = String();
        uint16_t n = U16();
        for (uint16_t i = 0; i < n && !bad; ++i) {
          t.fieldNames.push_back(String());
          t.params.push_back(ReadType(depth + 1));
        }
        break;
      }
      case 0x0031: {
        uint16_t n = U16();
        for (uint16_t i = 0; i < n && !bad; ++i) t.params.push_back(ReadType(depth + 1));
        break;
      }
      default: break;
    }
    return t;
  }

  std::vector<Column> Metadata(int32_t& flagsOut, std::optional<std::string>* paging) {
    int32_t flags = int32_t(U32());
    flagsOut = flags;
    int32_t count = int32_t(U32());
    if (paging && (flags & 0x0002)) paging->emplace(Bytes().value_or(""));
    std::vector<Column> cols;
    if (flags & 0x0004) return cols;
    std::string gks, gtable;
    if (flags & 0x0001) {
      gks = String();
      gtable = String();
    }
    for (int32_t i = 0; i < count && !bad; ++i) {
      Column c;
      if (flags & 0x0001) {
        c.keyspace = gks;
        c.table = gtable;
      } else {
        c.keyspace = String();
        c.table = String();
      }
      c.name = String();
      c.type = ReadType();
      cols.push_back(std::move(c));
    }
    return cols;
  }
};

// --- the transport: a socket with deadlines, optionally under TLS ---

std::string ErrnoText(int e) { return std::strerror(e); }

struct Conn {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;

  ~Conn() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  static bool Wait(int fd, short events, Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      int r = ::poll(&p, 1, int(std::min<long long>(left, 1 << 30)));
      if (r > 0) return true;
      if (r == 0) return false;
      if (errno != EINTR) return true;  // the next read or write reports it
    }
  }

  Status Dial(const std::string& host, int port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) return Failf("lookup {}: no such host", host);
    std::string last = "no address";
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
      int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd = s;
      break;
    }
    ::freeaddrinfo(res);
    if (fd < 0) return Failf("dial tcp {}:{}: {}", host, port, last);
    return Ok();
  }

  static std::string SSLError() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "handshake failed";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
  }

  Status StartTLS(const Options& o, const std::string& host, Clock::time_point deadline) {
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return Fail("tls: " + SSLError());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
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
    SSL_set_fd(ssl, fd);
    in6_addr a6;
    in_addr a4;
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

  Status WriteAll(std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
      long n;
      if (ssl) {
        n = SSL_write(ssl, data.data(), int(data.size()));
        if (n <= 0) {
          int e = SSL_get_error(ssl, int(n));
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!Wait(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return Fail("write: i/o timeout");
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

  Status ReadFull(char* out, size_t len, Clock::time_point deadline) {
    size_t got = 0;
    while (got < len) {
      long n;
      if (ssl) {
        n = SSL_read(ssl, out + got, int(std::min<size_t>(len - got, 1 << 20)));
        if (n <= 0) {
          int e = SSL_get_error(ssl, int(n));
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!Wait(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return Fail("read: i/o timeout");
            continue;
          }
          return Fail("read: connection closed by the server");
        }
      } else {
        n = ::recv(fd, out + got, len - got, 0);
        if (n == 0) return Fail("read: connection closed by the server");
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) {
            if (!Wait(fd, POLLIN, deadline)) return Fail("read: i/o timeout");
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

std::string ErrorText(std::string_view body) {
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

// --- numbers in their wire forms ---

int64_t SignedBE(std::string_view b) {
  if (b.empty()) return 0;
  int64_t v = int8_t(b[0]);
  for (size_t i = 1; i < b.size(); ++i) v = (v << 8) | uint8_t(b[i]);
  return v;
}

// Two's complement big-endian integer of any length in decimal.
std::string VarintText(std::string_view b) {
  if (b.empty()) return "0";
  const bool neg = uint8_t(b[0]) & 0x80;
  std::vector<uint8_t> mag(b.begin(), b.end());
  if (neg) {  // magnitude = ~v + 1
    for (auto& x : mag) x = uint8_t(~x);
    for (size_t i = mag.size(); i-- > 0;) {
      if (++mag[i] != 0) break;
    }
  }
  std::string digits;
  size_t start = 0;
  while (start < mag.size()) {
    unsigned rem = 0;
    for (size_t i = start; i < mag.size(); ++i) {
      unsigned cur = (rem << 8) | mag[i];
      mag[i] = uint8_t(cur / 10);
      rem = cur % 10;
    }
    digits.push_back(char('0' + rem));
    while (start < mag.size() && mag[start] == 0) ++start;
  }
  if (digits.empty()) digits = "0";
  if (neg) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Decimal digits (optional sign) as a minimal two's complement big-endian integer.
std::optional<std::string> VarintBytes(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::vector<uint8_t> mag{0};  // big-endian magnitude
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned carry = unsigned(c - '0');
    for (size_t i = mag.size(); i-- > 0;) {
      unsigned cur = mag[i] * 10u + carry;
      mag[i] = uint8_t(cur);
      carry = cur >> 8;
    }
    while (carry) {
      mag.insert(mag.begin(), uint8_t(carry));
      carry >>= 8;
    }
  }
  if (neg) {
    for (auto& x : mag) x = uint8_t(~x);
    for (size_t i = mag.size(); i-- > 0;) {
      if (++mag[i] != 0) break;
    }
  }
  // Sign byte, then trim redundant leading bytes.
  mag.insert(mag.begin(), neg ? 0xFF : 0x00);
  size_t i = 0;
  while (i + 1 < mag.size() &&
         ((mag[i] == 0x00 && !(mag[i + 1] & 0x80)) || (mag[i] == 0xFF && (mag[i + 1] & 0x80)))) {
    ++i;
  }
  return std::string(mag.begin() + long(i), mag.end());
}

uint64_t ReadVInt(std::string_view& b, bool& bad) {
  if (b.empty()) {
    bad = true;
    return 0;
  }
  uint8_t first = uint8_t(b[0]);
  int extra = 0;
  while (extra < 8 && (first & (0x80 >> extra))) ++extra;
  if (b.size() < size_t(extra) + 1) {
    bad = true;
    return 0;
  }
  uint64_t v = extra == 8 ? 0 : (first & (0xFF >> (extra + 1)));
  for (int i = 1; i <= extra; ++i) v = (v << 8) | uint8_t(b[size_t(i)]);
  b.remove_prefix(size_t(extra) + 1);
  return v;
}
int64_t ZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

std::string DurationText(std::string_view b) {
  bool bad = false;
  int64_t months = ZigZag(ReadVInt(b, bad));
  int64_t days = ZigZag(ReadVInt(b, bad));
  int64_t nanos = ZigZag(ReadVInt(b, bad));
  if (bad) return "";
  std::string out;
  const bool neg = months < 0 || days < 0 || nanos < 0;
  if (neg) out = "-";
  auto put = [&](uint64_t v, const char* unit) {
    if (v) out += std::to_string(v) + unit;
  };
  uint64_t m = uint64_t(std::llabs(months)), d = uint64_t(std::llabs(days)), n = uint64_t(std::llabs(nanos));
  put(m / 12, "y");
  put(m % 12, "mo");
  put(d, "d");
  put(n / 3600000000000ull, "h");
  n %= 3600000000000ull;
  put(n / 60000000000ull, "m");
  n %= 60000000000ull;
  put(n / 1000000000ull, "s");
  n %= 1000000000ull;
  put(n / 1000000ull, "ms");
  n %= 1000000ull;
  put(n / 1000ull, "us");
  put(n % 1000ull, "ns");
  if (out.empty() || out == "-") out = "0s";
  return out;
}

std::string DecimalText(std::string_view b) {
  if (b.size() < 4) return "";
  int32_t scale = int32_t(SignedBE(b.substr(0, 4)));
  std::string digits = VarintText(b.substr(4));
  bool neg = !digits.empty() && digits[0] == '-';
  if (neg) digits.erase(0, 1);
  if (scale <= 0) {
    if (digits != "0") digits.append(size_t(-int64_t(scale)), '0');
  } else {
    if (digits.size() <= size_t(scale)) digits.insert(0, size_t(scale) - digits.size() + 1, '0');
    digits.insert(digits.size() - size_t(scale), ".");
  }
  return neg ? "-" + digits : digits;
}

}  // namespace

// --- types ---

std::string Type::Name() const {
  switch (code) {
    case 0x0001: return "ascii";
    case 0x0002: return "bigint";
    case 0x0003: return "blob";
    case 0x0004: return "boolean";
    case 0x0005: return "counter";
    case 0x0006: return "decimal";
    case 0x0007: return "double";
    case 0x0008: return "float";
    case 0x0009: return "int";
    case 0x000A: return "text";
    case 0x000B: return "timestamp";
    case 0x000C: return "uuid";
    case 0x000D: return "varchar";
    case 0x000E: return "varint";
    case 0x000F: return "timeuuid";
    case 0x0010: return "inet";
    case 0x0011: return "date";
    case 0x0012: return "time";
    case 0x0013: return "smallint";
    case 0x0014: return "tinyint";
    case 0x0015: return "duration";
    case 0x0020: return "list";
    case 0x0021: return "map";
    case 0x0022: return "set";
    case 0x0030: return "udt";
    case 0x0031: return "tuple";
    default: return "type_" + std::to_string(code);
  }
}

std::string Type::CQL() const {
  auto inner = [&] {
    std::vector<std::string> parts;
    for (const auto& p : params) parts.push_back(p.CQL());
    return strings::Join(parts, ", ");
  };
  switch (code) {
    case 0x0000: return "'" + custom + "'";
    case 0x0020:
    case 0x0021:
    case 0x0022:
    case 0x0031: return Name() + "<" + inner() + ">";
    case 0x0030: return name;
    default: return Name();
  }
}

Value Decode(const Type& type, const std::optional<std::string>& raw) {
  Value v;
  if (!raw) return v;
  std::string_view b = *raw;
  using K = Value::Kind;
  auto integer = [&](size_t width) {
    if (b.size() != width) return v;
    v.kind = K::kInt;
    v.integer = SignedBE(b);
    return v;
  };
  switch (type.code) {
    case 0x0001:
    case 0x000A:
    case 0x000D:
      v.kind = K::kText;
      v.text = std::string(b);
      return v;
    case 0x0002:
    case 0x0005:
    case 0x0012: return integer(8);
    case 0x0009: return integer(4);
    case 0x0013: return integer(2);
    case 0x0014: return integer(1);
    case 0x0004:
      if (b.size() != 1) return v;
      v.kind = K::kBool;
      v.boolean = b[0] != 0;
      return v;
    case 0x0008: {
      if (b.size() != 4) return v;
      uint32_t bits = uint32_t(SignedBE(b));
      float f;
      std::memcpy(&f, &bits, 4);
      v.kind = K::kFloat;
      v.number = f;
      return v;
    }
    case 0x0007: {
      if (b.size() != 8) return v;
      uint64_t bits = uint64_t(SignedBE(b));
      double d;
      std::memcpy(&d, &bits, 8);
      v.kind = K::kDouble;
      v.number = d;
      return v;
    }
    case 0x0006:
      v.kind = K::kDecimal;
      v.text = DecimalText(b);
      return v;
    case 0x000E:
      v.kind = K::kVarint;
      v.text = VarintText(b);
      return v;
    case 0x000B:
      if (b.size() != 8) return v;
      v.kind = K::kTimestamp;
      v.integer = SignedBE(b);
      return v;
    case 0x0011:
      if (b.size() != 4) return v;
      v.kind = K::kDate;
      v.integer = int64_t(uint32_t(SignedBE(b))) - (int64_t(1) << 31);
      return v;
    case 0x000C:
    case 0x000F:
      if (b.size() != 16) return v;
      v.kind = K::kUUID;
      v.text = std::string(b);
      return v;
    case 0x0003:
      v.kind = K::kBlob;
      v.text = std::string(b);
      return v;
    case 0x0010: {
      char buf[INET6_ADDRSTRLEN] = {};
      if (b.size() == 4) inet_ntop(AF_INET, b.data(), buf, sizeof buf);
      else if (b.size() == 16) inet_ntop(AF_INET6, b.data(), buf, sizeof buf);
      else return v;
      v.kind = K::kInet;
      v.text = buf;
      return v;
    }
    case 0x0015:
      v.kind = K::kDuration;
      v.text = DurationText(b);
      return v;
    case 0x0020:
    case 0x0022: {
      Reader r{b};
      int32_t n = int32_t(r.U32());
      v.kind = K::kList;
      for (int32_t i = 0; i < n && !r.bad; ++i) v.items.push_back(Decode(type.params.at(0), r.Bytes()));
      return v;
    }
    case 0x0021: {
      Reader r{b};
      int32_t n = int32_t(r.U32());
      v.kind = K::kMap;
      for (int32_t i = 0; i < n && !r.bad; ++i) {
        Value key = Decode(type.params.at(0), r.Bytes());
        Value val = Decode(type.params.at(1), r.Bytes());
        v.entries.emplace_back(std::move(key), std::move(val));
      }
      return v;
    }
    case 0x0031:
    case 0x0030: {
      Reader r{b};
      v.kind = type.code == 0x0031 ? K::kList : K::kUDT;
      for (size_t i = 0; i < type.params.size() && !r.d.empty(); ++i) {
        Value item = Decode(type.params[i], r.Bytes());
        if (type.code == 0x0031) v.items.push_back(std::move(item));
        else v.fields.emplace_back(type.fieldNames[i], std::move(item));
      }
      return v;
    }
    default:
      v.kind = K::kBlob;
      v.text = std::string(b);
      return v;
  }
}

namespace {

std::string Preview(const json::Value& value) {
  std::string s = value.is_string() ? value.get<std::string>() : value.dump();
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return s;
}

std::optional<int64_t> AsInteger(const json::Value& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
    return int64_t(d);
  }
  if (v.is_string()) {
    std::string s = strings::TrimSpace(v.get<std::string>());
    int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<double> AsDouble(const json::Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    std::string s = strings::TrimSpace(v.get<std::string>());
    double out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string NumberText(const json::Value& v) {
  if (v.is_string()) return strings::TrimSpace(v.get<std::string>());
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, p) : "";
  }
  return "";
}

std::optional<std::string> DecimalBytes(std::string text) {
  int32_t scale = 0;
  if (auto e = text.find_first_of("eE"); e != std::string::npos) {
    int32_t exp = 0;
    auto [p, ec] = std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exp);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    scale = -exp;
    text.resize(e);
  }
  if (auto dot = text.find('.'); dot != std::string::npos) {
    scale += int32_t(text.size() - dot - 1);
    text.erase(dot, 1);
  }
  auto unscaled = VarintBytes(text);
  if (!unscaled) return std::nullopt;
  std::string out;
  PutU32(out, uint32_t(scale));
  return out + *unscaled;
}

// Days since the epoch of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// "2024-05-01", "2024-05-01T12:30:00.25Z", "2024-05-01 12:30:00+02:00": milliseconds since the epoch.
std::optional<int64_t> ParseTimestamp(std::string_view s, bool dateOnly) {
  int y = 0, mo = 0, d = 0;
  if (std::sscanf(std::string(s.substr(0, 10)).c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3 || s.size() < 10 ||
      mo < 1 || mo > 12 || d < 1 || d > 31) {
    return std::nullopt;
  }
  int64_t ms = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400000;
  s.remove_prefix(10);
  if (dateOnly) return s.empty() ? std::optional(ms) : std::nullopt;
  if (s.empty()) return ms;
  if (s[0] != 'T' && s[0] != 't' && s[0] != ' ') return std::nullopt;
  s.remove_prefix(1);
  int h = 0, mi = 0, sec = 0;
  if (s.size() < 5 || std::sscanf(std::string(s.substr(0, 8)).c_str(), "%2d:%2d:%2d", &h, &mi, &sec) < 2) {
    return std::nullopt;
  }
  size_t pos = s.size() >= 8 && s[5] == ':' ? 8 : 5;
  ms += (int64_t(h) * 3600 + mi * 60 + sec) * 1000;
  s.remove_prefix(pos);
  if (!s.empty() && s[0] == '.') {
    size_t i = 1;
    int64_t frac = 0, scale = 100;
    while (i < s.size() && std::isdigit(uint8_t(s[i]))) {
      if (scale > 0) frac += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    ms += frac;
    s.remove_prefix(i);
  }
  if (s.empty() || s == "Z" || s == "z") return ms;
  if ((s[0] == '+' || s[0] == '-') && s.size() >= 6) {
    int oh = 0, om = 0;
    if (std::sscanf(std::string(s.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    int64_t off = (int64_t(oh) * 60 + om) * 60000;
    return s[0] == '+' ? ms - off : ms + off;
  }
  return std::nullopt;
}

std::optional<std::string> UUIDBytes(std::string_view s) {
  std::string hex;
  for (char c : s) {
    if (c == '-') continue;
    if (!std::isxdigit(uint8_t(c))) return std::nullopt;
    hex.push_back(c);
  }
  if (hex.size() != 32) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < 32; i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

Result<std::optional<std::string>> Encode(const Type& type, const json::Value& value, std::string_view column) {
  if (value.is_null()) return std::optional<std::string>{};
  auto misfit = [&]() -> std::unexpected<Error> {
    return Failf("cannot bind {} to column {} of type {}", Preview(value), column, type.CQL());
  };
  std::string out;
  auto fixed = [&](int64_t lo, int64_t hi, int width) -> Result<std::optional<std::string>> {
    auto i = AsInteger(value);
    if (!i || *i < lo || *i > hi) return misfit();
    for (int s = (width - 1) * 8; s >= 0; s -= 8) out.push_back(char(uint64_t(*i) >> s));
    return std::optional(out);
  };
  switch (type.code) {
    case 0x0001:
    case 0x000A:
    case 0x000D:
      if (value.is_string()) return std::optional(value.get<std::string>());
      if (value.is_number() || value.is_boolean()) return std::optional(value.dump());
      return misfit();
    case 0x0002:
    case 0x0005:
    case 0x0012: return fixed(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 8);
    case 0x0009: return fixed(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 4);
    case 0x0013: return fixed(-32768, 32767, 2);
    case 0x0014: return fixed(-128, 127, 1);
    case 0x0004: {
      if (value.is_boolean()) return std::optional(std::string(1, value.get<bool>() ? '\1' : '\0'));
      if (value.is_string()) {
        std::string s = strings::ToLower(strings::TrimSpace(value.get<std::string>()));
        if (s == "true" || s == "false") return std::optional(std::string(1, s == "true" ? '\1' : '\0'));
      }
      return misfit();
    }
    case 0x0008: {
      auto d = AsDouble(value);
      if (!d || (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())) return misfit();
      float f = float(*d);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutU32(out, bits);
      return std::optional(out);
    }
    case 0x0007: {
      auto d = AsDouble(value);
      if (!d) return misfit();
      uint64_t bits;
      std::memcpy(&bits, &*d, 8);
      PutU64(out, bits);
      return std::optional(out);
    }
    case 0x000E: {
      auto b = VarintBytes(NumberText(value));
      if (!b) return misfit();
      return std::optional(*b);
    }
    case 0x0006: {
      auto b = DecimalBytes(NumberText(value));
      if (!b) return misfit();
      return std::optional(*b);
    }
    case 0x000B:
    case 0x0011: {
      std::optional<int64_t> ms;
      if (value.is_string()) {
        ms = ParseTimestamp(strings::TrimSpace(value.get<std::string>()), type.code == 0x0011);
      } else if (type.code == 0x000B) {
        ms = AsInteger(value);
      }
      if (!ms) return misfit();
      if (type.code == 0x000B) {
        PutU64(out, uint64_t(*ms));
      } else {
        int64_t days = *ms / 86400000 - (*ms % 86400000 < 0);
        PutU32(out, uint32_t(days + (int64_t(1) << 31)));
      }
      return std::optional(out);
    }
    case 0x000C:
    case 0x000F: {
      if (!value.is_string()) return misfit();
      auto b = UUIDBytes(strings::TrimSpace(value.get<std::string>()));
      if (!b) return misfit();
      return std::optional(*b);
    }
    case 0x0003:
      if (value.is_string()) return std::optional(value.get<std::string>());
      return misfit();
    case 0x0010: {
      if (!value.is_string()) return misfit();
      std::string s = strings::TrimSpace(value.get<std::string>());
      unsigned char buf[16];
      if (inet_pton(AF_INET, s.c_str(), buf) == 1) return std::optional(std::string((char*)buf, 4));
      if (inet_pton(AF_INET6, s.c_str(), buf) == 1) return std::optional(std::string((char*)buf, 16));
      return misfit();
    }
    case 0x0020:
    case 0x0022: {
      json::Value items = value.is_array() ? value : json::Value::array({value});
      PutU32(out, uint32_t(items.size()));
      for (const auto& item : items) {
        ORVANE_ASSIGN(auto b, Encode(type.params.at(0), item, column));
        if (!b) return misfit();  // collections hold no nulls
        PutBytes(out, b);
      }
      return std::optional(out);
    }
    case 0x0021: {
      if (!value.is_object()) return misfit();
      PutU32(out, uint32_t(value.size()));
      for (const auto& [k, item] : value.items()) {
        ORVANE_ASSIGN(auto kb, Encode(type.params.at(0), json::Value(k), column));
        ORVANE_ASSIGN(auto vb, Encode(type.params.at(1), item, column));
        if (!kb || !vb) return misfit();
        PutBytes(out, kb);
        PutBytes(out, vb);
      }
      return std::optional(out);
    }
    default: return misfit();
  }
}

// --- the session ---

struct Session::Impl {
  Conn conn;
  Options options;
  int16_t stream = 0;

  Result<std::pair<uint8_t, std::string>> Roundtrip(uint8_t op, const std::string& body) {
    const auto deadline = Clock::now() + options.requestTimeout;
    std::string frame;
    frame.push_back(0x04);
    frame.push_back(0x00);
    stream = int16_t((stream + 1) & 0x7FFF);
    PutU16(frame, uint16_t(stream));
    frame.push_back(char(op));
    PutU32(frame, uint32_t(body.size()));
    frame += body;
    ORVANE_TRY(conn.WriteAll(frame, deadline));
    for (;;) {
      char header[9];
      ORVANE_TRY(conn.ReadFull(header, 9, deadline));
      Reader h{std::string_view(header, 9)};
      uint8_t version = h.U8();
      uint8_t flags = h.U8();
      int16_t sid = int16_t(h.U16());
      uint8_t rop = h.U8();
      uint32_t len = h.U32();
      if ((version & 0x7F) != 0x04) return Failf("protocol error: unexpected protocol version {}", version & 0x7F);
      if (len > (256u << 20)) return Fail("protocol error: frame too large");
      std::string payload(len, '\0');
      ORVANE_TRY(conn.ReadFull(payload.data(), len, deadline));
      if (sid != stream) continue;  // events and stale replies
      std::string_view p = payload;
      Reader r{p};
      if (flags & 0x02) r.LongString();  // tracing id is 16 bytes
      if (flags & 0x08) {  // warnings: string list
        uint16_t n = r.U16();
        for (uint16_t i = 0; i < n; ++i) r.String();
      }
      if (flags & 0x04) {  // custom payload: bytes map
        uint16_t n = r.U16();
        for (uint16_t i = 0; i < n; ++i) {
          r.String();
          r.Bytes();
        }
      }
      if (flags & 0x01) return Fail("protocol error: compressed frame");
      if (r.bad) return Fail("protocol error: malformed frame");
      if (rop == kError) return Fail(ErrorText(r.d));
      return std::pair{rop, std::string(r.d)};
    }
  }

  static void PutParams(std::string& b, const std::vector<std::optional<std::string>>& values, int32_t pageSize,
                        const std::optional<std::string>& paging) {
    PutU16(b, kLocalOne);
    uint8_t flags = 0;
    if (!values.empty()) flags |= 0x01;
    if (pageSize > 0) flags |= 0x04;
    if (paging) flags |= 0x08;
    b.push_back(char(flags));
    if (!values.empty()) {
      PutU16(b, uint16_t(values.size()));
      for (const auto& v : values) PutBytes(b, v);
    }
    if (pageSize > 0) PutU32(b, uint32_t(pageSize));
    if (paging) PutBytes(b, paging);
  }

  Result<Rows> ReadResult(const std::string& body, const std::vector<Column>* known) {
    Reader r{body};
    int32_t kind = int32_t(r.U32());
    Rows rows;
    if (kind != 2) return rows;  // void, set keyspace, schema change
    int32_t flags = 0;
    rows.columns = r.Metadata(flags, &rows.pagingState);
    if ((flags & 0x0004) && known) rows.columns = *known;
    int32_t n = int32_t(r.U32());
    const size_t width = rows.columns.size();
    rows.rows.reserve(size_t(std::max(0, n)));
    for (int32_t i = 0; i < n && !r.bad; ++i) {
      std::vector<std::optional<std::string>> row;
      row.reserve(width);
      for (size_t c = 0; c < width; ++c) row.push_back(r.Bytes());
      rows.rows.push_back(std::move(row));
    }
    if (r.bad) return Fail("protocol error: malformed rows");
    return rows;
  }
};

Session::Session(std::unique_ptr<Impl> impl, std::string host) : impl_(std::move(impl)), host_(std::move(host)) {}
Session::~Session() = default;

namespace {

Status Handshake(Session::Impl& s) {
  std::string body;
  PutU16(body, 1);
  PutString(body, "CQL_VERSION");
  PutString(body, "3.0.0");
  ORVANE_ASSIGN(auto reply, s.Roundtrip(kStartup, body));
  if (reply.first == kReady) return Ok();
  if (reply.first != kAuthenticate) return Fail("protocol error: unexpected reply to STARTUP");
  if (strings::TrimSpace(s.options.username).empty()) {
    return Fail("authentication required: the server asks for a user name and password");
  }
  std::string token;
  token.push_back('\0');
  token += s.options.username;
  token.push_back('\0');
  token += s.options.password;
  std::string auth;
  PutBytes(auth, token);
  ORVANE_ASSIGN(auto done, s.Roundtrip(kAuthResponse, auth));
  if (done.first == kAuthSuccess) return Ok();
  return Fail("authentication failed: the server asked for more than a user name and password");
}

std::string QuoteName(std::string_view name) { return "\"" + strings::ReplaceAll(name, "\"", "\"\"") + "\""; }

}  // namespace

Result<std::unique_ptr<Session>> Session::Open(const Options& options) {
  if (options.hosts.empty()) return Fail("no hosts available");
  std::optional<Error> first;
  std::vector<std::string> elsewhere;
  for (const auto& host : options.hosts) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    const auto deadline = Clock::now() + options.connectTimeout;
    Status st = impl->conn.Dial(host, options.port, deadline);
    if (st && options.tls != TLSMode::kNone) st = impl->conn.StartTLS(options, host, deadline);
    if (st) st = Handshake(*impl);
    if (!st) {
      if (!first) first = st.error();
      continue;
    }
    std::unique_ptr<Session> session(new Session(std::move(impl), host));
    if (!options.localDatacenter.empty()) {
      auto local = session->Query("SELECT data_center FROM system.local");
      std::string dc;
      if (local && !local->rows.empty() && !local->rows[0].empty()) dc = local->rows[0][0].value_or("");
      if (dc != options.localDatacenter) {
        elsewhere.push_back(host + " in " + (dc.empty() ? "an unknown datacenter" : dc));
        continue;
      }
    }
    if (!options.keyspace.empty()) {
      ORVANE_TRY(session->Query("USE " + QuoteName(options.keyspace)));
    }
    return session;
  }
  if (!elsewhere.empty()) {
    return Failf("no contact point in local datacenter {} ({})", options.localDatacenter,
                 strings::Join(elsewhere, ", "));
  }
  return std::unexpected(*first);
}

Result<Rows> Session::Query(std::string_view cql, const std::vector<std::optional<std::string>>& values,
                            int32_t pageSize, const std::optional<std::string>& pagingState) {
  std::string body;
  PutLongString(body, cql);
  Impl::PutParams(body, values, pageSize, pagingState);
  ORVANE_ASSIGN(auto reply, impl_->Roundtrip(kQuery, body));
  if (reply.first != kResult) return Fail("protocol error: unexpected reply to QUERY");
  return impl_->ReadResult(reply.second, nullptr);
}

Result<Prepared> Session::Prepare(std::string_view cql) {
  std::string body;
  PutLongString(body, cql);
  ORVANE_ASSIGN(auto reply, impl_->Roundtrip(kPrepare, body));
  if (reply.first != kResult) return Fail("protocol error: unexpected reply to PREPARE");
  Reader r{reply.second};
  if (r.U32() != 4) return Fail("protocol error: PREPARE gave no prepared statement");
  Prepared p;
  p.id = r.ShortBytes();
  // Bind metadata: flags, count, primary key indexes, then the columns.
  int32_t flags = int32_t(r.U32());
  int32_t count = int32_t(r.U32());
  int32_t pk = int32_t(r.U32());
  for (int32_t i = 0; i < pk && !r.bad; ++i) r.U16();
  std::string gks, gtable;
  if (flags & 0x0001) {
    gks = r.String();
    gtable = r.String();
  }
  for (int32_t i = 0; i < count && !r.bad; ++i) {
    Column c;
    if (flags & 0x0001) {
      c.keyspace = gks;
      c.table = gtable;
    } else {
      c.keyspace = r.String();
      c.table = r.String();
    }
    c.name = r.String();
    c.type = r.ReadType();
    p.binds.push_back(std::move(c));
  }
  int32_t rflags = 0;
  p.results = r.Metadata(rflags, nullptr);
  if (r.bad) return Fail("protocol error: malformed prepared statement");
  return p;
}

Result<Rows> Session::Execute(const Prepared& prepared, const std::vector<std::optional<std::string>>& values,
                              int32_t pageSize, const std::optional<std::string>& pagingState) {
  std::string body;
  PutString(body, prepared.id);
  Impl::PutParams(body, values, pageSize, pagingState);
  ORVANE_ASSIGN(auto reply, impl_->Roundtrip(kExecute, body));
  if (reply.first != kResult) return Fail("protocol error: unexpected reply to EXECUTE");
  ORVANE_ASSIGN(auto rows, impl_->ReadResult(reply.second, &prepared.results));
  if (rows.columns.empty()) rows.columns = prepared.results;
  return rows;
}

}  // namespace orvane::cql
