// The FTP client against real servers on 127.0.0.1 (pyftpdlib, and vsftpd
// where it can run) and against a scripted server for the faults real
// servers do not make.
#include "output/ftp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/resources/resources.h"
#include "platform/ui/ui.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.why();
    SetLanguageOverride(Language::English);
  }
  void TearDown() override { ClearLanguageOverride(); }
  HRESULT Connect(FtpClient& c, bool passive = true) {
    return c.Connect("127.0.0.1", server_.user(), server_.password(), passive, server_.port());
  }
  test::FtpServer server_;
  test::TempDir local_;
};

TEST_F(FtpClientTest, WalksAndCreatesFoldersLevelByLevel) {
  FtpClient c;
  ASSERT_EQ(Connect(c), S_OK);
  std::string start;
  ASSERT_EQ(c.GetCurrentFolder(&start), S_OK);
  EXPECT_EQ(start, "/");
  // x/y without create: 1, nothing made.
  EXPECT_EQ(c.ChangeFolder("x/y", false), 1);
  EXPECT_FALSE(fs::exists(server_.File("x")));
  // /a//b/ with create: a, then b inside a; the empty segment is skipped.
  ASSERT_EQ(c.ChangeFolder("/a//b/", true), S_OK);
  std::string now;
  ASSERT_EQ(c.GetCurrentFolder(&now), S_OK);
  EXPECT_EQ(now, "/a/b");
  EXPECT_TRUE(fs::is_directory(server_.File("a/b")));
  // A Japanese folder: the bytes on the wire are the bytes stored.
  ASSERT_EQ(c.ChangeFolder("/\xE7\x94\xBB\xE5\x83\x8F/p", true), S_OK);
  EXPECT_TRUE(fs::is_directory(server_.File("\xE7\x94\xBB\xE5\x83\x8F/p")));
}

TEST_F(FtpClientTest, NumbersByExactNamesAndUploadsInPieces) {
  fs::create_directories(server_.File("n"));
  FtpClient c;
  ASSERT_EQ(Connect(c), S_OK);
  ASSERT_EQ(c.ChangeFolder("n", false), S_OK);
  std::string body;
  // An empty folder gives 00.
  ASSERT_EQ(c.FindFreeRemoteNumber(2, "jpg", &body), S_OK);
  EXPECT_EQ(body, "00");
  test::WriteFile(server_.File("n/00.jpg"), "x");
  test::WriteFile(server_.File("n/01.JPG"), "x");
  ASSERT_EQ(c.FindFreeRemoteNumber(2, "jpg", &body), S_OK);
  EXPECT_EQ(body, "01");  // 01.JPG is another name
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n/%02d.jpg", i);
    test::WriteFile(server_.File(name), "");
  }
  EXPECT_EQ(c.FindFreeRemoteNumber(2, "jpg", &body), kFtpNoFreeNumber);
  ASSERT_EQ(c.FindFreeRemoteNumber(3, "jpg", &body), S_OK);
  EXPECT_EQ(body, "000");  // three digits are another name

  // Exactly one piece, nothing, several pieces, a Japanese name.
  struct Case {
    std::string remote;
    std::size_t size;
  } cases[] = {{"piece.bin", 10240}, {"empty.bin", 0}, {"three.bin", 10240 * 3 + 17},
               {"\xE5\x86\x99\xE7\x9C\x9F.png", 5000}};
  for (const Case& k : cases) {
    std::string data(k.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + k.size) & 0xFF);
    test::WriteFile(local_.File("src"), data);
    long long last = -1;
    c.onTransferred = [&](long long done, long long) { last = done; };
    ASSERT_EQ(c.UploadFile(k.remote, local_.File("src")), S_OK) << k.remote;
    EXPECT_EQ(test::ReadFile(server_.File("n/" + k.remote)), data) << k.remote;
    EXPECT_EQ(last, k.size ? static_cast<long long>(k.size) : -1) << k.remote;
    EXPECT_EQ(c.RemoteFileExists(k.remote), S_OK) << k.remote;
  }
  EXPECT_EQ(c.RemoteFileExists("absent.png"), 1);
  // A missing local file fails before anything is opened on the server.
  EXPECT_EQ(c.UploadFile("ghost.png", local_.File("none")), FtpErrorResult(kFtpErrFileNotFound));
  EXPECT_FALSE(fs::exists(server_.File("n/ghost.png")));
}

TEST_F(FtpClientTest, ActiveAndPassiveModesBothTransfer) {
  for (bool passive : {false, true}) {
    FtpClient c;
    ASSERT_EQ(Connect(c, passive), S_OK);
    std::string data(70000, 'a');
    test::WriteFile(local_.File("m"), data);
    std::string name = passive ? "passive.bin" : "active.bin";
    ASSERT_EQ(c.UploadFile(name, local_.File("m")), S_OK) << name;
    EXPECT_EQ(test::ReadFile(server_.File(name)), data);
    std::set<std::string> names;
    ASSERT_EQ(c.ListNames(&names), S_OK);
    EXPECT_TRUE(names.count(name));
  }
}

TEST_F(FtpClientTest, RefusedLoginsKeepTheServersWordsButNeverThePassword) {
  struct Case {
    std::string user, password;
    std::uint32_t error;
  } cases[] = {{server_.user(), "wrong-password", kFtpErrIncorrectPassword},
               {"nobody-here", server_.password(), kFtpErrIncorrectPassword}};
  for (const Case& k : cases) {
    FtpClient c;
    HRESULT hr = c.Connect("127.0.0.1", k.user, k.password, true, server_.port());
    EXPECT_EQ(hr, FtpErrorResult(k.error));
    std::string system, response;
    c.ErrorText(&system, &response);
    EXPECT_EQ(system, "The password was refused by the server.");
    EXPECT_NE(response.find("530"), std::string::npos) << response;
    EXPECT_EQ(response.find(k.password), std::string::npos);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.ChangeFolder("/", true), kFtpNotConnected);
  }
  FtpClient c;
  EXPECT_EQ(c.Connect("no-such-host.invalid", "u", "p", true, 21), FtpErrorResult(kFtpErrNameNotResolved));
}

TEST_F(FtpClientTest, TheConnectionTestCreatesTheBaseFolderAndSaysWhatFailed) {
  ScriptedBackend ui;
  SetUiBackend(&ui);
  FtpSettings s;
  s.server = "127.0.0.1";
  s.port = static_cast<std::uint32_t>(server_.port());
  s.user = server_.user();
  s.password = server_.password();
  s.passive = true;
  s.basePath = "public_html/thumbnails";
  EXPECT_EQ(FtpClient::TestConnection(s, 7), S_OK);
  EXPECT_TRUE(fs::is_directory(server_.File("public_html/thumbnails")));
  s.password = "bad-one";
  EXPECT_NE(FtpClient::TestConnection(s, 7), S_OK);
  SetUiBackend(nullptr);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].caption, "Succeeded");
  EXPECT_EQ(ui.boxes[0].text, "FTP connection test succeeded.");
  EXPECT_EQ(ui.boxes[0].type, MB_OK);
  EXPECT_EQ(ui.boxes[1].caption, "Failed");
  EXPECT_EQ(ui.boxes[1].text.rfind("Failed to connect FTP server: 127.0.0.1\n\nThe password was refused", 0), 0u)
      << ui.boxes[1].text;
  EXPECT_NE(ui.boxes[1].text.find("530"), std::string::npos);
  EXPECT_EQ(ui.boxes[1].text.find("bad-one"), std::string::npos);
}

TEST_F(FtpClientTest, CancelIsNoticedBetweenSteps) {
  HANDLE run = CreateEventA(nullptr, 1, 1, nullptr);
  FtpClient c;
  c.cancelEvent = run;
  ASSERT_EQ(Connect(c), S_OK);
  ResetEvent(run);
  EXPECT_EQ(c.ChangeFolder("q/r", true), 1);
  EXPECT_FALSE(fs::exists(server_.File("q")));
  std::string data(100000, 'z');
  test::WriteFile(local_.File("c"), data);
  EXPECT_EQ(c.UploadFile("c.bin", local_.File("c")), 1);
  CloseHandle(run);
}

TEST(FtpClientVsftpd, WorksAgainstASecondServer) {
  test::FtpServer server(test::FtpServer::Kind::Vsftpd);
  if (!server.running()) GTEST_SKIP() << server.why();
  test::TempDir local;
  for (bool passive : {true, false}) {
    FtpClient c;
    ASSERT_EQ(c.Connect("127.0.0.1", "anonymous", "", passive, server.port()), S_OK);
    // Relative to the login folder (the server may not shut the user in).
    std::string sub = passive ? "pub/p1//p2/" : "pub/a1/a2";
    ASSERT_EQ(c.ChangeFolder(sub, true), S_OK);
    std::string data(10240, 'v');
    test::WriteFile(local.File("v"), data);
    std::string body;
    ASSERT_EQ(c.FindFreeRemoteNumber(2, "png", &body), S_OK);
    EXPECT_EQ(body, "00");
    ASSERT_EQ(c.UploadFile("00.png", local.File("v")), S_OK);
    ASSERT_EQ(c.FindFreeRemoteNumber(2, "png", &body), S_OK);
    EXPECT_EQ(body, "01");
    std::string rel = passive ? "pub/p1/p2/00.png" : "pub/a1/a2/00.png";
    EXPECT_EQ(test::ReadFile(server.File(rel)), data);
    EXPECT_EQ(c.RemoteFileExists("00.png"), S_OK);
    EXPECT_EQ(c.RemoteFileExists("01.png"), 1);
  }
}

// The file takes its name on the server only once it is all there: an
// older file of that name is replaced whole, or stays as it was when the
// transfer is cancelled, and no partial file is left, whatever the server
// does about renaming.
TEST(FtpClientServers, AFileTakesItsNameOnlyWhenComplete) {
  struct Case {
    test::FtpServer::Kind kind;
    const char* options;
    const char* folder;  // below the server's root, writable
  } cases[] = {
      {test::FtpServer::Kind::Pyftpdlib, "", ""},
      {test::FtpServer::Kind::Pyftpdlib, "rename-keeps", ""},
      {test::FtpServer::Kind::Pyftpdlib, "no-rename", ""},
      {test::FtpServer::Kind::Vsftpd, "", "pub"},
  };
  test::TempDir local;
  std::string data(200000, 'n');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  test::WriteFile(local.File("new"), data);
  for (const Case& k : cases) {
    test::FtpServer server(k.kind, k.options);
    if (!server.running()) {
      ASSERT_EQ(k.kind, test::FtpServer::Kind::Vsftpd) << server.why();
      continue;  // vsftpd cannot run here
    }
    const std::string dir = server.File(k.folder);
    auto names = [&] {
      std::vector<std::string> out;
      for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
      return out;
    };
    HANDLE run = CreateEventA(nullptr, 1, 1, nullptr);
    FtpClient c;
    c.cancelEvent = run;
    c.bufferSize = 4096;
    const std::string user = k.kind == test::FtpServer::Kind::Vsftpd ? "anonymous" : server.user();
    ASSERT_EQ(c.Connect("127.0.0.1", user, server.password(), true, server.port()), S_OK) << k.options;
    if (*k.folder) ASSERT_EQ(c.ChangeFolder(k.folder, false), S_OK);

    // Cancelled half way: the old file as it was, nothing else.
    test::WriteFile(dir + "/x.bin", "old");
    c.onTransferred = [&](long long done, long long) {
      if (done >= 100000) ResetEvent(run);
    };
    EXPECT_EQ(c.UploadFile("x.bin", local.File("new")), 1) << k.options;
    EXPECT_EQ(test::ReadFile(dir + "/x.bin"), "old") << k.options;
    EXPECT_EQ(names(), std::vector<std::string>{"x.bin"}) << k.options;

    // Complete: the new file whole under the name, nothing else.
    SetEvent(run);
    c.onTransferred = nullptr;
    ASSERT_EQ(c.Connect("127.0.0.1", user, server.password(), true, server.port()), S_OK) << k.options;
    if (*k.folder) ASSERT_EQ(c.ChangeFolder(k.folder, false), S_OK);
    EXPECT_EQ(c.UploadFile("x.bin", local.File("new")), S_OK) << k.options;
    EXPECT_TRUE(test::ReadFile(dir + "/x.bin") == data) << k.options;
    EXPECT_EQ(names(), std::vector<std::string>{"x.bin"}) << k.options;
    c.Close();
    CloseHandle(run);
  }
}

// ---------------------------------------------------------------- faults

// A scripted server: answers the control connection from a function of the
// command, on a thread of its own.
class ScriptedServer {
 public:
  using Script = std::function<void(int fd, ScriptedServer& self)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    socklen_t l = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int fd = accept(listen_, nullptr, nullptr);
      if (fd >= 0) {
        script_(fd, *this);
        close(fd);
      }
    });
  }
  ~ScriptedServer() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
    for (int fd : extra_) close(fd);
  }
  int port() const { return port_; }
  static void Say(int fd, const std::string& s) { (void)send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  // The next command line (without CR LF); "" when the client went away.
  static std::string Read(int fd) {
    std::string line;
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
      if (c == '\n') break;
      if (c != '\r') line += c;
    }
    return line;
  }
  // Logs in any user and answers TYPE.
  static bool Greet(int fd) {
    Say(fd, "220 scripted\r\n");
    if (Read(fd).rfind("USER", 0) != 0) return false;
    Say(fd, "331 password please\r\n");
    if (Read(fd).rfind("PASS", 0) != 0) return false;
    Say(fd, "230 in\r\n");
    if (Read(fd).rfind("TYPE", 0) != 0) return false;
    Say(fd, "200 binary\r\n");
    return true;
  }
  // A passive data listener; returns its port.
  int OpenData() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(l, 1);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    extra_.push_back(l);
    dataListen_ = l;
    return ntohs(a.sin_port);
  }
  int dataListen_ = -1;

 private:
  Script script_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> extra_;
};

// The expectation of a step that may fail in more than one way.
constexpr HRESULT kAnyError = MakeHResult(0xFFFFFFFF);

struct Fault {
  const char* name;
  ScriptedServer::Script script;
  // What the client does after connecting (connect itself when null).
  std::function<HRESULT(FtpClient&, const std::string& local)> step;
  HRESULT expected;
};

TEST(FtpClientFaults, BadServersEndInBoundedTimeWithAnError) {
  SetLanguageOverride(Language::English);
  test::TempDir local;
  test::WriteFile(local.File("pic"), std::string(50000, 'p'));
  auto upload = [](FtpClient& c, const std::string& l) { return c.UploadFile("x.png", l); };
  std::vector<Fault> faults = {
      {"garbage instead of a greeting",
       [](int fd, ScriptedServer&) {
         ScriptedServer::Say(fd, "HELLO there, I am not FTP\r\n");
         ScriptedServer::Read(fd);
       },
       nullptr, FtpErrorResult(kFtpErrBadResponse)},
      {"never answers",
       [](int fd, ScriptedServer&) { ScriptedServer::Read(fd); },
       nullptr, FtpErrorResult(kFtpErrTimeout)},
      {"closes after the greeting",
       [](int fd, ScriptedServer&) { ScriptedServer::Say(fd, "220 hi\r\n"); },
       nullptr, kAnyError},
      {"an endless line, then silence",
       [](int fd, ScriptedServer&) {
         std::string junk(1 << 20, 'A');
         ScriptedServer::Say(fd, "220-" + junk);
         ScriptedServer::Read(fd);
       },
       nullptr, FtpErrorResult(kFtpErrTimeout)},
      {"multi-line replies split across writes",
       [](int fd, ScriptedServer&) {
         for (const char* part : {"220-wel", "come\r\n220-second line\r\n22", "0 ready\r\n"}) {
           ScriptedServer::Say(fd, part);
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
         ScriptedServer::Read(fd);
         ScriptedServer::Say(fd, "331-need\r\n331 password\r\n");
         ScriptedServer::Read(fd);
         ScriptedServer::Say(fd, "230 ok\r\n");
         ScriptedServer::Read(fd);
         ScriptedServer::Say(fd, "200 ok\r\n");
         ScriptedServer::Read(fd);
       },
       [](FtpClient&, const std::string&) { return S_OK; }, S_OK},
      {"passive reply pointing at another host",
       [](int fd, ScriptedServer&) {
         if (!ScriptedServer::Greet(fd)) return;
         ScriptedServer::Read(fd);  // EPSV
         ScriptedServer::Say(fd, "500 no EPSV\r\n");
         ScriptedServer::Read(fd);  // PASV
         ScriptedServer::Say(fd, "227 Entering Passive Mode (10,9,8,7,200,10)\r\n");
         ScriptedServer::Read(fd);
       },
       upload, FtpErrorResult(kFtpErrDataRefused)},
      {"a data connection never opened (active)",
       [](int fd, ScriptedServer&) {
         if (!ScriptedServer::Greet(fd)) return;
         ScriptedServer::Read(fd);  // PORT
         ScriptedServer::Say(fd, "200 ok\r\n");
         ScriptedServer::Read(fd);  // STOR
         ScriptedServer::Say(fd, "150 go ahead\r\n");
         ScriptedServer::Read(fd);
       },
       upload, FtpErrorResult(kFtpErrTimeout)},
      {"closes in the middle of the transfer",
       [](int fd, ScriptedServer& self) {
         if (!ScriptedServer::Greet(fd)) return;
         ScriptedServer::Read(fd);  // EPSV
         int port = self.OpenData();
         ScriptedServer::Say(fd, "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
         ScriptedServer::Read(fd);  // STOR
         ScriptedServer::Say(fd, "150 go ahead\r\n");
         int d = accept(self.dataListen_, nullptr, nullptr);
         char buf[4000];
         (void)recv(d, buf, sizeof buf, MSG_WAITALL);
         // Reset rather than a polite close.
         struct linger lg {1, 0};
         setsockopt(d, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
         close(d);
         ScriptedServer::Say(fd, "426 connection closed; transfer aborted\r\n");
         ScriptedServer::Read(fd);
       },
       upload, kAnyError},
      {"garbage in the middle of a session",
       [](int fd, ScriptedServer&) {
         if (!ScriptedServer::Greet(fd)) return;
         ScriptedServer::Read(fd);  // PWD
         ScriptedServer::Say(fd, "257 \"/\"\r\n");
         ScriptedServer::Read(fd);  // CWD
         ScriptedServer::Say(fd, "\x01\x02 not a reply at all\r\n250 late\r\n");
         ScriptedServer::Read(fd);
       },
       [](FtpClient& c, const std::string&) {
         HRESULT hr = c.ChangeFolder("a/b", true);
         // The connection is given up: nothing later reads the stale line.
         return c.Connected() ? S_OK : hr;
       },
       FtpErrorResult(kFtpErrBadResponse)},
      {"refuses a folder half way down",
       [](int fd, ScriptedServer&) {
         if (!ScriptedServer::Greet(fd)) return;
         for (;;) {
           std::string cmd = ScriptedServer::Read(fd);
           if (cmd.empty()) return;
           if (cmd == "PWD") ScriptedServer::Say(fd, "257 \"/\" is current\r\n");
           else if (cmd == "CWD /" || cmd == "CWD a") ScriptedServer::Say(fd, "250 ok\r\n");
           else if (cmd == "MKD b") ScriptedServer::Say(fd, "550 b: permission denied\r\n");
           else ScriptedServer::Say(fd, "550 no such folder\r\n");
         }
       },
       [](FtpClient& c, const std::string&) { return c.ChangeFolder("/a/b/c", true); },
       FtpErrorResult(kFtpErrExtended)},
  };
  for (Fault& f : faults) {
    ScriptedServer server(f.script);
    FtpClient c;
    c.timeoutMs = 700;
    auto start = std::chrono::steady_clock::now();
    bool passive = std::string(f.name).find("active") == std::string::npos;
    HRESULT hr = c.Connect("127.0.0.1", "u", "pw-secret", passive, static_cast<std::uint32_t>(server.port()));
    if (f.step && hr == S_OK) hr = f.step(c, local.File("pic"));
    auto took = std::chrono::steady_clock::now() - start;
    if (f.expected == kAnyError) EXPECT_LT(hr, 0) << f.name;
    else EXPECT_EQ(hr, f.expected) << f.name;
    EXPECT_LT(took, std::chrono::seconds(5)) << f.name;
    std::string system, response;
    c.ErrorText(&system, &response);
    EXPECT_LE(response.size(), 1023u) << f.name;
    EXPECT_EQ(response.find("pw-secret"), std::string::npos) << f.name;
    if (std::string(f.name) == "closes after the greeting") {
      // Closed, or reset when our command was still unread: either way gone.
      EXPECT_TRUE(hr == FtpErrorResult(kFtpErrConnectionAborted) || hr == FtpErrorResult(kFtpErrConnectionReset));
      EXPECT_FALSE(c.Connected());
    }
    if (std::string(f.name) == "refuses a folder half way down") {
      EXPECT_NE(response.find("permission denied"), std::string::npos);
    }
    c.Close();
  }
  ClearLanguageOverride();
}

TEST(FtpReplyReader, ReadsRepliesInBoundedMemory) {
  struct Case {
    std::string bytes;
    int code;  // -1: incomplete
    std::string text;
  } cases[] = {
      {"220 ready\r\n", 220, "220 ready"},
      {"230-one\r\n two\r\n230 done\r\n", 230, "230-one\n two\n230 done"},
      {"230-one\r\n231 not the end\r\n230 end\r\n", 230, "230-one\n231 not the end\n230 end"},
      {"2x0 what\r\n", 0, "2x0 what"},
      {"\r\n", 0, ""},
      {"250", -1, ""},
      {"600 out of range\r\n", 0, "600 out of range"},
  };
  for (const Case& k : cases) {
    FtpReplyReader r;
    r.Feed(k.bytes);
    if (k.code < 0) {
      EXPECT_FALSE(r.Complete()) << k.bytes;
      continue;
    }
    ASSERT_TRUE(r.Complete()) << k.bytes;
    EXPECT_EQ(r.Code(), k.code) << k.bytes;
    EXPECT_EQ(r.Text(), k.text) << k.bytes;
  }
  FtpReplyReader r;
  std::string huge = "220-" + std::string(100000, 'x') + "\r\n";
  for (int i = 0; i < 50; ++i) r.Feed(huge);
  r.Feed("220 end\r\n");
  ASSERT_TRUE(r.Complete());
  EXPECT_LE(r.Text().size(), FtpReplyReader::kMaxText);
  // The bytes after a complete reply stay for the next one.
  FtpReplyReader two;
  std::string both = "200 a\r\n201 b\r\n";
  std::size_t used = two.Feed(both);
  EXPECT_EQ(used, 7u);
  EXPECT_EQ(two.Code(), 200);
}

}  // namespace
}  // namespace ss
