/*
 * Decides whether a queued target may be captured. RefusedTarget takes the url out of a JSON line.
 * Local files and schemes other than http and https pass only when the policy names them. For http
 * and https it resolves the host and checks each returned address: the address must pass
 * IsPublicAddress and must not belong to one of this machine's interfaces. An empty string means
 * allowed; otherwise the first refusal found is returned.
 */
#include "host/target_policy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <QUrl>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "output/target_list.h"
#include "resources/command_texts.h"

namespace ss::host {
namespace {

bool InV4(std::uint32_t a, const char* net, int bits) {
  in_addr n{};
  inet_pton(AF_INET, net, &n);
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a & mask) == (ntohl(n.s_addr) & mask);
}

// `a` is in host byte order; both callers convert with ntohl or build it byte by byte.
bool IsPublicV4(std::uint32_t a) {
  static const std::pair<const char*, int> kNotPublic[] = {
      {"0.0.0.0", 8},      {"10.0.0.0", 8},     {"100.64.0.0", 10},   {"127.0.0.0", 8},
      {"169.254.0.0", 16}, {"172.16.0.0", 12},  {"192.0.0.0", 24},    {"192.0.2.0", 24},
      {"192.168.0.0", 16}, {"198.18.0.0", 15},  {"198.51.100.0", 24}, {"203.0.113.0", 24},
      {"224.0.0.0", 4},    {"240.0.0.0", 4},
  };
  for (const auto& [net, bits] : kNotPublic)
    if (InV4(a, net, bits)) return false;
  return true;
}

// Only the address bytes are compared, so ports and IPv6 scope ids play no part; entries of other
// families never match.
bool SameAddress(const sockaddr* a, const sockaddr* b) {
  if (!a || !b || a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
  if (a->sa_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

// Returns false when the interface list cannot be read, so then no address counts as this
// machine's own.
bool IsOwnAddress(const sockaddr* address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool own = false;
  for (ifaddrs* i = list; i && !own; i = i->ifa_next) own = SameAddress(i->ifa_addr, address);
  freeifaddrs(list);
  return own;
}

// Caps host and scheme text at 200 characters in refusal messages.
std::string Shown(const std::string& text) { return text.substr(0, 200); }

}  // namespace

bool IsPublicAddress(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET)
    return IsPublicV4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  if (address->sa_family != AF_INET6) return false;
  const std::uint8_t* b = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
  // Reads the last four bytes as an IPv4 address in host order, e.g. 64:ff9b::808:808 gives
  // 8.8.8.8.
  auto v4At12 = [&] {
    return (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
  };
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const std::uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  static const std::uint8_t kZero[15] = {};
  if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kNat64, 12) == 0) return IsPublicV4(v4At12());
  // Fifteen zero bytes cover :: and ::1, and every other address whose only nonzero byte is the
  // last.
  if (std::memcmp(b, kZero, 15) == 0) return false;   // :: and ::1
  if ((b[0] & 0xfe) == 0xfc) return false;            // fc00::/7, unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // fe80::/10, link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // fec0::/10, site-local (old)
  if (b[0] == 0xff) return false;                     // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
  return true;
}

std::string RefusedTarget(const std::string& given, const TargetPolicy& policy) {
  std::string target = given;
  // A JSON line is judged by its url alone; its other keys play no part here.
  if (IsTargetWithOptions(given)) {
    nlohmann::json line = nlohmann::json::parse(given, nullptr, false);
    if (!line.is_object() || !line.contains("url") || !line["url"].is_string()) return FormatCommandText(kCmdPolicyNoUrl);
    target = line["url"].get<std::string>();
  }
  const QUrl url(QString::fromStdString(target), QUrl::StrictMode);
  // A path without a scheme is checked against "file" before URL validity, so a plain path passes
  // once file is allowed.
  if (url.scheme().isEmpty() && IsLocalFileTarget(target))
    return policy.schemes.count("file") ? "" : FormatCommandText(kCmdPolicyLocalFile);
  if (!url.isValid() || url.scheme().isEmpty()) return FormatCommandText(kCmdPolicyNoAddress);
  const std::string scheme = url.scheme().toLower().toStdString();
  if (scheme != "http" && scheme != "https")
    return policy.schemes.count(scheme) ? ""
                                        : FormatCommandText(kCmdPolicyScheme, Shown(scheme).c_str(), Shown(scheme).c_str());
  // allowLocal skips resolution entirely, so a host that does not resolve is not refused here.
  if (policy.allowLocal) return "";
  const std::string host = url.host(QUrl::FullyEncoded).toStdString();
  if (host.empty()) return FormatCommandText(kCmdPolicyNoHost);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the socket type is set, so results of both IPv4 and IPv6 come back.
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0)
    return FormatCommandText(kCmdPolicyHostNotFound, Shown(host).c_str(), gai_strerror(rc));
  std::string why;
  // The loop stops at the first refused address, so one private address among several public ones
  // refuses the whole host.
  for (addrinfo* a = found; a && why.empty(); a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = "?";
    const void* raw = a->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
    // `text` stays "?" if the address cannot be turned into text.
    inet_ntop(a->ai_family, raw, text, sizeof text);
    if (!IsPublicAddress(a->ai_addr))
      why = FormatCommandText(kCmdPolicyPrivate, Shown(host).c_str(), text);
    else if (IsOwnAddress(a->ai_addr))
      why = FormatCommandText(kCmdPolicyOwn, Shown(host).c_str(), text);
  }
  freeaddrinfo(found);
  return why;
}

}  // namespace ss::host
