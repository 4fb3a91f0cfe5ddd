// What a run asks pages with (user agent, extra headers, cookies, HTTP
// authentication, colour scheme), the HTTP status of the page shown, and
// the user's scripts run in it.
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/browser/browser_internal.h"

namespace ss {
namespace {

// The characters of an HTTP token (a header's name).
bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

bool CheckHeaderLine(const std::string& line, std::string* name, std::string* value, std::string* why) {
  name->clear();
  value->clear();
  why->clear();
  const std::string shown = browser::OneLine(line, 80);
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      *why = "the header \"" + shown + "\" holds a line break: give one header, \"Name: value\", on one line";
      return false;
    }
    if ((u < 0x20 && c != '\t') || u == 0x7F) {
      *why = "the header \"" + shown + "\" holds a control character, which no header can hold";
      return false;
    }
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    *why = "\"" + shown + "\" is not a header: write it as \"Name: value\"";
    return false;
  }
  std::string n = line.substr(0, colon);
  if (n.empty()) {
    *why = "the header \"" + shown + "\" has no name before its \":\"";
    return false;
  }
  for (char c : n)
    if (!IsTokenChar(static_cast<unsigned char>(c))) {
      *why = "the header name \"" + browser::OneLine(n, 60) +
             "\" holds a character a header name cannot have (letters, digits and !#$%&'*+-.^_`|~ only)";
      return false;
    }
  std::string v = line.substr(colon + 1);
  const std::size_t first = v.find_first_not_of(" \t");
  const std::size_t last = v.find_last_not_of(" \t");
  v = first == std::string::npos ? std::string() : v.substr(first, last - first + 1);
  if (!IsUtf8Text(v)) {
    *why = "the value of the header " + n + " is not UTF-8 text";
    return false;
  }
  *name = std::move(n);
  *value = std::move(v);
  return true;
}

namespace browser {
namespace {

using devtools::ObjectOr;
using devtools::StringOr;

// The origin of an address ("http://host:port"), in lower case; "" for one
// without a host.
std::string OriginOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::size_t end = url.find_first_of("/?#", scheme + 3);
  if (end == std::string::npos) end = url.size();
  std::string origin = url.substr(0, end);
  // Credentials in the address are no part of its origin.
  if (const std::size_t at = origin.rfind('@'); at != std::string::npos && at > scheme)
    origin.erase(scheme + 3, at - scheme - 2);
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The scheme's own port is the same origin.
  const auto dropPort = [&origin](const char* prefix, const std::string& port) {
    if (origin.rfind(prefix, 0) == 0 && origin.size() > port.size() &&
        origin.compare(origin.size() - port.size(), port.size(), port) == 0)
      origin.resize(origin.size() - port.size());
  };
  dropPort("http://", ":80");
  dropPort("https://", ":443");
  return origin;
}

// Cookies Chromium refused, told once a process (by name and domain).
std::mutex refusedMu;
std::set<std::string> refusedTold;

Json CookieParam(const BrowserCookie& c) {
  Json p = {{"name", c.name}, {"value", c.value}, {"path", c.path}, {"secure", c.secure}, {"httpOnly", c.httpOnly}};
  if (c.hostOnly) {
    // A cookie of one host is set through an address of it.
    p["url"] = std::string(c.secure ? "https://" : "http://") + c.domain + c.path;
  } else {
    p["domain"] = "." + c.domain;
  }
  if (c.expires > 0) p["expires"] = c.expires;
  if (!c.sameSite.empty()) p["sameSite"] = c.sameSite;
  return p;
}

}  // namespace

bool Tab::SetRunIdentity(const BrowserOptions& options, std::string* why) {
  why->clear();
  for (char c : options.userAgent)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      *why = "the user agent holds a line break or another control character, which no header can hold";
      return false;
    }
  if (!IsUtf8Text(options.userAgent)) {
    *why = "the user agent is not UTF-8 text";
    return false;
  }
  for (const auto& [name, value] : options.extraHeaders) {
    std::string n, v;
    if (!CheckHeaderLine(name + ": " + value, &n, &v, why)) return false;
    if (n != name) {
      *why = "the header name \"" + OneLine(name, 60) + "\" is not an HTTP token";
      return false;
    }
  }
  if (!options.colorScheme.empty() && options.colorScheme != "light" && options.colorScheme != "dark") {
    *why = "the colour scheme \"" + OneLine(options.colorScheme, 40) + "\" is not light or dark";
    return false;
  }
  for (const BrowserCookie& c : options.cookies)
    if (c.name.empty() || c.domain.empty()) {
      *why = "a cookie given has no name or no domain";
      return false;
    }
  std::lock_guard<std::mutex> lock(mu_);
  userAgent_ = options.userAgent;
  extraHeaders_ = options.extraHeaders;
  cookies_ = options.cookies;
  colorScheme_ = options.colorScheme;
  authUser_ = options.httpUser;
  authPassword_ = options.httpUser.empty() ? std::string() : options.httpPassword;
  return true;
}

std::vector<std::pair<std::string, Json>> Tab::IdentityCalls() const {
  std::vector<std::pair<std::string, Json>> calls;
  std::lock_guard<std::mutex> lock(mu_);
  if (!userAgent_.empty()) calls.emplace_back("Network.setUserAgentOverride", Json{{"userAgent", userAgent_}});
  if (!extraHeaders_.empty()) {
    Json headers = Json::object();
    for (const auto& [name, value] : extraHeaders_) {
      // HTTP names are the same in any letter case: one entry each.
      std::string key = name;
      for (auto it = headers.begin(); it != headers.end(); ++it) {
        std::string a = it.key(), b = name;
        for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (a == b) key = it.key();
      }
      if (headers.contains(key)) headers[key] = headers[key].get<std::string>() + ", " + value;
      else headers[key] = value;
    }
    calls.emplace_back("Network.setExtraHTTPHeaders", Json{{"headers", headers}});
  }
  if (!colorScheme_.empty())
    calls.emplace_back("Emulation.setEmulatedMedia",
                       Json{{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", colorScheme_}}})}});
  return calls;
}

Json Tab::BaseMediaFeatures() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (colorScheme_.empty()) return Json::array();
  return Json::array({{{"name", "prefers-color-scheme"}, {"value", colorScheme_}}});
}

HRESULT Tab::ApplyIdentity() {
  HRESULT hr;
  for (const auto& [method, params] : IdentityCalls()) {
    if (Failed(hr = Call(method, params, nullptr, 10000))) {
      const char* what = method == "Network.setUserAgentOverride" ? "the user agent"
                         : method == "Network.setExtraHTTPHeaders" ? "the extra headers"
                                                                    : "the colour scheme";
      SetLastError(std::string("Chromium did not take ") + what + ": " + OneLine(tlsLastErrorValue(), 200));
      return hr;
    }
  }
  std::vector<BrowserCookie> cookies;
  bool auth;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cookies = cookies_;
    auth = !authUser_.empty();
  }
  // Cookies whose time has passed would only delete the browser's own.
  const double now = static_cast<double>(std::time(nullptr));
  Json params = Json::array();
  std::vector<const BrowserCookie*> sent;
  for (const BrowserCookie& c : cookies) {
    if (c.expires > 0 && c.expires <= now) continue;
    params.push_back(CookieParam(c));
    sent.push_back(&c);
  }
  if (!params.empty()) {
    if (Failed(hr = Call("Network.setCookies", {{"cookies", params}}, nullptr, 30000))) {
      if (hr == RPC_E_SERVER_DIED || hr == RPC_E_DISCONNECTED || !Open()) return hr;
      // Refused as a whole for one cookie it will not take: each is set on
      // its own.
      for (const Json& one : params) Call("Network.setCookie", one, nullptr, 10000);
    }
    // Chromium leaves out, without a word, a cookie it will not keep (one
    // for every site that is not secure...): those missing are told.
    Json urls = Json::array();
    for (const Json& one : params) urls.push_back(devtools::StringOr(one, "url", ""));
    for (std::size_t i = 0; i < sent.size(); ++i)
      if (urls[i].get<std::string>().empty())
        urls[i] = std::string(sent[i]->secure ? "https://" : "http://") + sent[i]->domain + sent[i]->path;
    Json r;
    if (Succeeded(Call("Network.getCookies", {{"urls", urls}}, &r, 30000))) {
      const Json& kept = devtools::ArrayOr(r, "cookies");
      for (const BrowserCookie* c : sent) {
        bool found = false;
        for (const Json& k : kept) {
          std::string domain = StringOr(k, "domain");
          if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
          if (StringOr(k, "name") == c->name && domain == c->domain && StringOr(k, "path") == c->path) {
            found = true;
            break;
          }
        }
        if (found) continue;
        const std::string key = c->name + "\t" + c->domain + "\t" + c->path;
        bool tell;
        {
          std::lock_guard<std::mutex> lock(refusedMu);
          tell = refusedTold.insert(key).second;
        }
        if (tell)
          Notice("Chromium did not take the cookie " + OneLine(c->name, 80) + " of " + OneLine(c->domain, 100) +
                 " (a cookie for every site must be secure; a secure one needs an https page...): the pages are "
                 "loaded without it");
      }
    }
  }
  if (auth && Failed(hr = SetRequestInterception(false))) {
    SetLastError("Chromium cannot answer HTTP authentication for the page: " + OneLine(tlsLastErrorValue(), 200));
    return hr;
  }
  return S_OK;
}

HRESULT Tab::SetRequestInterception(bool held) {
  bool auth;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auth = !authUser_.empty();
  }
  // With credentials, every request is seen (and let on at once unless the
  // page is held): a challenge is only told of requests that are.
  if (auth)
    return Call("Fetch.enable",
                {{"handleAuthRequests", true},
                 {"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
                nullptr);
  if (held)
    return Call("Fetch.enable",
                {{"patterns", Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"},
                                            {"requestStage", "Request"}}})}},
                nullptr);
  return Call("Fetch.disable", Json::object(), nullptr);
}

void Tab::OnRequestPaused(const std::string& session, const Json& params) {
  std::string id;
  if (!devtools::StringMember(params, "requestId", &id) || id.empty()) return;
  const Json& request = devtools::ObjectOr(params, "request");
  const std::string url = StringOr(request, "url");
  const bool get = StringOr(request, "method") == "GET";
  const std::string frame = StringOr(params, "frameId");
  // (A request of another type than a document is never put off.)
  const bool document = StringOr(params, "resourceType", "Document") == "Document";
  std::lock_guard<std::mutex> lock(holdMu);
  if (hold.held && get && document && !url.empty() && !frame.empty()) {
    hold.putOff[frame] = url;
    conn_->Post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}}, session);
  } else {
    conn_->Post("Fetch.continueRequest", {{"requestId", id}}, session);
  }
}

void Tab::OnAuthRequired(const std::string& session, const Json& params) {
  const std::string id = StringOr(params, "requestId");
  if (id.empty()) return;
  const Json& challenge = ObjectOr(params, "authChallenge");
  const std::string origin = OriginOf(StringOr(challenge, "origin"));
  const std::string url = StringOr(ObjectOr(params, "request"), "url");
  // Not answered: refused at once, as Chromium does without anyone to ask
  // (left to Chromium here, the request would wait for ever).
  Json answer = {{"response", "CancelAuth"}};
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the page's own server gets the credentials: the top document
    // (wherever its redirects lead) and the requests of its origin.
    const bool topDocument = StringOr(params, "resourceType") == "Document" &&
                             StringOr(params, "frameId") == mainFrameId_ && !mainFrameId_.empty();
    const bool pageOrigin = !origin.empty() && origin == OriginOf(mainUrl_);
    if (!authUser_.empty() && StringOr(challenge, "source", "Server") == "Server" && (topDocument || pageOrigin)) {
      if (authAnswered_.size() > 4096) authAnswered_.clear();
      // Asked again for a request already answered: the credentials are
      // wrong there, and its refusal is what the page shows.
      const bool again = authAnswered_.count(id) || (!url.empty() && authAnswered_.count("url " + url));
      if (again) {
        answer["response"] = "CancelAuth";
        refused = true;
      } else {
        authAnswered_.insert(id);
        if (!url.empty()) authAnswered_.insert("url " + url);
        answer = {{"response", "ProvideCredentials"}, {"username", authUser_}, {"password", authPassword_}};
      }
    }
  }
  conn_->Post("Fetch.continueWithAuth", {{"requestId", id}, {"authChallengeResponse", answer}}, session);
  if (refused)
    Notice("the server " + OneLine(origin, 200) +
           " did not accept the user name and password given for HTTP authentication: what it shows instead (its "
           "refusal) is the page");
}

int Tab::HttpStatus() {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = documentStatus_.find(shownLoader_);
  return it == documentStatus_.end() ? 0 : it->second;
}

void Tab::NoteDocumentStatus(const std::string& loader, const Json& response) {
  // (Called with mu_ held.) Only an HTTP answer has a status.
  const std::string url = StringOr(response, "url");
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const int status = http ? devtools::Int32Or(response, "status", 0) : 0;
  if (!documentStatus_.count(loader)) statusOrder_.push_back(loader);
  documentStatus_[loader] = status >= 100 && status <= 999 ? status : 0;
  while (statusOrder_.size() > 32) {
    documentStatus_.erase(statusOrder_.front());
    statusOrder_.pop_front();
  }
}

HRESULT Tab::EvaluateScript(const std::string& expression, bool awaitPromise, int timeoutMs, std::string* resultJson,
                            std::string* why) {
  resultJson->clear();
  why->clear();
  const int bound = std::max(1, timeoutMs);
  const std::string seconds = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%g", bound / 1000.0);
    return std::string(text);
  }();
  Json r;
  // A script that never yields is ended by Chromium at the bound (its
  // answer is then given a moment to arrive, so the renderer is known
  // free); a promise never settled is given up here (the page goes on).
  HRESULT hr = Call("Runtime.evaluate",
                    {{"expression", expression},
                     {"returnByValue", true},
                     {"awaitPromise", awaitPromise},
                     {"silent", true},
                     {"timeout", bound}},
                    &r, awaitPromise ? bound : bound + 2000);
  if (hr == BROWSER_E_TIMEOUT) {
    *why = std::string("the script ") + (awaitPromise ? "or its promise " : "") + "did not finish within " + seconds +
           " s";
    SetLastError(*why);
    return BROWSER_E_SCRIPT_TIMEOUT;
  }
  if (hr == E_FAIL) {
    const std::string message = tlsLastErrorValue();
    // Chromium ends a script at the bound either as an exception of the
    // script or as a refusal of the call, as it happens to be caught.
    if (message.find("Execution was terminated") != std::string::npos) {
      *why = "the script did not finish within " + seconds + " s";
      SetLastError(*why);
      return BROWSER_E_SCRIPT_TIMEOUT;
    }
    if (message.find("navigated or closed") != std::string::npos ||
        message.find("context was destroyed") != std::string::npos ||
        message.find("Cannot find default execution context") != std::string::npos) {
      *why = "the page moved on to another while the script ran";
      SetLastError(*why);
      return RPC_E_DISCONNECTED;
    }
    // Chromium's refusal of the value (a cycle, an object too deep).
    *why = "the script's value cannot be given as JSON (" + OneLine(message, 200) + ")";
    SetLastError(*why);
    return BROWSER_E_SCRIPT_FAILED;
  }
  if (Failed(hr)) {
    *why = tlsLastErrorValue();
    return hr;
  }
  if (const Json* details = devtools::ObjectMember(r, "exceptionDetails")) {
    const Json& exception = ObjectOr(*details, "exception");
    std::string text = StringOr(*details, "text", "Uncaught");
    std::string what = StringOr(exception, "description");
    if (what.empty()) {
      if (const Json* v = devtools::Member(exception, "value")) what = v->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // The stack that follows the message is not for the person.
    what = what.substr(0, what.find('\n'));
    if (what.find("Execution was terminated") != std::string::npos || text.find("terminated") != std::string::npos) {
      *why = "the script did not finish within " + seconds + " s";
      SetLastError(*why);
      return BROWSER_E_SCRIPT_TIMEOUT;
    }
    *why = OneLine(what.empty() ? text : text + " " + what, 500);
    SetLastError(*why);
    return BROWSER_E_SCRIPT_FAILED;
  }
  const Json& result = ObjectOr(r, "result");
  if (const std::string special = StringOr(result, "unserializableValue"); !special.empty()) {
    if (special == "-0") *resultJson = "0";
    else if (special == "Infinity" || special == "-Infinity") *resultJson = "\"" + special + "\"";
    else if (special.size() > 1 && special.back() == 'n' &&
             special.find_first_not_of("-0123456789", 0) == special.size() - 1)
      *resultJson = special.substr(0, special.size() - 1);
    else *resultJson = "null";  // NaN
    return S_OK;
  }
  const Json* value = devtools::Member(result, "value");
  *resultJson = value ? value->dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
  return S_OK;
}

}  // namespace browser
}  // namespace ss
