/*
 * Emulates Win32-style movable memory and a clipboard on top of files: GlobalAlloc and its
 * companions keep malloc'd blocks in a handle table, and each clipboard format is stored as a file
 * named by its number in a private folder under ScrollsnapHome. OpenClipboard takes the
 * mutex-guarded process state and an exclusive flock on a .lock file in that folder, waiting up to
 * 500 ms, so one thread of one process holds the clipboard at a time. SetClipboardData writes a
 * block's bytes to its format file, and GetClipboardData reads a file back into a new block that
 * stays valid until EmptyClipboard or CloseClipboard. CloseClipboard drops the lock and, if
 * anything changed and a desktop clipboard is present, pushes the DIB and text formats to it after
 * leaving the mutex.
 */
#include "platform/clipboard/clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clipboard/clipboard_internal.h"
#include "platform/folders/folders.h"

namespace ss {
namespace {

// ---------------------------------------------------------------------------
// Movable memory blocks

struct Block {
  explicit Block(void* d, std::size_t n) : data(d), size(n) {}
  ~Block() { std::free(data); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  void* data;
  std::size_t size;
  // Counts GlobalLock calls not yet matched by GlobalUnlock; it is changed only under BlockLock.
  int locks = 0;
};

HandleTable<Block>& Blocks() {
  static HandleTable<Block> table(0x03000000u);
  return table;
}

std::mutex& BlockLock() {
  static std::mutex mu;
  return mu;
}

// ---------------------------------------------------------------------------
// Clipboard state of this process

struct ClipboardState {
  std::mutex mu;
  std::condition_variable released;
  bool open = false;
  // OpenHere compares this with the calling thread, so other threads of this process are refused
  // while it is open.
  std::thread::id thread;
  HWND owner = 0;
  // Holds the flock on the store's .lock file while open; -1 when closed.
  int lockFd = -1;
  std::string folder;
  // Set by EmptyClipboard and SetClipboardData; CloseClipboard pushes to the desktop only when it
  // is true.
  bool changed = false;
  std::vector<HGLOBAL> handedOut;  // blocks returned by GetClipboardData
};

ClipboardState& State() {
  static ClipboardState state;
  return state;
}

std::string FormatFile(const std::string& folder, UINT format) {
  return folder + "/" + std::to_string(format) + ".data";
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  out->clear();
  try {
    // An oversized file makes resize throw; the exception becomes a plain false.
    out->resize(static_cast<std::size_t>(st.st_size));
  } catch (...) {
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  while (done < out->size()) {
    ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops early, and the resize below trims to the bytes read, so a file
    // that shrank still returns true with shorter data.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out->resize(done);
  return true;
}

// Writes the file under a temporary name and renames it into place, so a
// reader never sees half a picture.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  // The pid in the temporary name keeps two processes writing the same format from sharing one
  // temporary file.
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::string StoreFolder() { return ScrollsnapHome() + "/clipboard"; }

std::vector<UINT> FormatsIn(const std::string& folder) {
  std::vector<UINT> formats;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return formats;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const std::size_t dot = name.find(".data");
    // Accepts only names that end exactly in ".data" after a non-empty prefix: "7.data" passes,
    // while ".data" and "7.data.tmp42" are skipped.
    if (dot == std::string::npos || dot == 0 || dot + 5 != name.size()) continue;
    // The first non-digit must be the dot, so "x7.data" is rejected and "12.data" gives 12.
    if (name.find_first_not_of("0123456789") != dot) continue;
    formats.push_back(static_cast<UINT>(std::strtoul(name.c_str(), nullptr, 10)));
  }
  ::closedir(dir);
  std::sort(formats.begin(), formats.end());
  return formats;
}

// Kept per thread, so a failure in one thread does not overwrite another thread's message.
thread_local std::string t_lastError;

BOOL OpenFailed(std::string why) {
  t_lastError = std::move(why);
  return 0;
}

const char kInUse[] = "the clipboard is in use by another program";

// Caller holds the state lock.
bool OpenHere(const ClipboardState& s) { return s.open && s.thread == std::this_thread::get_id(); }

void FreeHandedOut(ClipboardState& s) {
  // Handles returned by GetClipboardData become invalid here; callers must not use them after
  // EmptyClipboard or CloseClipboard.
  for (HGLOBAL h : s.handedOut) Blocks().Remove(h);
  s.handedOut.clear();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
  // A zero-byte request still allocates one byte, but size stays 0, so GlobalLock returns null for
  // such a block.
  void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!data) return 0;
  // Block did not take ownership if new failed, so the data is freed by hand.
  auto block = std::shared_ptr<Block>(new (std::nothrow) Block(data, bytes));
  if (!block) {
    std::free(data);
    return 0;
  }
  return Blocks().Add(std::move(block));
}

void* GlobalLock(HGLOBAL handle) {
  auto b = Blocks().Get(handle);
  if (!b || b->size == 0) return nullptr;
  std::lock_guard<std::mutex> lock(BlockLock());
  ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  auto b = Blocks().Get(handle);
  if (!b) return 0;
  std::lock_guard<std::mutex> lock(BlockLock());
  if (b->locks > 0) --b->locks;
  // Returns 1 while locks remain and 0 once the count is zero; two locks and then one unlock give
  // 1.
  return b->locks > 0 ? 1 : 0;
}

// Returns 0 on success and gives the handle back if the table did not know it.
HGLOBAL GlobalFree(HGLOBAL handle) { return Blocks().Remove(handle) ? 0 : handle; }

std::size_t GlobalSize(HGLOBAL handle) {
  auto b = Blocks().Get(handle);
  return b ? b->size : 0;
}

BOOL OpenClipboard(HWND owner) {
  ClipboardState& s = State();
  std::unique_lock<std::mutex> lock(s.mu);
  // A repeated open by the holding thread only updates the owner.
  if (OpenHere(s)) {
    s.owner = owner;
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // Waits for another thread of this process to close; the same deadline also bounds the flock
  // loop below, so the whole call waits about 500 ms at most.
  if (!s.released.wait_until(lock, deadline, [&] { return !s.open; })) return OpenFailed(kInUse);

  const std::string folder = StoreFolder();
  if (!EnsurePrivateFolder(folder))
    return OpenFailed("the clipboard store " + folder + " cannot be created: " + std::strerror(errno));
  int fd = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return OpenFailed("the clipboard store " + folder + " cannot be written: " + std::strerror(errno));
  // Another process may hold the clipboard: wait for it a little.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::string why = "the clipboard store " + folder + " cannot be locked: " + std::strerror(errno);
      ::close(fd);
      return OpenFailed(why);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return OpenFailed(kInUse);
    }
    // The mutex is released during the sleep so the holding thread can close; after relocking,
    // s.open is checked again.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
    if (s.open) {  // another thread of ours got in meanwhile
      ::close(fd);
      return OpenFailed(kInUse);
    }
  }
  s.open = true;
  s.thread = std::this_thread::get_id();
  s.owner = owner;
  s.lockFd = fd;
  s.folder = folder;
  s.changed = false;
  t_lastError.clear();
  return 1;
}

std::string ClipboardLastErrorText() { return t_lastError; }

BOOL EmptyClipboard() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!OpenHere(s)) return 0;
  FreeHandedOut(s);
  // Removes every stored format, including ones written earlier by other processes.
  for (UINT f : FormatsIn(s.folder)) ::unlink(FormatFile(s.folder, f).c_str());
  s.changed = true;
  return 1;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL handle) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!OpenHere(s) || format == 0) return 0;
  auto b = Blocks().Get(handle);
  if (!b) return 0;
  if (!WriteWholeFile(FormatFile(s.folder, format), b->data, b->size)) return 0;
  // On success the block leaves the table and the returned handle only signals success; on failure
  // the caller still owns the handle.
  Blocks().Remove(handle);
  s.changed = true;
  return handle;
}

HGLOBAL GetClipboardData(UINT format) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!OpenHere(s)) return 0;
  std::string bytes;
  if (!ReadWholeFile(FormatFile(s.folder, format), &bytes)) return 0;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!h) return 0;
  // An empty file yields a zero-size block that GlobalLock cannot lock, so the copy is skipped.
  if (!bytes.empty()) {
    void* p = GlobalLock(h);
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  s.handedOut.push_back(h);
  return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  struct stat st {};
  // Needs neither an open clipboard nor the state lock; it only checks whether the format file
  // exists.
  return ::stat(FormatFile(StoreFolder(), format).c_str(), &st) == 0 ? 1 : 0;
}

BOOL CloseClipboard() {
  ClipboardState& s = State();
  std::string dib, text;
  bool hasDib = false, hasText = false, push = false;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!OpenHere(s)) return 0;
    FreeHandedOut(s);
    push = s.changed && DesktopClipboardPresent();
    if (push) {
      // Read while still holding the flock, so the pushed bytes are the ones this session left.
      hasDib = ReadWholeFile(FormatFile(s.folder, CF_DIB), &dib);
      hasText = ReadWholeFile(FormatFile(s.folder, CF_TEXT), &text);
    }
    ::flock(s.lockFd, LOCK_UN);
    ::close(s.lockFd);
    s.lockFd = -1;
    s.open = false;
    s.owner = 0;
    s.changed = false;
  }
  // Notified after the mutex is released, so threads waiting in OpenClipboard can take it at once.
  s.released.notify_all();
  // The push runs outside the mutex, so a slow desktop clipboard does not block other threads from
  // opening.
  if (push) clipboard::PushToDesktop(hasDib ? &dib : nullptr, hasText ? &text : nullptr);
  return 1;
}

HWND GetOpenClipboardWindow() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.open ? s.owner : 0;
}

std::vector<UINT> StoredClipboardFormats() { return FormatsIn(StoreFolder()); }

bool ReadStoredClipboardData(UINT format, std::string* bytes) {
  // A null output pointer gives false; the store is read without opening the clipboard, and the
  // rename in WriteWholeFile keeps each file whole.
  return bytes && ReadWholeFile(FormatFile(StoreFolder(), format), bytes);
}

}  // namespace ss
