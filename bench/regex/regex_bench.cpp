// bench_regex: the URL rules' regular-expression engine beside std::regex
// (ECMAScript) in the same run.
//
//   bench_regex [URLS]     (default 10000)
//
// 1. Twenty typical URL rules applied in turn to URLS generated addresses,
//    once with each pattern compiled once beforehand and once as a capture
//    applies them (every rule compiled afresh for every address), both with
//    our engine and with std::regex (the same rules in its syntax). Prints
//    the times and the ratio ours / std::regex; goal: at most 1.0. The
//    results of both are compared, address by address.
// 2. Patterns that take a plain backtracking matcher exponential time, on a
//    text of 3000 letters "a": ours must answer each in under 10 ms;
//    std::regex runs in a child process (it may take too long or overflow
//    its stack), limited to 10 s, and its time or its failure is printed.
// Exit status: 0 when both goals are met, 1 when one is missed, 2 on an error.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "settings/url_correction.h"

namespace {

using Clock = std::chrono::steady_clock;
// Milliseconds elapsed on the steady clock since `since`, as a fraction, so short runs still show.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// One rule in two syntaxes. The table pairs our braces with ECMAScript's capturing parentheses,
// our parentheses with (?:...), and our \N back references with $N in the format. Each pair must
// give the same text on every generated address.
struct Rule {
  const char* ours;
  const char* oursReplacement;
  const char* ecma;
  const char* ecmaFormat;
};

const Rule kRules[] = {
    {"^http://", "https://", "^http://", "https://"},
    {"www\\.", "", "www\\.", ""},
    {"\\?utm_[a-z]+=[^&]*", "?", "\\?utm_[a-z]+=[^&]*", "?"},
    {"&utm_[a-z]+=[^&]*", "", "&utm_[a-z]+=[^&]*", ""},
    {"/index\\.html?$", "/", "/index\\.html?$", "/"},
    {"#.*$", "", "#.*$", ""},
    {"{\\d+}/{\\d+}/{\\d+}", "\\3-\\2-\\1", "([0-9]+)/([0-9]+)/([0-9]+)", "$3-$2-$1"},
    {":80/", "/", ":80/", "/"},
    {"{[a-z]+}\\.example\\.com", "\\1.example.org", "([a-z]+)\\.example\\.com", "$1.example.org"},
    {"sessionid=\\h+", "sessionid=X", "sessionid=[0-9a-fA-F]+", "sessionid=X"},
    {"/amp/", "/", "/amp/", "/"},
    {"\\.php\\?id=\\z", ".php", "\\.php\\?id=[0-9]+", ".php"},
    {"{[^/.]+}\\.s3\\.amazonaws\\.com", "s3/\\1", "([^/.]+)\\.s3\\.amazonaws\\.com", "s3/$1"},
    {"m\\.wikipedia", "wikipedia", "m\\.wikipedia", "wikipedia"},
    {"ref=[a-z_]+", "ref=", "ref=[a-z_]+", "ref="},
    {"(mobile|amp)\\.", "", "(?:mobile|amp)\\.", ""},
    {"/{[a-z]+}\\.html$", "/\\1", "/([a-z]+)\\.html$", "/$1"},
    {"%20", "_", "%20", "_"},
    {"/+$", "", "/+$", ""},
    {"{[a-z]+}://{[^/]+}/~{\\w}", "\\1://\\2/users/\\3", "([a-z]+)://([^/]+)/~([a-zA-Z]+)", "$1://$2/users/$3"},
};
// The number of rules comes from the array itself, 20 here, so adding a rule needs no other
// change.
constexpr std::size_t kRuleCount = sizeof kRules / sizeof kRules[0];

// The fixed seed gives every run, and both engines, the same addresses: 2 schemes × 8 hosts × 10
// paths × 6 queries, 960 combinations. The modulus on each draw must equal that array's length.
std::vector<std::string> MakeUrls(std::size_t n) {
  std::mt19937 rng(12345);
  const char* schemes[] = {"http://", "https://"};
  const char* hosts[] = {"www.example.com", "news.example.com", "m.wikipedia.org", "bucket.s3.amazonaws.com",
                         "amp.site.jp", "shop.example.net:80", "blog.example.org", "mobile.example.com"};
  const char* paths[] = {"/2024/05/17/story", "/index.html", "/amp/article", "/~alice/notes", "/wiki/Main_Page",
                         "/item.php?id=12345", "/a/b/c/page.html", "/docs/My%20File.pdf", "/search/", "/"};
  const char* queries[] = {"", "?utm_source=feed&utm_medium=rss", "?q=regex&ref=nav_top", "#section-2",
                           "?sessionid=9f8e7d6c5b4a", "?page=3&utm_campaign=spring"};
  std::vector<std::string> urls;
  urls.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    urls.push_back(std::string(schemes[rng() % 2]) + hosts[rng() % 8] + paths[rng() % 10] + queries[rng() % 6]);
  return urls;
}

std::vector<ss::UrlCorrectionRule> OurRules() {
  std::vector<ss::UrlCorrectionRule> rules;
  for (const Rule& r : kRules) rules.push_back({r.ours, r.oursReplacement, 1});
  return rules;
}

int Part1(std::size_t n) {
  std::vector<std::string> urls = MakeUrls(n);
  // Any rule that does not compile ends the run with status 2 before anything is timed.
  std::vector<ss::Regex> compiled(kRuleCount);
  for (std::size_t i = 0; i < kRuleCount; ++i)
    if (ss::CompileRegex(kRules[i].ours, compiled[i]) != ss::RegexError::kNone) {
      std::fprintf(stderr, "bench_regex: rule %zu does not compile\n", i + 1);
      return 2;
    }
  std::vector<std::regex> peers;
  for (const Rule& r : kRules) peers.emplace_back(r.ecma, std::regex::ECMAScript);

  // Results are kept per address, so the comparison runs after both timed loops and adds to
  // neither time.
  std::vector<std::string> oursOut(n), peerOut(n);
  // Precompiled.
  auto t0 = Clock::now();
  for (std::size_t u = 0; u < n; ++u) {
    // Works on a copy, so the fresh-compile pass below starts from the same addresses.
    std::string s = urls[u];
    for (std::size_t i = 0; i < kRuleCount; ++i) s = ss::ApplyRegexRule(compiled[i], kRules[i].oursReplacement, s);
    oursOut[u] = std::move(s);
  }
  double oursMs = Ms(t0);
  t0 = Clock::now();
  for (std::size_t u = 0; u < n; ++u) {
    std::string s = urls[u];
    for (std::size_t i = 0; i < kRuleCount; ++i) s = std::regex_replace(s, peers[i], kRules[i].ecmaFormat);
    peerOut[u] = std::move(s);
  }
  double peerMs = Ms(t0);
  std::size_t differ = 0;
  for (std::size_t u = 0; u < n; ++u)
    if (oursOut[u] != peerOut[u]) {
      // The post-increment compares first, so the first three differing addresses (counts 0, 1 and
      // 2) are printed; the rest are only counted.
      if (differ++ < 3)
        std::fprintf(stderr, "  differs: %s\n    ours %s\n    std  %s\n", urls[u].c_str(), oursOut[u].c_str(),
                     peerOut[u].c_str());
    }

  // As a capture applies them: compiled afresh for every address.
  std::vector<ss::UrlCorrectionRule> rules = OurRules();
  t0 = Clock::now();
  // Times everything ApplyRules does for one address with the whole rule list.
  for (std::size_t u = 0; u < n; ++u) oursOut[u] = ss::ApplyRules(rules, urls[u]);
  double oursFreshMs = Ms(t0);
  t0 = Clock::now();
  for (std::size_t u = 0; u < n; ++u) {
    std::string s = urls[u];
    // Builds a std::regex for every rule and every address, 20 × n constructions in all, to match
    // the fresh pass on our side.
    for (const Rule& r : kRules) s = std::regex_replace(s, std::regex(r.ecma, std::regex::ECMAScript), r.ecmaFormat);
    peerOut[u] = std::move(s);
  }
  double peerFreshMs = Ms(t0);

  std::printf("%zu rules on %zu addresses\n", kRuleCount, n);
  // The ratio divides ours by std::regex; for example, 50 ms against 80 ms prints 0.625, which
  // meets the goal.
  std::printf("  compiled once:       ours %8.1f ms   std::regex %8.1f ms   ratio %.3f\n", oursMs, peerMs,
              oursMs / peerMs);
  std::printf("  compiled every time: ours %8.1f ms   std::regex %8.1f ms   ratio %.3f\n", oursFreshMs, peerFreshMs,
              oursFreshMs / peerFreshMs);
  std::printf("  addresses whose results differ: %zu\n", differ);
  // The goal needs all three: both ratios at most 1 and no differing address.
  bool met = oursMs <= peerMs && oursFreshMs <= peerFreshMs && differ == 0;
  std::printf("  goal (ratio <= 1.0, same results): %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}

// std::regex_search in a child process, at most `limitSeconds`.
std::string PeerInChild(const char* ecma, const std::string& text, int limitSeconds) {
  // The pipe carries the child's one-line report back to the parent.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // SIGALRM's default action ends the child after the limit, so the parent sees a runaway search
    // as death by that signal.
    alarm(static_cast<unsigned>(limitSeconds));
    auto t0 = Clock::now();
    bool found = false;
    try {
      std::regex re(ecma, std::regex::ECMAScript);
      found = std::regex_search(text, re);
    } catch (const std::exception& e) {
      std::string msg = std::string("threw: ") + e.what();
      (void)!write(fds[1], msg.data(), msg.size());
      // _exit skips the exit handlers and stdio flushing in the child, so output the parent had
      // buffered is not printed twice.
      _exit(0);
    }
    char buf[96];
    int len = std::snprintf(buf, sizeof buf, "%.2f ms (%s)", Ms(t0), found ? "match" : "no match");
    (void)!write(fds[1], buf, static_cast<std::size_t>(len));
    _exit(0);
  }
  // The parent closes its write end so that read sees end of file once the child exits or dies.
  close(fds[1]);
  std::string out;
  char buf[128];
  ssize_t r;
  while ((r = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A killed child is reported by its signal; the message already read is used only after a normal
  // exit.
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGALRM) return "gave up after " + std::to_string(limitSeconds) + " s";
    if (sig == SIGSEGV) return "crashed (stack overflow, signal 11)";
    return "killed by signal " + std::to_string(sig);
  }
  return out;
}

int Part2() {
  const struct {
    const char* ours;
    const char* ecma;
  } patterns[] = {
      {"(a|a)*c", "(?:a|a)*c"},       {"(a+)+b", "(?:a+)+b"},         {"(a|aa)*c", "(?:a|aa)*c"},
      {"((a+)+)+c", "(?:(?:a+)+)+c"}, {"(.*a)*x", "(?:.*a)*x"},       {"{a+}+c", "(a+)+c"},
      {"(a!b)*c", "(?:a(?!b))*c"},    {"(.!(a*b))*x", "(?:.(?!a*b))*x"}, {"^(a+)+$", "^(?:a+)+$"},
  };
  // The text holds no 'b', 'c' or 'x', so every pattern except the anchored one cannot match, and
  // a backtracker would try exponentially many ways to split the letters before failing.
  std::string text(3000, 'a');
  bool met = true;
  std::printf("\npatterns on 3000 letters \"a\" (ours: goal under 10 ms each)\n");
  for (const auto& p : patterns) {
    ss::Regex re;
    if (ss::CompileRegex(p.ours, re) != ss::RegexError::kNone) {
      std::fprintf(stderr, "bench_regex: %s does not compile\n", p.ours);
      return 2;
    }
    ss::RegexMatch m;
    ss::RegexStats stats;
    auto t0 = Clock::now();
    // Searches from position 0 and fills `stats` with the step count and with whether the step
    // budget ran out.
    bool found = ss::RegexSearch(re, text, 0, m, &stats);
    double ms = Ms(t0);
    // Hitting the step budget misses the goal even when the search was fast.
    if (ms >= 10.0 || stats.budgetExceeded) met = false;
    // Each std::regex run may take up to 10 s, so the nine patterns can add up to 90 s of waiting.
    std::printf("  %-14s ours %7.3f ms (%s, %llu steps)   std::regex %s\n", p.ours, ms, found ? "match" : "no match",
                static_cast<unsigned long long>(stats.steps), PeerInChild(p.ecma, text, 10).c_str());
  }
  std::printf("  goal (each under 10 ms): %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A count that is not a number comes back from strtoul as 0 and gets the usage message.
  std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  if (n == 0) {
    std::fprintf(stderr, "usage: bench_regex [URLS]\n");
    return 2;
  }
  int a = Part1(n);
  if (a == 2) return 2;
  int b = Part2();
  if (b == 2) return 2;
  // The status is 1 when either part missed its goal; errors have already returned 2.
  return a || b ? 1 : 0;
}
