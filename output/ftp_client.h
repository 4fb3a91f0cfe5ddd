// The FTP client of the upload and of the connection test: one control
// connection with a current folder on the server, passive (EPSV, then PASV)
// or active (EPRT/PORT) data connections, binary transfers, a time-out on
// every step and a cancel event tested between steps.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sync/sync.h"
#include "platform/ui/ui.h"

namespace ss {

// Result codes besides 0, 1 (cancelled) and the error numbers in COM form.
inline constexpr HRESULT kFtpNotConnected = MakeHResult(0x800707D1);
inline constexpr HRESULT kFtpNoFreeNumber = MakeHResult(0x800707D2);
inline constexpr HRESULT kFtpOutOfMemory = MakeHResult(0x8007000E);
// The server has no renaming (RNFR/RNTO); never returned by a public call.
inline constexpr HRESULT kFtpRenameUnsupported = MakeHResult(0x80070032);

// The error numbers the client records in lastError (the internet-transfer
// numbers the users' tools know, and a few of the system's own).
enum FtpErrorNumber : std::uint32_t {
  kFtpErrFileNotFound = 2,          // local file missing
  kFtpErrAccessDenied = 5,          // local file not readable
  kFtpErrReadFault = 30,            // reading the local file failed
  kFtpErrInvalidName = 123,         // a name the control connection cannot carry
  kFtpErrTimeout = 12002,           // no answer in time
  kFtpErrExtended = 12003,          // the server refused; see its response
  kFtpErrNameNotResolved = 12007,   // host name unknown
  kFtpErrIncorrectUserName = 12013, // the server refused the user name
  kFtpErrIncorrectPassword = 12014, // the server refused the password
  kFtpErrLoginFailure = 12015,      // the login was refused
  kFtpErrCannotConnect = 12029,     // no connection could be made
  kFtpErrConnectionAborted = 12030, // the server closed the connection
  kFtpErrConnectionReset = 12031,   // the connection was reset
  kFtpErrDataRefused = 12111,       // the data connection was refused or pointed elsewhere
  kFtpErrBadResponse = 12152,       // the server's reply could not be read
};

// The result code of an error number: 0x8007xxxx for a positive number.
HRESULT FtpErrorResult(std::uint32_t error);

// Reads FTP replies from the bytes of a control connection. A reply is one
// line "ddd text" or several lines from "ddd-text" to "ddd text" with the
// same code. Lines are cut at kMaxLine bytes and the reply's text at
// kMaxText (what is beyond is read and dropped), so any byte stream is read
// in bounded memory. A first line that does not start with three digits
// makes the reply bad.
class FtpReplyReader {
 public:
  static constexpr std::size_t kMaxLine = 1024;
  static constexpr std::size_t kMaxText = 4096;

  // Reads bytes until a reply is complete; the number of bytes used. After
  // a complete reply (Complete() true) the rest stays unread.
  std::size_t Feed(std::string_view bytes);
  bool Complete() const { return complete_; }
  // Valid when complete: the code 100..599, or 0 for a bad reply.
  int Code() const { return code_; }
  bool Bad() const { return complete_ && code_ == 0; }
  // The reply's lines joined with "\n" (the last line's text included).
  const std::string& Text() const { return text_; }
  // Starts a new reply.
  void Reset();

 private:
  void EndLine();
  std::string line_;
  bool lineCut_ = false;
  std::string text_;
  int code_ = 0;
  bool multi_ = false;
  bool complete_ = false;
  bool first_ = true;
};

// The connection values of the settings.
struct FtpSettings {
  std::string server;
  std::uint32_t port = 21;
  std::string user;
  std::string password;
  bool passive = false;
  std::string basePath;
};

struct FTPBlogValues;
// The connection values of the FTP settings group.
FtpSettings FtpSettingsOf(const FTPBlogValues& values);

class FtpClient {
 public:
  FtpClient() = default;
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  std::uint32_t lastError = 0;
  std::string agentName = "CFTP";
  // Not owned. When set, a step counts as cancelled when the event is not
  // signalled at the moment it is tested.
  HANDLE cancelEvent = 0;
  std::uint32_t bufferSize = 10240;
  std::uint32_t timeoutMs = 10000;
  // Told the bytes sent after each piece of an upload (optional).
  std::function<void(long long done, long long total)> onTransferred;

  HRESULT Connect(const std::string& server, const std::string& user, const std::string& password, bool passive,
                  std::uint32_t port);
  void Close();
  bool Connected() const { return control_ >= 0; }

  HRESULT ChangeFolder(const std::string& path, bool create);
  HRESULT GetCurrentFolder(std::string* folder);
  HRESULT ListNames(std::set<std::string>* names);
  HRESULT FindFreeRemoteNumber(int digits, const std::string& ext, std::string* body);
  // 0 when the file exists, 1 when it does not (or an error).
  HRESULT RemoteFileExists(const std::string& name);
  // Sends the local file under a name of its own in the current folder and
  // renames it to `remoteName` (replacing a file of that name) once the
  // server has it all; a transfer that fails or is cancelled is deleted on
  // the server. A server that cannot rename gets the file under its name.
  HRESULT UploadFile(const std::string& remoteName, const std::string& localPath);
  HRESULT MakeFolder(const std::string& name);

  // The system message for lastError and the server's last response.
  void ErrorText(std::string* systemMessage, std::string* serverResponse) const;

  // The connection test: connect, then walk to (and create) the base path;
  // shows the outcome in a box owned by `owner` and returns the result.
  static HRESULT TestConnection(const FtpSettings& settings, HWND owner);

 private:
  bool Cancelled() const;
  HRESULT Fail(std::uint32_t error);
  HRESULT FailResponse(std::uint32_t error, const std::string& response);
  void SetResponse(const std::string& text);
  // Sends one command line (without CR LF); refuses arguments with CR, LF or NUL.
  HRESULT Send(const std::string& command);
  // Reads the next reply (code into *code).
  HRESULT ReadReply(int* code);
  // Sends and reads the final reply (preliminary 1xx replies skipped).
  HRESULT Command(const std::string& command, int* code);
  HRESULT OpenDataConnection(int* dataSocket, int* listenSocket);
  HRESULT AcceptData(int listenSocket, int* dataSocket);
  HRESULT ChangeOnce(const std::string& path);
  // STOR of one file; `started` tells whether the server was asked to
  // store it (so a file of that name may be there, partly).
  HRESULT StoreFile(const std::string& remoteName, const std::string& localPath, bool* started);
  HRESULT RenameRemote(const std::string& from, const std::string& to);
  // Deletes a file of ours on the server, briefly and quietly (the last
  // error and response stay those of the failure that led here).
  void DiscardRemote(const std::string& name);
  // A hidden name for a transfer in progress, unique in this process.
  static std::string TransferName();
  void AbortTransfer();
  // Closes the control connection without a word (it cannot be trusted).
  void DropConnection();

  int control_ = -1;
  bool passive_ = false;
  std::string password_;  // kept only to keep it out of every text
  std::string pending_;   // bytes read after the last reply
  std::string lastResponse_;
  FtpReplyReader reader_;
};

}  // namespace ss
