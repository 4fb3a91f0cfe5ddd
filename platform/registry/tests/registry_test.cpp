/*
 * Exercises the registry calls end to end against real SQLite files. Most tests use the
 * RegistryTest fixture, whose `home_` points the roots at a fresh folder, and record each handle
 * in `open_` so TearDown closes it. The helpers wrap two call patterns: Query asks for the size
 * first and then reads, and SubkeyNames and ValueNames enumerate by index until
 * ERROR_NO_MORE_ITEMS. Some tests fork processes or start threads so that separate connections
 * meet one database. Others write the SQLite file directly, to build trees deeper than the store
 * allows or to damage the store.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using Bytes = std::vector<BYTE>;

// Copies the characters of `s` as bytes with no terminator, so B("abc") has size 3; query results
// are compared with these vectors.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Fixture shared by most tests: `home_` gives each test its own databases under
// home_.path()/registry, which HandlesAndRoots checks against RegUserDatabasePath and
// RegMachineDatabasePath.
class RegistryTest : public ::testing::Test {
 protected:
  // Closes every handle that Create or Open recorded. A test that closes handles itself clears
  // `open_` first, because a second close of the same handle gives ERROR_INVALID_HANDLE (see
  // HandlesAndRoots).
  void TearDown() override {
    for (HKEY k : open_) RegCloseKey(k);
  }
  // A failure is a non-fatal expectation carrying the path, so the test goes on with handle 0,
  // which later calls then reject.
  HKEY Create(HKEY parent, const char* path, DWORD access = KEY_ALL_ACCESS) {
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyExA(parent, path, access, &k, nullptr), ERROR_SUCCESS) << path;
    open_.push_back(k);
    return k;
  }
  // Same as Create, but the key must already exist; `access` decides which later calls on the
  // handle succeed.
  HKEY Open(HKEY parent, const char* path, DWORD access) {
    HKEY k = 0;
    EXPECT_EQ(RegOpenKeyExA(parent, path, 0, access, &k), ERROR_SUCCESS) << path;
    open_.push_back(k);
    return k;
  }
  // Two calls: null data returns only type and size, then a buffer of exactly that size is read.
  // Any failure of the first call, a missing value included, gives an empty vector, so callers
  // check emptiness only where the value is known to exist.
  static Bytes Query(HKEY k, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    if (RegQueryValueExA(k, name, type, nullptr, &size) != ERROR_SUCCESS) return {};
    Bytes data(size);
    EXPECT_EQ(RegQueryValueExA(k, name, type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    return data;
  }
  // `size` is reset on every pass because each call overwrites it with the name's length. A name
  // of 256 characters or more would give ERROR_MORE_DATA, which fails the expectation and ends the
  // walk.
  static std::vector<std::string> SubkeyNames(HKEY k) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      char name[256];
      DWORD size = sizeof name;
      LONG r = RegEnumKeyExA(k, i, name, &size);
      if (r == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(r, ERROR_SUCCESS);
      if (r != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }
  // Passes null type, data and dataSize so only the names are fetched; a name is kept only if it
  // fits the 256-byte buffer.
  static std::vector<std::string> ValueNames(HKEY k) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      char name[256];
      DWORD size = sizeof name;
      LONG r = RegEnumValueA(k, i, name, &size, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(r, ERROR_SUCCESS);
      if (r != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }

  test::TempHome home_;
  std::vector<HKEY> open_;
};

// Each case is written through one handle and read back on another thread. Bytes and type must
// come back unchanged, whatever their length or type number.
TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes) {
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"Text", REG_SZ, B("Clipboard")},                       // written without NUL
      {"TextNul", REG_SZ, B(std::string("Page\0", 5))},       // written with NUL
      {"Expand", REG_EXPAND_SZ, B("%HOME%/x")},
      {"Binary", REG_BINARY, Bytes{0, 1, 0, 255, 0}},         // embedded zero bytes
      {"Dword", REG_DWORD, Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"ShortDword", REG_DWORD, Bytes{0x45, 0x23}},           // two bytes stay two bytes
      {"Empty", REG_SZ, Bytes{}},
      {"", REG_SZ, B("unnamed")},
      {"Other", 0x4242, Bytes{9}},                            // any type number is kept
  };
  // Creates the missing intermediate keys Software and Morrowby along the way.
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere");
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueExA(k, c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
  // Read back through a fresh handle of another thread (its own connection).
  std::thread([&] {
    // The thread closes this handle itself because it is not recorded in `open_`.
    HKEY r = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", 0, KEY_READ, &r), ERROR_SUCCESS);
    for (const auto& c : cases) {
      DWORD type = 0;
      EXPECT_EQ(Query(r, c.name, &type), c.data) << c.name;
      EXPECT_EQ(type, c.type) << c.name;
    }
    DWORD type = 0, size = 0;
    // The unnamed value was stored as B("unnamed"), 7 bytes with no NUL, so the reported size is
    // 7.
    EXPECT_EQ(RegQueryValueExA(r, nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // null names the unnamed value
    EXPECT_EQ(size, 7u);
    // A missing value gives ERROR_FILE_NOT_FOUND even when only the size is asked for.
    EXPECT_EQ(RegQueryValueExA(r, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(r);
  }).join();
}

// RegQueryValueExA reports stored byte counts, with no NUL added. RegQueryValueA counts the
// terminator.
TEST_F(RegistryTest, BufferSizesFollowTheRegistryRules) {
  HKEY k = Create(HKEY_CURRENT_USER, "Sizes");
  ASSERT_EQ(RegSetValueExA(k, "Name", REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 6), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // With null data only the size is returned: the 6 stored bytes.
  ASSERT_EQ(RegQueryValueExA(k, "Name", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);

  char small[4] = {'x', 'x', 'x', 'x'};
  size = sizeof small;
  // A 4-byte buffer is shorter than the 6 stored bytes. The call fails with ERROR_MORE_DATA, but
  // still sets the needed size and fills in the type.
  EXPECT_EQ(RegQueryValueExA(k, "Name", &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_SZ);

  char exact[6];
  size = sizeof exact;
  // A buffer of exactly the stored size succeeds even though it leaves no room for a terminator,
  // so the result is read with an explicit length of 6.
  EXPECT_EQ(RegQueryValueExA(k, "Name", &type, reinterpret_cast<BYTE*>(exact), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(exact, 6), "abcdef");

  // With room to spare, a text stored without NUL comes back terminated;
  // the size stays that of the stored bytes.
  char roomy[16];
  // Filling with 'x' makes EXPECT_STREQ prove that a NUL was written after the 6 bytes, rather
  // than found by chance.
  std::memset(roomy, 'x', sizeof roomy);
  size = sizeof roomy;
  EXPECT_EQ(RegQueryValueExA(k, "Name", &type, reinterpret_cast<BYTE*>(roomy), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(roomy, "abcdef");

  // A data buffer without a size pointer is rejected, as is a null data pointer that claims 3
  // bytes on set.
  EXPECT_EQ(RegQueryValueExA(k, "Name", &type, reinterpret_cast<BYTE*>(roomy), nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(k, "Bad", REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);

  // RegQueryValueA: the unnamed value of a subkey, always terminated.
  HKEY sub = Create(k, "Child");
  ASSERT_EQ(RegSetValueExA(sub, nullptr, REG_SZ, reinterpret_cast<const BYTE*>("preset"), 6), ERROR_SUCCESS);
  char text[260];
  LONG tsize = sizeof text;
  // 7 is the 6 characters of "preset" plus the NUL that RegQueryValueA adds.
  EXPECT_EQ(RegQueryValueA(k, "Child", text, &tsize), ERROR_SUCCESS);
  EXPECT_STREQ(text, "preset");
  EXPECT_EQ(tsize, 7);
  tsize = 3;
  // With room for only 3 the call fails and reports the 7 bytes it needs.
  EXPECT_EQ(RegQueryValueA(k, "Child", text, &tsize), ERROR_MORE_DATA);
  EXPECT_EQ(tsize, 7);
  Create(k, "NoDefault");
  tsize = sizeof text;
  // A subkey with no unnamed value still succeeds, as an empty string.
  EXPECT_EQ(RegQueryValueA(k, "NoDefault", text, &tsize), ERROR_SUCCESS);
  EXPECT_STREQ(text, "");
  tsize = sizeof text;
  // A subkey that does not exist gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegQueryValueA(k, "Absent", text, &tsize), ERROR_FILE_NOT_FOUND);
}

// Values enumerate in creation order and subkeys in case-insensitive name order. Both follow the
// short-buffer and past-the-end rules.
TEST_F(RegistryTest, EnumerationOrderAndIndices) {
  HKEY k = Create(HKEY_CURRENT_USER, "Enum");
  // Values: creation order; overwriting keeps the place, deleting closes the gap.
  for (const char* n : {"Zeta", "alpha", "Mid", "beta"}) {
    DWORD v = 1;
    ASSERT_EQ(RegSetValueExA(k, n, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  }
  DWORD two = 2;
  // "zeta" matches "Zeta" case-insensitively, so this overwrites it: the name keeps its first
  // spelling and first place, and the data becomes 2.
  ASSERT_EQ(RegSetValueExA(k, "zeta", REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueA(k, "Mid"), ERROR_SUCCESS);
  // Trace: Zeta, alpha, Mid, beta; deleting Mid leaves Zeta, alpha, beta, with no hole at index 2.
  EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"Zeta", "alpha", "beta"}));
  // The expected bytes are `two` as it lies in memory, low byte first.
  EXPECT_EQ(Query(k, "ZETA"), (Bytes{2, 0, 0, 0}));

  // Subkeys: name order, case-insensitive.
  for (const char* n : {"b", "C", "a", "B2", "10", "2"}) Create(k, n);
  // Names compare as text, not as numbers: "10" precedes "2" since '1' < '2'. Folded "b" is a
  // prefix of "b2", so "b" precedes "B2", and "C" comes last.
  EXPECT_EQ(SubkeyNames(k), (std::vector<std::string>{"10", "2", "a", "b", "B2", "C"}));

  // Enumeration past the end and with short buffers.
  char name[8];
  DWORD size = sizeof name;
  // There are six subkeys, so index 6 is past the end.
  EXPECT_EQ(RegEnumKeyExA(k, 6, name, &size), ERROR_NO_MORE_ITEMS);
  size = 2;  // "10" needs 3 with its NUL
  // Unlike a data size, the name size is left at the 2 passed in, not raised to the 3 needed.
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 2u);
  size = 3;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "10");

  DWORD type = 0;
  BYTE data[2];
  DWORD dataSize = sizeof data;
  size = sizeof name;
  // Index 1 is "alpha" now that Mid is gone. Its 4-byte DWORD does not fit in 2 bytes, so the call
  // gives ERROR_MORE_DATA with dataSize 4, yet the name is still copied out.
  EXPECT_EQ(RegEnumValueA(k, 1, name, &size, &type, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 4u);
  EXPECT_STREQ(name, "alpha");
  BYTE full[4];
  dataSize = sizeof full;
  size = sizeof name;
  // Index 0 is "Zeta", whose data the overwrite through "zeta" set to 2.
  EXPECT_EQ(RegEnumValueA(k, 0, name, &size, &type, full, &dataSize), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(full[0], 2);
  size = sizeof name;
  // Only three values remain, so index 3 is past the end.
  EXPECT_EQ(RegEnumValueA(k, 3, name, &size, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// Different spellings reach one key or value, and what enumeration shows is the spelling first
// created.
TEST_F(RegistryTest, NamesAreCaseInsensitiveAndCasePreserving) {
  DWORD disposition = 0;
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\MixedCase", KEY_ALL_ACCESS, &k, &disposition),
            ERROR_SUCCESS);
  open_.push_back(k);
  // The key did not exist before, so the disposition says it was created.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKEY again = 0;
  // The path differs only in case and in a trailing backslash, whose empty component is ignored,
  // so it opens the same key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\mixedcase\\", KEY_ALL_ACCESS, &again, &disposition),
            ERROR_SUCCESS);
  open_.push_back(again);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  ASSERT_EQ(RegSetValueExA(k, "OmitScrollbars", REG_SZ, reinterpret_cast<const BYTE*>("1"), 1), ERROR_SUCCESS);
  // Writes through the second handle with an upper-case name; the stored name keeps its first
  // spelling and only the data changes.
  ASSERT_EQ(RegSetValueExA(again, "OMITSCROLLBARS", REG_SZ, reinterpret_cast<const BYTE*>("2"), 1), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(k), std::vector<std::string>{"OmitScrollbars"});
  EXPECT_EQ(Query(k, "omitscrollbars"), B("2"));

  HKEY sw = Open(HKEY_CURRENT_USER, "software", KEY_READ);
  // Opened as "software", but enumeration shows the spelling the key was created with.
  EXPECT_EQ(SubkeyNames(sw), std::vector<std::string>{"MixedCase"});

  // Beyond ASCII: "Äpfel" and "äPFEL" name one key.
  Create(k, "\xC3\x84pfel");
  HKEY lower = 0;
  // Case folding also covers letters encoded as multi-byte UTF-8, not ASCII alone.
  EXPECT_EQ(RegOpenKeyExA(k, "\xC3\xA4PFEL", 0, KEY_READ, &lower), ERROR_SUCCESS);
  open_.push_back(lower);
  EXPECT_EQ(SubkeyNames(k), std::vector<std::string>{"\xC3\x84pfel"});
}

// Key paths and names are read in the process code page, and stored names come back converted to
// whatever code page is current.
TEST_F(RegistryTest, ShiftJisNamesAreNotSplitAtTheirTrailByte) {
  // Under CP932 "表" is 0x95 0x5C: its second byte is a backslash.
  SetProcessCodePage(CP_932);
  // Split under CP932, this path has two components, "Jp" and the two-byte name, not three.
  HKEY k = Create(HKEY_CURRENT_USER, "Jp\\\x95\x5C");
  ASSERT_EQ(RegSetValueExA(k, "\x95\x5C", REG_SZ, reinterpret_cast<const BYTE*>("v"), 1), ERROR_SUCCESS);
  HKEY jp = Open(HKEY_CURRENT_USER, "Jp", KEY_READ);
  EXPECT_EQ(SubkeyNames(jp), std::vector<std::string>{"\x95\x5C"});
  EXPECT_EQ(ValueNames(k), std::vector<std::string>{"\x95\x5C"});
  // From here on the same keys are read and written in UTF-8.
  SetProcessCodePage(CP_UTF8);
  // The same key, seen by a UTF-8 process.
  EXPECT_EQ(SubkeyNames(jp), std::vector<std::string>{"\xE8\xA1\xA8"});
  HKEY utf = 0;
  // The UTF-8 spelling also opens the key, so names passed in are converted too, not only names
  // handed back.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Jp\\\xE8\xA1\xA8", 0, KEY_READ, &utf), ERROR_SUCCESS);
  open_.push_back(utf);
}

// Each call checks the rights of its own handle; the matrix gives, per access mask, the expected
// result of each operation.
TEST_F(RegistryTest, AccessRightsAreCheckedPerCall) {
  HKEY full = Create(HKEY_CURRENT_USER, "Rights\\Sub");
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(full, "V", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  Create(full, "Child");

  // The `query` column also serves RegEnumValueA, since both need KEY_QUERY_VALUE. `del` is
  // RegDeleteValueA, which needs KEY_SET_VALUE.
  struct Case {
    DWORD access;
    LONG query, set, enumKeys, createNew, del;
  };
  // KEY_READ (0x20019) carries KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS. KEY_WRITE (0x20006)
  // carries KEY_SET_VALUE and KEY_CREATE_SUB_KEY.
  const Case cases[] = {
      {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
      {KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS,
       ERROR_ACCESS_DENIED},
      {KEY_READ | KEY_WRITE, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
  };
  // Gives each case a new subkey name (New0, New1...), so the create call really makes a key
  // instead of opening one left by an earlier case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    HKEY k = Open(HKEY_CURRENT_USER, "Rights\\Sub", c.access);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "V", nullptr, nullptr, &size), c.query);
    EXPECT_EQ(RegSetValueExA(k, "V", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), c.set);
    char name[32];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(k, 0, name, &nameSize), c.enumKeys);
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(k, 0, name, &nameSize, nullptr, nullptr, nullptr), c.query);
    std::string fresh = "New" + std::to_string(n++);
    HKEY child = 0;
    EXPECT_EQ(RegCreateKeyExA(k, fresh.c_str(), KEY_READ, &child, nullptr), c.createNew);
    // Closed here rather than through `open_`, since a denied create leaves `child` 0.
    if (child) RegCloseKey(child);
    // Opening an existing subkey through create needs no create right.
    child = 0;
    EXPECT_EQ(RegCreateKeyExA(k, "Child", KEY_READ, &child, nullptr), ERROR_SUCCESS);
    RegCloseKey(child);
    // Tmp is recreated before each case that should delete it, since the previous successful
    // delete removed it. In the denied cases Tmp may not exist, and the result is still
    // ERROR_ACCESS_DENIED, so the rights are checked before the value is looked up.
    if (c.del == ERROR_SUCCESS) {
      EXPECT_EQ(RegSetValueExA(full, "Tmp", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegDeleteValueA(k, "Tmp"), c.del);
  }
}

// Plain deletion needs a leaf, while SHDeleteKeyA removes a whole subtree; handles to deleted keys
// stay valid but report ERROR_KEY_DELETED.
TEST_F(RegistryTest, DeletingKeysAndTrees) {
  HKEY top = Create(HKEY_CURRENT_USER, "Tree");
  HKEY deep = Create(top, "A\\B\\C");
  // A path that already exists just opens it, so `mid` is the B above `deep`.
  HKEY mid = Create(top, "A\\B");
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(deep, "V", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(mid, "W", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  Create(top, "Keep");

  // A has the subkey B, so a plain delete is refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(RegDeleteKeyA(top, "A"), ERROR_ACCESS_DENIED);  // it has subkeys
  EXPECT_EQ(RegDeleteKeyA(top, "A\\B\\C"), ERROR_SUCCESS);  // a leaf goes
  // `deep` still refers to the deleted key; it neither reads nor writes, and fails before any size
  // pointer is looked at.
  EXPECT_EQ(RegQueryValueExA(deep, "V", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(deep, "V", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);  // a deleted key's handle still closes

  // Adds a deeper branch under A\B so that the tree delete covers more than one level.
  Create(top, "A\\B\\D\\E");
  // "a" matches "A" case-insensitively; A goes with B, D, E and all their values.
  EXPECT_EQ(SHDeleteKeyA(top, "a"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(mid, "W", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_KEY_DELETED);
  HKEY gone = 0;
  EXPECT_EQ(RegOpenKeyExA(top, "A\\B\\D\\E", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // A failed open leaves *result 0.
  EXPECT_EQ(gone, 0u);
  EXPECT_EQ(SubkeyNames(top), std::vector<std::string>{"Keep"});
  // The tree is already gone, so a second delete finds nothing; a missing value gives the same
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(SHDeleteKeyA(top, "A"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(top, "Nothing"), ERROR_FILE_NOT_FOUND);

  // Roots stay, whatever is asked.
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  // Nothing is left behind in the database: a re-created key starts empty.
  HKEY fresh = Create(top, "A\\B");
  EXPECT_TRUE(ValueNames(fresh).empty());
  EXPECT_TRUE(SubkeyNames(fresh).empty());
}

// Roots always close, unknown or already closed handles are rejected, and the three roots are
// separate trees. An open handle stays tied to its database when the home changes.
TEST_F(RegistryTest, HandlesAndRoots) {
  // Closing a root succeeds and leaves the root usable.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(0x12345), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(0x12345, "x", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "H", KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);

  // Three separate trees: HKCU in the user's file, HKLM and HKCR in the
  // machine file.
  HKEY lm = Create(HKEY_LOCAL_MACHINE, "Software\\Shared");
  Create(HKEY_CLASSES_ROOT, ".ssb");
  HKEY none = 0;
  // HKLM and HKCR share the machine file but are separate trees, and HKCU does not see HKCR's
  // keys.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software\\Shared", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ".ssb", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegUserDatabasePath(), home_.path() + "/registry/user.db");
  EXPECT_EQ(RegMachineDatabasePath(), home_.path() + "/registry/machine.db");
  EXPECT_TRUE(test::FileExists(RegUserDatabasePath()));
  EXPECT_TRUE(test::FileExists(RegMachineDatabasePath()));

  // A handle keeps its database when the home changes; roots follow the home.
  {
    // While `other` lives, the roots resolve to its databases. `lm`, opened under `home_`, still
    // writes into `home_`'s machine file.
    test::TempHome other;
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(lm, "Through", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    // The root now looks in `other`'s machine file, where Software\Shared does not exist.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  }
  // Once `other` is gone the roots are `home_`'s again, and they see the value written through
  // `lm`.
  HKEY back = Open(HKEY_LOCAL_MACHINE, "Software\\Shared", KEY_READ);
  EXPECT_EQ(Query(back, "Through"), (Bytes{1, 0, 0, 0}));
}

// Changes made inside a transaction vanish unless it commits. Other threads see only committed
// data, and a nested transaction that ends without Commit drops only its own changes.
TEST_F(RegistryTest, TransactionRollsBackUnlessCommitted) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere");
  ASSERT_EQ(RegSetValueExA(k, "Destination", REG_SZ, reinterpret_cast<const BYTE*>("File"), 4), ERROR_SUCCESS);
  Create(k, "ImageCrop");
  // Closes `k` and empties `open_`, so TearDown does not close `k` a second time.
  RegCloseKey(k);
  open_.clear();

  {
    // From here until the end of the block, every call this thread makes on the user database
    // belongs to `tx`.
    RegistryTransaction tx(HKEY_CURRENT_USER);
    ASSERT_EQ(tx.Status(), ERROR_SUCCESS);
    ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere"), ERROR_SUCCESS);
    HKEY n = Create(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere\\Other");
    ASSERT_EQ(RegSetValueExA(n, "X", REG_SZ, reinterpret_cast<const BYTE*>("y"), 1), ERROR_SUCCESS);
    // Another thread still sees the committed tree meanwhile.
    std::thread([&] {
      HKEY r = 0;
      // This thread has its own connection. Its read completes while `tx` is still open, and it
      // sees the tree before the delete.
      ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", 0, KEY_READ, &r), ERROR_SUCCESS);
      EXPECT_EQ(SubkeyNames(r), std::vector<std::string>{"ImageCrop"});
      RegCloseKey(r);
    }).join();
  }  // no Commit: everything goes back
  // Without Commit the delete and the new key are rolled back, so the original value and subkey
  // are back.
  HKEY q = Open(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", KEY_READ);
  EXPECT_EQ(Query(q, "Destination"), B("File"));
  EXPECT_EQ(SubkeyNames(q), std::vector<std::string>{"ImageCrop"});

  {
    RegistryTransaction tx(HKEY_CURRENT_USER);
    ASSERT_EQ(tx.Status(), ERROR_SUCCESS);
    ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere"), ERROR_SUCCESS);
    Create(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere\\Restored");
    {
      // An inner transaction that is abandoned takes only its own changes.
      RegistryTransaction inner(HKEY_CURRENT_USER);
      ASSERT_EQ(inner.Status(), ERROR_SUCCESS);
      Create(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere\\Dropped");
    }
    EXPECT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  HKEY after = Open(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", KEY_READ);
  // Trace: the old tree is deleted, Restored is created, Dropped is rolled back, so only Restored
  // remains, and Destination went with the deleted key.
  EXPECT_EQ(SubkeyNames(after), std::vector<std::string>{"Restored"});
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(after, "Destination", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // The machine roots have their own transactions; a bad handle has none.
  RegistryTransaction machine(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(machine.Status(), ERROR_SUCCESS);
  EXPECT_EQ(machine.Commit(), ERROR_SUCCESS);
  // 0x777 is neither a root nor an open handle, so the transaction never begins and Status reports
  // ERROR_INVALID_HANDLE.
  RegistryTransaction bad(0x777);
  EXPECT_EQ(bad.Status(), ERROR_INVALID_HANDLE);
}

// Two real processes write at the same time, each in many small calls and
// in multi-row transactions; nothing is lost and nobody fails.
TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
  // No transaction is open at the fork, which the header requires of a forking process.
  Create(HKEY_CURRENT_USER, "Shared");  // database exists before the fork
  constexpr int kWrites = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    // Each child writes 150 keys and 150 values of its own and exits 0 only if every call
    // succeeded.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        // Key and value names carry the process number, so the two children never overwrite each
        // other's entries.
        std::string key = "Shared\\P" + std::to_string(p) + "\\K" + std::to_string(i);
        HKEY k = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS, &k, nullptr) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        DWORD v = static_cast<DWORD>(i);
        std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
        HKEY shared = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &shared) != ERROR_SUCCESS ||
            RegSetValueExA(shared, name.c_str(), REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS)
          ++failures;
        // On i = 0, 10, ..., 140 (15 times per child) two values go into one transaction. This
        // mixes multi-row transactions with the single calls.
        if (i % 10 == 0) {
          RegistryTransaction tx(HKEY_CURRENT_USER);
          if (tx.Status() != ERROR_SUCCESS ||
              RegSetValueExA(k, "A", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS ||
              RegSetValueExA(k, "B", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS ||
              tx.Commit() != ERROR_SUCCESS)
            ++failures;
        }
        RegCloseKey(shared);
        RegCloseKey(k);
      }
      // _exit leaves the child without running the test framework's teardown or exit handlers,
      // which belong to the parent.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY shared = Open(HKEY_CURRENT_USER, "Shared", KEY_READ);
  // Each child adds 150 distinct value names to Shared, so 300 in all if nothing was lost.
  EXPECT_EQ(ValueNames(shared).size(), 2u * kWrites);
  EXPECT_EQ(SubkeyNames(shared), (std::vector<std::string>{"P0", "P1"}));
  for (int p = 0; p < 2; ++p) {
    HKEY pk = Open(shared, ("P" + std::to_string(p)).c_str(), KEY_READ);
    EXPECT_EQ(SubkeyNames(pk).size(), static_cast<std::size_t>(kWrites));
    HKEY k20 = Open(pk, "K20", KEY_READ);
    // 20 is a multiple of 10, so K20 received A and B in a transaction with v = 20.
    EXPECT_EQ(Query(k20, "B"), (Bytes{20, 0, 0, 0}));
  }
}

// Processes that find no store make it at the same moment: every one of
// them opens it as the registry database it becomes, none takes the store
// being made for another application's.
TEST(RegistryCreation, ProcessesMakingTheStoreAtOnceAllOpenIt) {
  // 12 rounds of 6 processes each; every round starts from a folder where no store exists.
  constexpr int kRounds = 12, kProcesses = 6;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    test::TempDir home;
    // Each child's read blocks until every write end is closed, so all children start creating at
    // nearly the same moment.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(go[1]);
        char x;
        // Only end-of-file (0) lets a child go on; a byte or an error ends it with exit code 3.
        if (read(go[0], &x, 1) != 0) _exit(3);  // every child starts when the pipe closes
        setenv("SCROLLSNAP_HOME", home.path().c_str(), 1);
        HKEY k = 0;
        LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, ("P" + std::to_string(p)).c_str(), KEY_ALL_ACCESS, &k, nullptr);
        if (r == ERROR_SUCCESS) RegCloseKey(k);
        if (r != ERROR_SUCCESS) fprintf(stderr, "child %d: %ld %s\n", p, (long)r, RegLastErrorText().c_str());
        // Exit codes: 0 success, 1 ERROR_BADDB (a half-made store taken for another
        // application's), 2 any other failure.
        _exit(r == ERROR_SUCCESS ? 0 : r == ERROR_BADDB ? 1 : 2);
      }
      children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      // Any failure other than ERROR_BADDB fails at once. ERROR_BADDB results are counted and must
      // total zero over all rounds.
      EXPECT_NE(WEXITSTATUS(status), 2) << "round " << round;
      if (WEXITSTATUS(status) == 1) ++refused;
    }
  }
  EXPECT_EQ(refused, 0) << "processes that took a store being made for another application's";
}

// A writer in another process waits for an open transaction instead of
// failing, and sees its result afterwards.
TEST_F(RegistryTest, OtherProcessesWaitForAnOpenTransaction) {
  // The key and database exist before the fork, and the fork happens before any transaction opens.
  Create(HKEY_CURRENT_USER, "Wait");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // The child is started before the transaction: a process must not be
  // forked in the middle of one.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char x;
    // The child waits for the byte that the parent writes only after its change inside the
    // transaction is made.
    if (read(go[0], &x, 1) != 1) _exit(1);
    HKEY c = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Wait", 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) _exit(2);
    // Blocks until the parent commits, then overwrites its value.
    if (RegSetValueExA(c, "Order", REG_SZ, reinterpret_cast<const BYTE*>("child"), 5) != ERROR_SUCCESS) _exit(3);
    _exit(0);
  }
  {
    RegistryTransaction tx(HKEY_CURRENT_USER);
    ASSERT_EQ(tx.Status(), ERROR_SUCCESS);
    // Opened inside `tx`, so the change to Order belongs to the transaction.
    HKEY k = Open(HKEY_CURRENT_USER, "Wait", KEY_ALL_ACCESS);
    ASSERT_EQ(RegSetValueExA(k, "Order", REG_SZ, reinterpret_cast<const BYTE*>("parent"), 6), ERROR_SUCCESS);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    // The child's write cannot finish while `tx` holds the database; the sleep gives it time to
    // start waiting.
    usleep(400 * 1000);  // the child is now waiting for the write lock
    // Once this commits, the waiting child's write goes through after the parent's.
    ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(go[0]);
  close(go[1]);
  HKEY k = Open(HKEY_CURRENT_USER, "Wait", KEY_READ);
  // The child wrote after the commit, so its value is the last. Had the child failed instead of
  // waiting, it would have exited with 3.
  EXPECT_EQ(Query(k, "Order"), B("child"));
}

// 300 levels below Deep (301 below the root) is within the 512-level limit. SHDeleteKeyA removes
// the whole chain, and the leaf's handle reports it deleted.
TEST_F(RegistryTest, DeepTreesAreDeletedWhole) {
  std::string path = "Deep";
  for (int i = 0; i < 300; ++i) path += "\\L" + std::to_string(i);
  HKEY leaf = Create(HKEY_CURRENT_USER, path.c_str());
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(leaf, "V", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Deep"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(leaf, "V", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  HKEY none = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Deep", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
}

// Depth is counted from the root, whether a path is given in full or relative to a handle. A path
// that would be too deep creates none of its keys.
TEST_F(RegistryTest, KeysLieAtMost512LevelsBelowTheirRoot) {
  // "Software" is level 1 below HKEY_CURRENT_USER, so this path's last key is
  // level 512: the deepest there may be.
  std::string path = "Software";
  // Levels 2 to 512 add 511 components after Software, so the last key is level 512.
  for (int level = 2; level <= 512; ++level) path += "\\L" + std::to_string(level);
  HKEY deepest = Create(HKEY_CURRENT_USER, path.c_str());
  HKEY k = 0;
  EXPECT_EQ(RegCreateKeyExA(deepest, "Deeper", KEY_ALL_ACCESS, &k, nullptr), ERROR_BADKEY);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\Deeper").c_str(), KEY_ALL_ACCESS, &k, nullptr),
            ERROR_BADKEY);
  // A refused create leaves *result 0.
  EXPECT_EQ(k, 0u);
  // A path that is too deep as a whole makes none of its keys.
  std::string fresh = "Fresh";
  // Fresh is level 1 and F513 would be level 513, one past the limit.
  for (int level = 2; level <= 513; ++level) fresh += "\\F" + std::to_string(level);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, fresh.c_str(), KEY_ALL_ACCESS, &k, nullptr), ERROR_BADKEY);
  // The depth is checked before any key is made, so even Fresh does not exist afterwards.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Fresh", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // The deepest key is an ordinary key otherwise.
  HKEY again = Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExA(again, "V", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  HKEY mid = Open(HKEY_CURRENT_USER, "Software\\L2\\L3", KEY_ALL_ACCESS);
  // Side\Branch lies at levels 4 and 5, far below the limit; only total depth is limited.
  EXPECT_EQ(RegCreateKeyExA(mid, "Side\\Branch", KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\L2"), ERROR_SUCCESS);
  // The 511-level chain went with its top key, so the deepest key's handle reports it deleted.
  EXPECT_EQ(RegQueryValueExA(again, "V", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
}

// SHDeleteKeyA must also remove chains deeper than kRegMaxKeyDepth that are already in the file,
// with their values, leaving only the roots.
TEST_F(RegistryTest, TreesDeeperThanTheLimitFromOlderStoresAreDeletedWhole) {
  // A store written before depth was limited may hold a chain of any depth:
  // made here directly in the database.
  HKEY top = Create(HKEY_CURRENT_USER, "Old");
  RegCloseKey(top);
  open_.clear();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(RegUserDatabasePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA foreign_keys=ON; BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Each step inserts a key named K under the row with the largest id, which is first Old, the
  // last key made, and then the K just inserted. 5000 steps build a chain of 5000 keys under Old.
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO keys(parent, name, fold) SELECT max(id), 'K', 'K' FROM keys", -1, &st,
                               nullptr),
            SQLITE_OK);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // A REG_DWORD (type 4) value on the deepest key, so the delete has values to remove too.
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO vals(key, name, fold, type, data) SELECT max(id), 'V', 'V', 4, x'01000000' "
                         "FROM keys; COMMIT",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // Shows RegLastErrorText on failure, since the depth far exceeds what the calls themselves
  // allow.
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Old"), ERROR_SUCCESS) << RegLastErrorText();
  HKEY k = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Old", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(sqlite3_open(RegUserDatabasePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM keys), (SELECT count(*) FROM vals)", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Only the three roots remain: Old was the sole other key, and the chain and its value went with
  // it.
  EXPECT_EQ(sqlite3_column_int(st, 0), 3);  // the three roots
  EXPECT_EQ(sqlite3_column_int(st, 1), 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// RegListValues and RegListSubKeys give the same order as enumeration by index. They obey the same
// access rights and deleted-key rule, and leave the list empty on failure.
TEST_F(RegistryTest, ListingsReturnAWholeKeyInEnumerationOrder) {
  HKEY k = Create(HKEY_CURRENT_USER, "Big");
  // Creation order differs from name order; overwriting keeps a value's
  // place, deleting closes the gap.
  constexpr int kCount = 20000;
  std::vector<std::string> expected;
  {
    // One transaction around 20000 writes.
    RegistryTransaction tx(HKEY_CURRENT_USER);
    ASSERT_EQ(tx.Status(), ERROR_SUCCESS);
    for (int i = 0; i < kCount; ++i) {
      // 7919 shares no factor with 20000, so i*7919 mod 20000 takes every value once: i = 0, 1, 2,
      // 3 give v0, v7919, v15838, v3757. Creation order therefore differs from name order.
      std::string name = "v" + std::to_string((i * 7919) % kCount);
      ASSERT_EQ(RegSetValueExA(k, name.c_str(), REG_BINARY, reinterpret_cast<const BYTE*>(name.data()),
                               DWORD(name.size())),
                ERROR_SUCCESS);
      expected.push_back(name);
    }
    ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  DWORD seven = 7;
  // "V0" matches "v0" case-insensitively: the entry keeps its name and first place, and takes
  // REG_DWORD data 7.
  ASSERT_EQ(RegSetValueExA(k, "V0", REG_DWORD, reinterpret_cast<BYTE*>(&seven), 4), ERROR_SUCCESS);
  // expected[10000] is v10000, since 10000*7919 mod 20000 = 10000; removing it from `expected`
  // mirrors the gap closing.
  ASSERT_EQ(RegDeleteValueA(k, expected[kCount / 2].c_str()), ERROR_SUCCESS);
  expected.erase(expected.begin() + kCount / 2);

  std::vector<RegValueEntry> values;
  ASSERT_EQ(RegListValues(k, &values), ERROR_SUCCESS);
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(values[i].name, expected[i]) << i;
    if (values[i].name == "v0") {
      EXPECT_EQ(values[i].type, REG_DWORD);
      EXPECT_EQ(values[i].data, std::string("\x07\0\0\0", 4));
    } else {
      EXPECT_EQ(values[i].type, REG_BINARY);
      // Each binary value's data is its own name, so every entry's data can be checked against its
      // name.
      ASSERT_EQ(values[i].data, values[i].name);
    }
  }

  // Subkeys: name order, case-insensitive, as enumeration by index gives them.
  HKEY s = Create(HKEY_CURRENT_USER, "Subs");
  // The last name is multi-byte UTF-8; its first byte is above every ASCII byte, so it sorts after
  // the ASCII names.
  for (const char* n : {"b", "C", "a", "B2", "10", "2", "\xE6\x97\xA5"}) Create(s, n);
  std::vector<std::string> names;
  ASSERT_EQ(RegListSubKeys(s, &names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"10", "2", "a", "b", "B2", "C", "\xE6\x97\xA5"}));
  EXPECT_EQ(names, SubkeyNames(s));
  // Starts with one entry so the test shows a successful listing of a key without values clearing
  // the output.
  values = {RegValueEntry{}};
  EXPECT_EQ(RegListValues(s, &values), ERROR_SUCCESS);
  EXPECT_TRUE(values.empty());

  // Access rights and deleted keys, as for enumeration by index.
  HKEY valuesOnly = Open(HKEY_CURRENT_USER, "Subs", KEY_QUERY_VALUE);
  HKEY keysOnly = Open(HKEY_CURRENT_USER, "Subs", KEY_ENUMERATE_SUB_KEYS);
  EXPECT_EQ(RegListSubKeys(valuesOnly, &names), ERROR_ACCESS_DENIED);
  // The failed listing also empties `names`, which held the seven subkeys.
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(RegListValues(keysOnly, &values), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegListSubKeys(keysOnly, &names), ERROR_SUCCESS);
  ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Subs"), ERROR_SUCCESS);
  // `keysOnly` still refers to the deleted key, which now lists as ERROR_KEY_DELETED.
  EXPECT_EQ(RegListSubKeys(keysOnly, &names), ERROR_KEY_DELETED);
  EXPECT_EQ(RegListValues(k, nullptr), ERROR_INVALID_PARAMETER);
}

// Groups the damaged-store cases under their own name, with the same fixture.
class DamagedRegistryTest : public RegistryTest {};

// A user file that is not a database is refused with ERROR_BADDB, and the message names the file.
// The file is left byte for byte as it was, and the machine database still works.
TEST_F(DamagedRegistryTest, GarbageFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(home_.path() + "/registry");
  const std::string path = home_.path() + "/registry/user.db";
  std::string garbage(8192, '\0');
  // Fills the file with a fixed pattern of non-database bytes, so the result is the same on every
  // run.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251);
  test::WriteFile(path, garbage);

  HKEY k = 0;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", KEY_ALL_ACCESS, &k, nullptr), ERROR_BADDB);
  // A failed create leaves *result 0.
  EXPECT_EQ(k, 0u);
  EXPECT_NE(RegLastErrorText().find(path), std::string::npos) << RegLastErrorText();
  // Writing to the root directly also fails with ERROR_BADDB, since the root's database cannot be
  // used.
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "X", REG_SZ, reinterpret_cast<const BYTE*>("x"), 1), ERROR_BADDB);
  EXPECT_EQ(test::ReadFile(path), garbage);  // never silently reset

  // The machine database is a different file and still works.
  HKEY lm = Create(HKEY_LOCAL_MACHINE, "Software");
  EXPECT_NE(lm, 0u);
}

// A valid SQLite file of another application is refused with ERROR_BADDB and left unchanged. A
// folder in place of the machine file, or a file in place of the registry folder, fails too. Each
// message names the database path.
TEST_F(DamagedRegistryTest, ForeignDatabaseAndFolderInPlaceOfFile) {
  std::filesystem::create_directories(home_.path() + "/registry");
  // A SQLite database of something else is refused, not converted.
  const std::string user = home_.path() + "/registry/user.db";
  sqlite3* db = nullptr;
  // A valid SQLite database whose only table is unrelated to the registry.
  ASSERT_EQ(sqlite3_open(user.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(42)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  HKEY k = 0;
  // An empty subKey opens the root itself, which forces the user database to be opened and
  // checked.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &k), ERROR_BADDB);
  EXPECT_NE(RegLastErrorText().find(user), std::string::npos) << RegLastErrorText();
  // Reopens the file to show its table and row survived untouched.
  ASSERT_EQ(sqlite3_open(user.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM notes", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 42);
  sqlite3_finalize(st);
  sqlite3_close(db);

  // A folder where the machine file should be.
  const std::string machine = home_.path() + "/registry/machine.db";
  std::filesystem::create_directories(machine);
  LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &k);
  // Either code is accepted for a directory at the database path; the directory must still be
  // there afterwards.
  EXPECT_TRUE(e == ERROR_CANTOPEN || e == ERROR_BADDB) << e;
  EXPECT_NE(RegLastErrorText().find(machine), std::string::npos) << RegLastErrorText();
  EXPECT_TRUE(std::filesystem::is_directory(machine));

  // A file where the registry folder should be.
  test::TempHome third;
  test::WriteFile(third.path() + "/registry", "not a folder");
  // The database path lies inside a plain file, so it cannot even be opened. The message still
  // names the user.db path below it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &k), ERROR_CANTOPEN);
  EXPECT_NE(RegLastErrorText().find(third.path() + "/registry/user.db"), std::string::npos) << RegLastErrorText();
  EXPECT_EQ(test::ReadFile(third.path() + "/registry"), "not a folder");
}

// A database file the user cannot read makes the call fail (any code), and the message names the
// file.
TEST_F(DamagedRegistryTest, UnreadableFileGivesAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // Uses `home_`'s store once, then closes and forgets the handles before the home moves to
  // `second`.
  Create(HKEY_CURRENT_USER, "Software");
  for (HKEY k : open_) RegCloseKey(k);
  open_.clear();
  test::TempHome second;
  std::filesystem::create_directories(second.path() + "/registry");
  const std::string path = second.path() + "/registry/user.db";
  test::WriteFile(path, "");
  // Mode 0 takes away the owner's read and write rights to the empty file.
  chmod(path.c_str(), 0);
  HKEY k = 0;
  LONG e = RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &k);
  EXPECT_NE(e, ERROR_SUCCESS);
  EXPECT_NE(RegLastErrorText().find(path), std::string::npos) << RegLastErrorText();
  // Gives the owner read and write rights back once the check is done.
  chmod(path.c_str(), 0600);
}

}  // namespace
}  // namespace ss
