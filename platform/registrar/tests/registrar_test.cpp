/*
 * Runs RegistrarRun against the registry through one script, kScript, that uses every modifier,
 * the three value types, quoting and %MODULE% replacement. The tests register it, register it
 * twice or remove it, then inspect keys through Text and Exists. Malformed and over-deep scripts
 * must return the script error and leave no key behind.
 */
#include "platform/registrar/registrar.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

// Quoted and bare key names, a val under InprocServer32, and d values in decimal and hex, so each
// parser path is taken.
const char kScript[] = R"(
HKCR
{
	Demo.Thing.1 = s 'Thing Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove CLSID
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
		{
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s 'It''s quoted'
		}
	}
}
HKLM
{
	NoRemove SOFTWARE
	{
		NoRemove Demo
		{
			NoRemove 'Helper Objects'
			{
				ForceRemove {11111111-2222-3333-4444-555555555555}
			}
			Counts
			{
				val Flags = d 8
				val Hex = d '0x10'
				val Bytes = b '00FF7a'
			}
		}
	}
}
)";

// Returns a value's raw bytes, the unnamed value by default, or a marker text. The size read back
// is the stored byte count, and the registrar stores strings without a terminator, so they equal
// plain literals. A value over 256 bytes also reads as <no value>.
std::string Text(HKEY root, const char* path, const char* name = "") {
  HKEY k = 0;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[256];
  DWORD type = 0, size = sizeof buf;
  std::string out = RegQueryValueExA(k, name, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS
                        ? std::string(buf, size)
                        : "<no value>";
  RegCloseKey(k);
  return out;
}

// A key with no unnamed value still exists: only a failed open yields <no key>.
bool Exists(HKEY root, const char* path) { return Text(root, path) != "<no key>"; }

class RegistrarTest : public ::testing::Test {
 protected:
  test::TempHome home_;
  RegistrarReplacements repl_ = {{"MODULE", "/opt/x/scrollsnap.so"}};
};

TEST_F(RegistrarTest, RegistersKeysValuesAndReplacements) {
  ASSERT_EQ(RegistrarRun(kScript, true, repl_), S_OK) << RegistrarLastError();
  const char* clsid = "CLSID\\{11111111-2222-3333-4444-555555555555}";
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "Demo.Thing.1"), "Thing Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, (std::string(clsid) + "\\InprocServer32").c_str()), "/opt/x/scrollsnap.so");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, (std::string(clsid) + "\\InprocServer32").c_str(), "ThreadingModel"), "Apartment");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, (std::string(clsid) + "\\TypeLib").c_str()), "It's quoted");
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, (std::string(clsid) + "\\Programmable").c_str()));
  // The literal gives its length so that the zero bytes are kept.
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Counts", "Flags"), std::string("\x08\0\0\0", 4));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Counts", "Hex"), std::string("\x10\0\0\0", 4));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Counts", "Bytes"), std::string("\x00\xff\x7a", 3));
  // The current user's store is not touched.
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "SOFTWARE\\Demo"));
}

// Stale is added under a ForceRemove key; the second run deletes that key as a tree before
// recreating it, so Stale must be gone.
TEST_F(RegistrarTest, ForceRemoveMakesTheKeyAnew) {
  ASSERT_EQ(RegistrarRun(kScript, true, repl_), S_OK);
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale", KEY_ALL_ACCESS,
                            &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegistrarRun(kScript, true, repl_), S_OK);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale"));
}

// Foreign keys sit under NoRemove parents, Helper Objects and CLSID; removal takes the script's
// keys and keeps these.
TEST_F(RegistrarTest, RemovalKeepsNoRemoveKeysAndOtherEntries) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Helper Objects\\{OTHER}", KEY_ALL_ACCESS, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{SOMEONE-ELSE}", KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegistrarRun(kScript, true, repl_), S_OK);
  ASSERT_EQ(RegistrarRun(kScript, false, repl_), S_OK) << RegistrarLastError();

  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "Demo.Thing.1"));
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}"));
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, "CLSID\\{SOMEONE-ELSE}"));
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Helper Objects\\{11111111-2222-3333-4444-555555555555}"));
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Helper Objects\\{OTHER}"));
  // Counts has no modifier and no foreign subkeys, so it goes.
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Demo\\Counts"));
  // Removing again finds nothing to remove and still succeeds.
  EXPECT_EQ(RegistrarRun(kScript, false, repl_), S_OK);
}

// Each script fails at a different point: unknown root, unterminated quote, unknown type, a
// non-number d, a missing closing brace, a val under a root. Parsing ends before any write, so
// neither Good nor Key may exist.
TEST_F(RegistrarTest, ScriptsThatDoNotParseChangeNothing) {
  const char* bad[] = {
      "HKXX { Key }",
      "HKCR { Key = s 'unterminated }",
      "HKCR { Key = q 'x' }",
      "HKCR { Key = d 'twelve' }",
      "HKCR { Good = s 'x' Key {",
      "HKCR { val Loose = s 'x' }",
  };
  for (const char* script : bad) {
    EXPECT_EQ(RegistrarRun(script, true, repl_), MakeHResult(0x80020009)) << script;
    EXPECT_FALSE(RegistrarLastError().empty()) << script;
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "Good")) << script;
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "Key")) << script;
  }
}

TEST_F(RegistrarTest, NestingIsLimitedToTheRegistryDepth) {
  // Nests levels keys K0, K1 and on under HKCR, one token per line so every brace stands alone.
  auto nested = [](int levels) {
    std::string script = "HKCR\n{\n";
    for (int i = 0; i < levels; ++i) script += "K" + std::to_string(i) + "\n{\n";
    script += "val Deepest = s 'yes'\n";
    for (int i = 0; i < levels; ++i) script += "}\n";
    return script + "}\n";
  };
  // 512 levels of keys register and come off again.
  ASSERT_EQ(RegistrarRun(nested(511), true, repl_), S_OK) << RegistrarLastError();
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, "K0\\K1\\K2"));
  EXPECT_EQ(RegistrarRun(nested(511), false, repl_), S_OK) << RegistrarLastError();
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "K0"));
  // Deeper scripts, even absurdly deep ones, are refused without harm.
  for (int levels : {512, 200000}) {
    EXPECT_EQ(RegistrarRun(nested(levels), true, repl_), MakeHResult(0x80020009)) << levels;
    EXPECT_NE(RegistrarLastError().find("nested deeper"), std::string::npos) << RegistrarLastError();
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "K0")) << levels;
  }
}

}  // namespace
}  // namespace ss
