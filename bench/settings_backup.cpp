// bench_settings_backup: times the backup and the restore of the settings
// tree when one key holds very many values.
//
//   bench_settings_backup [VALUES]     (default 600000)
//
// Works in a fresh SCROLLSNAP_HOME under $TMPDIR (removed afterwards): writes
// VALUES text values into one settings key in one transaction, then times
// BackupSettings and RestoreSettings of the whole tree, checks that the
// restore gave every value back, and prints the wall and processor seconds
// and the file size. Goal: the default 600,000 values back up in at most
// 10 s of wall time (the time grows in proportion to the number of values).
// Exit status: 0 when the goal is met (or for another count, which has no
// goal), 1 when it is missed, 2 on an error.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "settings/backup.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kDefaultCount = 600000;
constexpr double kGoalSeconds = 10.0;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
double CpuSeconds(std::clock_t since) { return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC; }

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench_settings_backup: %s\n", what.c_str());
  return 2;
}

std::string ValueName(long i) { return "Value" + std::to_string(i); }
std::string ValueText(long i) { return "text of value " + std::to_string(i) + " \xE6\x97\xA5\xE6\x9C\xAC"; }

int Run(long count) {
  using namespace ss;
  const char* key = "Software\\Morrowby\\Quillmere\\Many";
  {
    HKEY k = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, &k, nullptr)) return Fail(RegLastErrorText());
    RegistryTransaction tx(HKEY_CURRENT_USER);
    for (long i = 0; i < count; ++i) {
      std::string name = ValueName(i), text = ValueText(i);
      if (RegSetValueExA(k, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size())))
        return Fail(RegLastErrorText());
    }
    if (tx.Commit()) return Fail(RegLastErrorText());
    RegCloseKey(k);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-settings-" + std::to_string(getpid()) + ".ssb";

  auto t0 = Clock::now();
  std::clock_t c0 = std::clock();
  HRESULT hr = BackupSettings(file);
  double backup = Seconds(t0), backupCpu = CpuSeconds(c0);
  if (Failed(hr)) return Fail("the backup failed");
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);

  t0 = Clock::now();
  c0 = std::clock();
  hr = RestoreSettings(file);
  double restore = Seconds(t0), restoreCpu = CpuSeconds(c0);
  std::filesystem::remove(file, ec);
  if (Failed(hr)) return Fail("the restore failed");

  HKEY k = 0;
  std::vector<RegValueEntry> values;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) || RegListValues(k, &values))
    return Fail("the restored key cannot be read");
  RegCloseKey(k);
  if (static_cast<long>(values.size()) != count) return Fail("the restore lost values");
  for (long i = 0; i < count; ++i)
    if (values[i].name != ValueName(i) || values[i].data != ValueText(i)) return Fail("a value changed");

  std::printf("%ld values in one key, backup file %llu bytes\n", count, static_cast<unsigned long long>(size));
  std::printf("  backup   %8.2f s wall  %8.2f s processor\n", backup, backupCpu);
  std::printf("  restore  %8.2f s wall  %8.2f s processor\n", restore, restoreCpu);
  if (count != kDefaultCount) return 0;
  bool met = backup <= kGoalSeconds;
  std::printf("  goal: backup <= %.0f s: %s\n", kGoalSeconds, met ? "met" : "MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  long count = kDefaultCount;
  if (argc > 2 || (argc == 2 && (count = std::atol(argv[1])) <= 0)) {
    std::fprintf(stderr, "usage: bench_settings_backup [VALUES]\n");
    return 64;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/scrollsnap-bench-XXXXXX";
  if (!mkdtemp(templ.data())) return Fail("cannot make a temporary folder");
  setenv("SCROLLSNAP_HOME", templ.c_str(), 1);
  int status = Run(count);
  std::error_code ec;
  std::filesystem::remove_all(templ, ec);
  return status;
}
