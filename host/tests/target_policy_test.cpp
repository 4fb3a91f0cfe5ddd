// Which queued targets a worker captures.
#include "host/target_policy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace ss::host {
namespace {

bool Public(const std::string& text) {
  sockaddr_storage s{};
  if (text.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &a->sin6_addr), 1) << text;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &a->sin_addr), 1) << text;
  }
  return IsPublicAddress(reinterpret_cast<const sockaddr*>(&s));
}

TEST(TargetPolicyTest, OnlyPublicAddressesArePublic) {
  const std::pair<const char*, bool> cases[] = {
      {"93.184.216.34", true},    {"8.8.8.8", true},         {"100.63.255.255", true}, {"100.128.0.0", true},
      {"172.15.255.255", true},   {"172.32.0.0", true},      {"169.253.255.255", true}, {"11.0.0.0", true},
      {"0.0.0.0", false},         {"0.1.2.3", false},        {"10.1.2.3", false},      {"100.64.0.1", false},
      {"100.127.255.255", false}, {"127.0.0.1", false},      {"127.255.0.9", false},   {"169.254.169.254", false},
      {"172.16.0.1", false},      {"172.31.255.255", false}, {"192.168.1.1", false},   {"224.0.0.1", false},
      {"255.255.255.255", false}, {"198.18.0.1", false},
      {"2606:2800:220:1::1", true}, {"2001:4860:4860::8888", true},
      {"::", false},              {"::1", false},            {"fc00::1", false},       {"fd12:3456::1", false},
      {"fe80::1", false},         {"febf::1", false},        {"ff02::1", false},       {"2001:db8::1", false},
      {"::ffff:127.0.0.1", false}, {"::ffff:169.254.169.254", false}, {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},  {"64:ff9b::808:808", true},
  };
  // The address is streamed with each failure so the failing case can be told apart.
  for (const auto& [address, isPublic] : cases) EXPECT_EQ(Public(address), isPublic) << address;
}

TEST(TargetPolicyTest, TargetsAreRefusedWithTheirReasonUnlessAllowed) {
  const TargetPolicy strict;
  TargetPolicy local;
  local.allowLocal = true;
  TargetPolicy files;
  files.schemes = {"file"};
  // `policy` is held by reference; the three policies above outlive the array.
  struct Case {
    std::string target;
    const TargetPolicy& policy;
    const char* refusal;  // a part of it; "" for allowed
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/x", strict, "127.0.0.1, a local or private address (--allow-local"},
      {"https://[::1]/", strict, "::1, a local or private address"},
      {"http://169.254.169.254/latest/meta-data/", strict, "169.254.169.254"},
      {"http://10.0.0.8/", strict, "10.0.0.8"},
      {"http://localhost/", strict, "a local or private address"},
      {"http://user:pw@192.168.0.1:81/a?b#c", strict, "192.168.0.1"},
      {"{\"url\": \"http://127.0.0.1/\", \"output\": \"/tmp/x.png\"}", strict, "127.0.0.1"},
      {"http://127.0.0.1:8080/x", local, ""},
      {"{\"url\": \"http://127.0.0.1/\"}", local, ""},
      {"http://93.184.216.34/", strict, ""},
      {"file:///etc/passwd", strict, "its scheme is file (--allow-scheme file allows it)"},
      {"file:///etc/passwd", local, "its scheme is file"},
      {"/etc/passwd", strict, "a local file (--allow-scheme file"},
      {"/etc/passwd", files, ""},
      {"file:///etc/passwd", files, ""},
      {"ftp://93.184.216.34/", strict, "its scheme is ftp"},
      {"javascript:alert(1)", local, "its scheme is javascript"},
      {"http:///nohost", strict, "no host"},
      {"{\"output\": \"x.png\"}", local, "no url"},
  };
  for (const Case& c : cases) {
    const std::string why = RefusedTarget(c.target, c.policy);
    // An empty expected refusal requires an empty result; otherwise the expected text need only
    // appear somewhere inside the message.
    if (*c.refusal == '\0')
      EXPECT_EQ(why, "") << c.target;
    else
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.target << ": " << why;
  }
}

}  // namespace
}  // namespace ss::host
