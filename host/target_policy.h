// Which targets from a shared queue a worker captures. They are anyone's
// who can push to the queue, so by default only web pages on public
// addresses: http and https whose host's every address (as this machine
// resolves it) is neither loopback, link-local, private, shared, multicast
// or reserved, nor one of this machine's own. --allow-local opens the local
// addresses, --allow-scheme SCHEME (file, for local files) another scheme.
#pragma once

#include <sys/socket.h>

#include <set>
#include <string>

namespace ss::host {

struct TargetPolicy {
  bool allowLocal = false;
  std::set<std::string> schemes;  // further schemes allowed (lower case)
};

// Whether an address is one a page from anywhere may be loaded from: not
// loopback, unspecified, link-local (cloud metadata among them), private
// (RFC 1918, fc00::/7), shared (100.64/10), 0.0.0.0/8, multicast, reserved,
// benchmarking or documentation; IPv4 inside IPv6 (mapped, NAT64) as its
// IPv4 address.
bool IsPublicAddress(const sockaddr* address);

// Empty when the worker may capture `target` (a URL, a local file, or a
// JSON line whose "url" is one of those); else why not, for the person.
// Names are resolved here (getaddrinfo).
std::string RefusedTarget(const std::string& target, const TargetPolicy& policy);

}  // namespace ss::host
