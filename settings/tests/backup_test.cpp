/*
 * Exercises BackupSettings and RestoreSettings, and their command forms, against the settings tree
 * under HKEY_CURRENT_USER. Each test builds values with the test helpers, backs them up to a file
 * or writes a file by hand, restores it, and reads the tree back through Value. The fixture's
 * scripted UI backend records every message box and supplies the answers to questions. That lets
 * the command tests check exact box captions and texts, and check that a restore asks nothing
 * about a file it refuses.
 */
#include "settings/backup.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"

#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::GetRaw;
using test::SetDword;
using test::SetRaw;
using test::SetText;

// home_ and dir_ are members, so each test gets its own settings home and its own folder for
// backup files. ui_ collects the boxes that are shown and hands out the queued answers.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The English override makes the box texts compared below independent of the machine's
    // language. The backend is installed so that boxes are recorded rather than shown.
    SetLanguageOverride(Language::English);
    SetUiBackend(&ui_);
  }
  void TearDown() override {
    SetUiBackend(nullptr);
    ClearLanguageOverride();
  }
  // A small tree: root values, a group, a preset with its name.
  void MakeTree() {
    SetDword("", "OmitScrollbars", 1);
    SetText("", "Destination", "File");
    // 0xFFFFFFFF checks that a DWORD with its top bit set survives the round trip.
    SetDword("CaptureLogDialog", "SortColumn", 0xFFFFFFFF);
    // Binary data including a zero byte and high bytes, which cannot stand in the file as plain
    // text.
    SetRaw("CaptureLogDialog", "Blob", REG_BINARY, std::string("\x00\x01\xfe\xff", 4));
    // The unnamed value of a preset key holds its name, which EnumeratePresets reports.
    SetText("Presets\\2", "", "Two");
    SetText("Presets\\2\\ImageCrop", "CropWidth", "ByPixels");
  }
  // "<absent>" tells a missing value apart from an empty text.
  std::string Value(const std::string& sub, const char* name) {
    std::string raw;
    return GetRaw(sub, name, raw) ? raw : "<absent>";
  }
  test::TempHome home_;
  test::TempDir dir_;
  ScriptedBackend ui_;
};

TEST_F(BackupTest, RoundTripRestoresEveryValueAndDropsOthers) {
  MakeTree();
  std::string file = dir_.File("all.ssb");
  ASSERT_EQ(BackupSettings(file), S_OK);

  std::string xml = test::ReadFile(file);
  // The DWORD is written as the unsigned decimal 4294967295, not as -1.
  EXPECT_NE(xml.find("4294967295"), std::string::npos);
  // The blob's bytes appear in the file in an encoded form.
  EXPECT_NE(xml.find("AAH+/w=="), std::string::npos);

  // Changes made after the backup, which the restore must undo.
  SetText("", "Destination", "Clipboard");
  SetDword("", "AddedAfterBackup", 5);
  SetText("Presets\\7", "", "Seven");
  ASSERT_EQ(RestoreSettings(file), S_OK);

  EXPECT_EQ(Value("", "Destination"), "File");
  // A restore replaces the whole tree rather than merging into it, so a value added later
  // disappears.
  EXPECT_EQ(Value("", "AddedAfterBackup"), "<absent>");
  EXPECT_EQ(Value("CaptureLogDialog", "SortColumn"), test::Dword(0xFFFFFFFF));
  EXPECT_EQ(Value("CaptureLogDialog", "Blob"), std::string("\x00\x01\xfe\xff", 4));
  EXPECT_EQ(Value("Presets\\2\\ImageCrop", "CropWidth"), "ByPixels");
  // Preset 7, created after the backup, is gone; only preset 2 is left.
  EXPECT_EQ(EnumeratePresets(), (PresetList{{2, "Two"}}));
}

TEST_F(BackupTest, DocumentShape) {
  MakeTree();
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere\\Odd", KEY_ALL_ACCESS, &k, nullptr), 0);
  const char path[] = "%HOME%\\x";
  // An expandable string value is created next to a DWORD; the check below expects only the DWORD
  // in the backup.
  ASSERT_EQ(RegSetValueExA(k, "Expand", REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path), sizeof path - 1), 0);
  BYTE one[4] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(k, "After", REG_DWORD, one, 4), 0);
  RegCloseKey(k);

  std::string file = dir_.File("shape.ssb");
  ASSERT_EQ(BackupSettings(file), S_OK);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(file.c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "key");
  // The root element takes the last component of the root path as its name.
  EXPECT_STREQ(root.attribute("name").value(), "Quillmere");
  EXPECT_STREQ(root.first_child().name(), "values");
  EXPECT_STREQ(root.last_child().name(), "subkeys");

  pugi::xml_node first = root.child("values").first_child();
  // Attribute order is part of the expected shape: type comes before name.
  EXPECT_STREQ(first.first_attribute().name(), "type");
  EXPECT_STREQ(first.first_attribute().next_attribute().name(), "name");
  EXPECT_STREQ(first.attribute("type").value(), "dword");
  EXPECT_STREQ(first.attribute("name").value(), "OmitScrollbars");

  pugi::xml_node odd = root.child("subkeys").find_child_by_attribute("key", "name", "Odd");
  ASSERT_TRUE(odd);
  std::vector<std::string> names;
  for (pugi::xml_node v : odd.child("values").children("value")) names.push_back(v.attribute("name").value());
  // The REG_EXPAND_SZ value is left out of the backup; only "After" is listed.
  EXPECT_EQ(names, std::vector<std::string>{"After"});

  pugi::xml_node preset = root.child("subkeys").find_child_by_attribute("key", "name", "Presets").child("subkeys")
                              .find_child_by_attribute("key", "name", "2");
  // A key's unnamed value is written with an empty name attribute.
  pugi::xml_node unnamed = preset.child("values").child("value");
  EXPECT_STREQ(unnamed.attribute("name").value(), "");
  EXPECT_STREQ(unnamed.attribute("type").value(), "sz");
  EXPECT_STREQ(unnamed.text().get(), "Two");
}

// A root key that exists but is empty still produces both the values and the subkeys elements.
TEST_F(BackupTest, EmptyRootKeyGivesOneEmptyKeyElement) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", KEY_ALL_ACCESS, &k, nullptr), 0);
  RegCloseKey(k);
  std::string file = dir_.File("empty.ssb");
  ASSERT_EQ(BackupSettings(file), S_OK);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(file.c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_TRUE(root.child("values") && !root.child("values").first_child());
  EXPECT_TRUE(root.child("subkeys") && !root.child("subkeys").first_child());
}

TEST_F(BackupTest, BackupWithoutSettingsFailsAndWritesNothing) {
  std::string file = dir_.File("none.ssb");
  // Without a root key the backup fails with the code built from ERROR_FILE_NOT_FOUND, and no file
  // is created.
  EXPECT_EQ(BackupSettings(file), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(test::FileExists(file));
  // A target in a folder that does not exist gives some failure.
  EXPECT_LT(BackupSettings(dir_.File("missing/folder/x.ssb")), 0);
}

TEST_F(BackupTest, FilesWithAndWithoutDeclarationOrIndentationRestore) {
  // The same values in two forms: compact with no declaration and -1, and indented with a
  // declaration and 4294967295. Both must store the same DWORD bits and the same UTF-8 text.
  const char* files[] = {
      "<key name=\"Quillmere\"><values><value type=\"dword\" name=\"Neg\">-1</value>"
      "<value type=\"sz\" name=\"Title\">日本語</value></values><subkeys/></key>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<key name=\"Quillmere\">\n  <values>\n"
      "    <value type=\"dword\" name=\"Neg\">4294967295</value>\n"
      "    <value type=\"sz\" name=\"Title\">日本語</value>\n  </values>\n  <subkeys />\n</key>\n",
  };
  for (const char* content : files) {
    std::string file = dir_.File("in.ssb");
    test::WriteFile(file, content);
    ASSERT_EQ(RestoreSettings(file), S_OK) << content;
    EXPECT_EQ(Value("", "Neg"), test::Dword(0xFFFFFFFF));
    EXPECT_EQ(Value("", "Title"), "日本語");
  }
}

TEST_F(BackupTest, RefusedFilesLeaveTheSettingsAsTheyWere) {
  MakeTree();
  const char* files[] = {
      "",                                                     // empty
      "<key name=\"Quillmere\"><values>",                     // not well formed
      "<key><values/><subkeys/></key>",                       // no name
      "<key name=\"Other\"><values/><subkeys/></key>",        // a foreign key
      "<foo name=\"Quillmere\"/>",                            // a foreign document
      "<key name=\"Quillmere\"><values><value type=\"sz\" name=\"Destination\" escaped=\"rot13\">X</value>"
      "</values><subkeys/></key>",                            // an escaped form this version cannot read
      // A failure half-way: a nested key without a name after the tree was deleted.
      "<key name=\"Quillmere\"><values><value type=\"sz\" name=\"Destination\">X</value></values>"
      "<subkeys><key name=\"Good\"><values/><subkeys/></key><key><values/></key></subkeys></key>",
  };
  for (const char* content : files) {
    std::string file = dir_.File("bad.ssb");
    test::WriteFile(file, content);
    // Each file is refused. The assertions after it check that both the original values and the
    // tree's shape are unchanged.
    EXPECT_LT(RestoreSettings(file), 0) << content;
    EXPECT_EQ(Value("", "Destination"), "File") << content;
    EXPECT_EQ(Value("CaptureLogDialog", "SortColumn"), test::Dword(0xFFFFFFFF)) << content;
    // The last file fails only after "Good" would have been created, so this check shows the
    // restore is all or nothing.
    EXPECT_FALSE(test::KeyExists("Good")) << content;
    // A foreign root name must not create a sibling key next to the settings root.
    EXPECT_FALSE(test::KeyExists("..\\Other"));
  }
  // A file that does not exist is refused too, and the settings stay as they were.
  EXPECT_LT(RestoreSettings(dir_.File("no-such-file.ssb")), 0);
  EXPECT_EQ(Value("", "Destination"), "File");
}

// Every text the store can hold comes back byte for byte, in a file that any
// XML reader accepts.
TEST_F(BackupTest, AwkwardTextsRestoreByteForByteInWellFormedXml) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"CrLf", "first line\r\nsecond line\r\n"},
      {"Cr", "a\rb\r"},
      {"LoneCr", "\r"},
      {"Lf", "\n"},
      {"Blank", " "},
      {"Blanks", "   "},
      {"Tab", "\t"},
      {"LeadingAndTrailing", "  both ends \t "},
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE8\xA1\xA8\xE7\xA4\xBA"},
      {"Controls", "bell\x07 esc\x1B vt\x0B ff\x0C del\x7F"},
      {"OneControl", "\x01"},
      {"Markup", "<b>&amp;</b> \"quoted\" 'single' ]]> &#13;"},
      {"NotUtf8", "\xFF\xFE half \xE6\x97"},
      {"Noncharacter", "\xEF\xBF\xBE"},
      {"Mixed", " \x01\r\n\t\xE6\x97\xA5 "},
      {"tab\tin name", "plain"},
      {"cr\r\nin name", "plain"},
      {"control\x02in name", "plain"},
      {" blank name ", "plain"},
      {"quote\"&<name>", "plain"},
      {"\xE5\x90\x8D\xE5\x89\x8D", "\xE5\x80\xA4"},
  };
  // Odd characters are placed in the value names as well as in the texts, and in two key names
  // below.
  for (const Case& c : cases) SetText("Texts", c.name.c_str(), c.text);
  SetText("Key\x01with\rodd name", "Inside", "x");
  SetText(" Spaced key ", "Inside", "y");

  std::string file = dir_.File("texts.ssb");
  ASSERT_EQ(BackupSettings(file), S_OK);
  // xmllint exits with status 0 only for a well-formed file; its error output is shown on failure.
  test::CommandResult lint = test::RunCommand("xmllint --noout '" + file + "'");
  EXPECT_EQ(lint.status, 0) << lint.err;

  // Every text is overwritten first, so the restore must bring each one back.
  for (const Case& c : cases) SetText("Texts", c.name.c_str(), "changed");
  ASSERT_EQ(RestoreSettings(file), S_OK);
  HKEY k = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, test::SettingsPath("Texts").c_str(), 0, KEY_READ, &k), 0);
  std::vector<RegValueEntry> values;
  ASSERT_EQ(RegListValues(k, &values), 0);
  RegCloseKey(k);
  // The values are compared index by index, so the restored key must list them in the order they
  // were written, with none added.
  ASSERT_EQ(values.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(values[i].name, cases[i].name) << i;
    EXPECT_EQ(values[i].type, REG_SZ) << cases[i].name;
    EXPECT_EQ(values[i].data, cases[i].text) << cases[i].name;
  }
  EXPECT_EQ(Value("Key\x01with\rodd name", "Inside"), "x");
  EXPECT_EQ(Value(" Spaced key ", "Inside"), "y");
}

TEST_F(BackupTest, ShiftJisTextsRoundTripUnderCodePage932) {
  // The code page is restored before any assertion runs. That way a failed ASSERT cannot return
  // early and leave the process in code page 932 for later tests.
  UINT saved = GetACP();
  SetProcessCodePage(CP_932);
  const std::string text = "\x93\xFA\x96\x7B\x8C\xEA\x95\x5C\x8E\xA6\r\n C:\\dir \x01";  // 日本語表示...
  SetText("", "\x96\xBC\x91\x4F", text);                                                  // 名前
  std::string file = dir_.File("cp932.ssb");
  HRESULT backedUp = BackupSettings(file);
  SetText("", "\x96\xBC\x91\x4F", "changed");
  HRESULT restored = RestoreSettings(file);
  std::string after = Value("", "\x96\xBC\x91\x4F");
  SetProcessCodePage(saved);
  EXPECT_EQ(backedUp, S_OK);
  EXPECT_EQ(restored, S_OK);
  EXPECT_EQ(after, text);
}

// Files of earlier versions had no escaped forms: they read as they always did.
TEST_F(BackupTest, OlderBackupsRestoreAsBefore) {
  test::WriteFile(dir_.File("old.ssb"),
                  "<?xml version=\"1.0\"?>\n<key name=\"Quillmere\">\n  <values>\n"
                  "    <value type=\"sz\" name=\"Lines\">one\r\ntwo</value>\n"
                  "    <value type=\"sz\" name=\"Control\">a&#1;b</value>\n"
                  "    <value type=\"sz\" name=\"LooksEncoded\">QUJD</value>\n"
                  "    <value type=\"sz\" name=\"Empty\" />\n  </values>\n  <subkeys />\n</key>\n");
  ASSERT_EQ(RestoreSettings(dir_.File("old.ssb")), S_OK);
  EXPECT_EQ(Value("", "Lines"), "one\ntwo");  // a CR LF in the file is read as LF by every XML reader
  EXPECT_EQ(Value("", "Control"), "a\x01" "b");
  EXPECT_EQ(Value("", "LooksEncoded"), "QUJD");
  EXPECT_EQ(Value("", "Empty"), "");
}

TEST_F(BackupTest, NamesLongerThan255CharactersAreLeftOut) {
  const std::string longName(256, 'n');
  const std::string longest(255, 'm');
  SetText("", "Before", "1");
  SetText("", longName.c_str(), "too long");
  SetText("", longest.c_str(), "longest");
  SetText("", "After", "2");
  std::string file = dir_.File("names.ssb");
  ::testing::internal::CaptureStderr();
  HRESULT hr = BackupSettings(file);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(hr, S_OK);
  EXPECT_NE(err.find("longer than 255 characters"), std::string::npos) << err;
  EXPECT_NE(err.find("nnnnnnnnnn"), std::string::npos) << err;

  SetText("", "After", "changed");
  ASSERT_EQ(RestoreSettings(file), S_OK);
  // A 255-character name is kept, and the values on either side of the skipped 256-character one
  // are still saved.
  EXPECT_EQ(Value("", "Before"), "1");
  EXPECT_EQ(Value("", longest.c_str()), "longest");
  EXPECT_EQ(Value("", "After"), "2");
  // The 256-character name was left out of the file, so the restore, which replaces the tree,
  // removes it.
  EXPECT_EQ(Value("", longName.c_str()), "<absent>");
}

// A file of keys nested `levels` deep below and including the root key, with
// one value in the deepest key.
std::string NestedBackup(int levels) {
  // The root key counts as level 1, and the loop opens K2 to K<levels>, each inside the last.
  // Example: levels 3 gives root, then K2, then K3, with Deepest in K3. With levels 1 the root has
  // empty subkeys.
  std::string xml = "<key name=\"Quillmere\"><values/><subkeys>";
  for (int i = 2; i <= levels; ++i) {
    xml += "<key name=\"K" + std::to_string(i) + "\"><values>";
    if (i == levels) xml += "<value type=\"dword\" name=\"Deepest\">7</value>";
    xml += "</values><subkeys>";
  }
  for (int i = 2; i <= levels; ++i) xml += "</subkeys></key>";
  return xml + "</subkeys></key>";
}

// The depth of the key elements of a document, walked without recursion.
int KeyElementDepth(pugi::xml_node root) {
  // An explicit stack is used instead of recursion, so a document 510 levels deep is walked
  // without deep calls. The root counts as depth 1.
  int deepest = 0;
  std::vector<std::pair<pugi::xml_node, int>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (pugi::xml_node sub : node.child("subkeys").children("key")) stack.push_back({sub, depth + 1});
  }
  return deepest;
}

TEST_F(BackupTest, KeysNestAsDeepAsTheRegistryAllows) {
  // The root key is level 3 below HKEY_CURRENT_USER: 510 levels of the file
  // reach the registry's deepest level, 512.
  MakeTree();
  std::string file = dir_.File("deep.ssb");
  test::WriteFile(file, NestedBackup(510));
  ASSERT_EQ(RestoreSettings(file), S_OK);
  std::string deepest;
  // The path K2\K3\...\K510 below the root, with no leading backslash.
  for (int i = 2; i <= 510; ++i) deepest += (i > 2 ? "\\" : "") + std::string("K") + std::to_string(i);
  EXPECT_EQ(Value(deepest, "Deepest"), test::Dword(7));

  std::string again = dir_.File("again.ssb");
  ASSERT_EQ(BackupSettings(again), S_OK);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(again.c_str()));
  // Backing up the deep tree again writes all 510 levels.
  EXPECT_EQ(KeyElementDepth(doc.document_element()), 510);
  ASSERT_EQ(RestoreSettings(again), S_OK);
  EXPECT_EQ(Value(deepest, "Deepest"), test::Dword(7));

  // Deeper files are refused whole, however deep, and later backups work.
  MakeTree();
  ASSERT_TRUE(test::KeyExists("K2"));
  for (int levels : {511, 20000, 50000}) {
    test::WriteFile(file, NestedBackup(levels));
    // Each deeper file returns the same failure. The deep tree restored earlier, and the other
    // values, stay in place.
    EXPECT_EQ(RestoreSettings(file), HRESULT(0x8007000D)) << levels;
    EXPECT_EQ(Value(deepest, "Deepest"), test::Dword(7)) << levels;
    EXPECT_EQ(Value("", "Destination"), "File") << levels;
  }
  EXPECT_EQ(BackupSettings(again), S_OK);

  // The user is told that the restore failed.
  test::WriteFile(file, NestedBackup(511));
  EXPECT_LT(RestoreSettingsCommand(file), 0);
  // Exactly one box, and it names the file and the nesting as the reason.
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes.back().text,
            "Restore of setting has failed.\n" + file + " holds keys nested deeper than the settings can hold.");
  EXPECT_EQ(Value(deepest, "Deepest"), test::Dword(7));
}

TEST_F(BackupTest, DeclaredCharacterSetsAreHonoured) {
  MakeTree();
  // 名前 = 日本語表示 C:\dir~ in the Windows code page 932, whatever its label.
  const std::string body =
      "<key name=\"Quillmere\"><values><value type=\"sz\" name=\"\x96\xBC\x91\x4F\">"
      "\x93\xFA\x96\x7B\x8C\xEA\x95\x5C\x8E\xA6 C:\\dir~</value></values><subkeys/></key>";
  const std::string name = "\xE5\x90\x8D\xE5\x89\x8D";
  const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE8\xA1\xA8\xE7\xA4\xBA C:\\dir~";
  std::string file = dir_.File("sjis.ssb");
  // Three labels for the same character set; each must read the same bytes into the same UTF-8
  // name and text.
  for (const char* label : {"Shift_JIS", "shift_jis", "Windows-31J"}) {
    SetText("", name.c_str(), "changed");
    test::WriteFile(file, std::string("<?xml version=\"1.0\" encoding=\"") + label + "\"?>\n" + body);
    ASSERT_EQ(RestoreSettings(file), S_OK) << label;
    EXPECT_EQ(Value("", name.c_str()), text) << label;
  }
  // UTF-16 with a byte-order mark.
  std::string utf16;
  ASSERT_TRUE(ConvertExact("UTF-8", "UTF-16LE",
                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?><key name=\"Quillmere\"><values>"
                           "<value type=\"sz\" name=\"" + name + "\">" + text + "</value></values><subkeys/></key>",
                           &utf16));
  SetText("", name.c_str(), "changed");
  // The bytes FF FE mark the file as little-endian UTF-16.
  test::WriteFile(file, "\xFF\xFE" + utf16);
  ASSERT_EQ(RestoreSettings(file), S_OK);
  EXPECT_EQ(Value("", name.c_str()), text);

  // Character sets that cannot be read are refused, and nothing changes.
  MakeTree();
  SetText("", name.c_str(), "before");
  // An unknown label, a label the bytes do not match, and a trailing byte the declared set rejects
  // are all refused the same way.
  const std::string refused[] = {
      "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>" + body,
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body,     // not what the bytes are
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + body + "\x81",  // not valid Shift_JIS
  };
  for (const std::string& content : refused) {
    test::WriteFile(file, content);
    EXPECT_EQ(RestoreSettings(file), HRESULT(0x8007000D)) << content;
    EXPECT_EQ(Value("", name.c_str()), "before");
    EXPECT_EQ(Value("", "Destination"), "File");
    // The boxes are cleared so that each file's single failure box can be counted on its own.
    ui_.boxes.clear();
    EXPECT_LT(RestoreSettingsCommand(file), 0);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes.back().text.rfind("Restore of setting has failed.\n" + file + " is written in the character set ", 0),
              0u)
        << ui_.boxes.back().text;
    EXPECT_EQ(Value("", name.c_str()), "before");
  }
}

TEST_F(BackupTest, RootKeyNameIgnoresLetterCase) {
  MakeTree();
  for (const char* root : {"QUILLMERE", "quillmere"}) {
    std::string file = dir_.File("case.ssb");
    test::WriteFile(file, std::string("<key name=\"") + root +
                              "\"><values><value type=\"sz\" name=\"Destination\">FTPBlog</value></values>"
                              "<subkeys/></key>");
    ASSERT_EQ(RestoreSettings(file), S_OK) << root;
    EXPECT_EQ(Value("", "Destination"), "FTPBlog");
    // Restoring replaces the tree, so the group created by MakeTree is gone.
    EXPECT_FALSE(test::KeyExists("CaptureLogDialog"));
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby", 0, KEY_READ, &k), 0);
    std::vector<std::string> names;
    EXPECT_EQ(RegListSubKeys(k, &names), 0);
    RegCloseKey(k);
    // Only one key remains under the vendor key, spelled Quillmere; the file's spelling of the
    // root name creates no second key.
    EXPECT_EQ(names, std::vector<std::string>{"Quillmere"});
    // The tree is rebuilt for the next spelling.
    MakeTree();
  }
}

TEST_F(BackupTest, CommandsShowTheirTexts) {
  MakeTree();
  std::string file = dir_.File("cmd.ssb");
  EXPECT_EQ(BackupSettingsCommand(file), S_OK);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Backup Setting");
  EXPECT_EQ(ui_.boxes[0].text, "Backup of current setting has completed.");

  SetText("", "Destination", "Clipboard");
  ui_.answers = {IDNO};
  // Answering no leaves the settings alone and returns S_FALSE rather than a failure.
  EXPECT_EQ(RestoreSettingsCommand(file), S_FALSE);
  EXPECT_EQ(Value("", "Destination"), "Clipboard");
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[1].caption, "Restore Setting");
  // The restore asks a yes/no question first, and the question begins with the fixed sentence
  // checked below.
  EXPECT_EQ(ui_.boxes[1].type & MB_TYPEMASK, MB_YESNO);
  EXPECT_EQ(ui_.boxes[1].text.rfind("Replace the current setting with the backup file.\n", 0), 0u);

  ui_.answers = {IDYES};
  EXPECT_EQ(RestoreSettingsCommand(file), S_OK);
  EXPECT_EQ(Value("", "Destination"), "File");
  EXPECT_EQ(ui_.boxes.back().text, "Restore of setting has completed.");

  ui_.answers = {IDYES};
  test::WriteFile(file, "garbage");
  EXPECT_LT(RestoreSettingsCommand(file), 0);
  EXPECT_EQ(ui_.boxes.back().text, "Restore of setting has failed.\n" + file + " is not a Scrollsnap settings backup.");
}

TEST_F(BackupTest, FailuresSayWhyAndARestoreAsksOnlyAboutABackup) {
  MakeTree();
  const std::string good = dir_.File("good.ssb");
  ASSERT_EQ(BackupSettings(good), S_OK);
  const std::string xml = test::ReadFile(good);
  const std::size_t cut = xml.find("<subkeys>");
  ASSERT_NE(cut, std::string::npos);
  // Cut inside the document: the parser stops at the end, on the last line.
  const std::string truncated = xml.substr(0, cut + 12);
  const long lastLine = 1 + static_cast<long>(std::count(truncated.begin(), truncated.end(), '\n'));
  // More than 3 lines makes sure the line number in the message is really checked against an
  // indented file.
  ASSERT_GT(lastLine, 3);
  // A folder with a backup's name, for the folder case below.
  std::filesystem::create_directories(dir_.File("folder.ssb"));
  struct Case {
    std::string name;
    // The truncated file is written before the loop and missing.ssb is never written, so both have
    // no content here.
    const char* content;  // null: the file is not written
    std::string reason;   // the line below the failure text
  } cases[] = {
      {"truncated.ssb", nullptr, ""},
      {"picture.ssb", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", " is not a Scrollsnap settings backup."},
      {"text.ssb", "Destination = File\n", " is not a Scrollsnap settings backup."},
      {"empty.ssb", "", " is not a Scrollsnap settings backup."},
      {"other.ssb", "<?xml version=\"1.0\"?>\n<settings><key name=\"Quillmere\"/></settings>",
       " is not a Scrollsnap settings backup."},
      {"missing.ssb", nullptr, ""},
      {"folder.ssb", nullptr, " is a folder, not a backup file."},
  };
  test::WriteFile(dir_.File("truncated.ssb"), truncated);
  cases[0].reason = " is not well-formed XML: ";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.File(c.name);
    // The picture header holds zero bytes, so its length is given as 16 instead of measured with
    // strlen.
    if (c.content) test::WriteFile(file, std::string(c.content, c.name == "picture.ssb" ? 16 : std::strlen(c.content)));
    std::string expected = "Restore of setting has failed.\n" + file + c.reason;
    // A file that does not exist gets its own wording.
    if (c.name == "missing.ssb") expected = "Restore of setting has failed.\nThe file " + file + " does not exist.";
    std::string why;
    EXPECT_LT(RestoreSettings(file, &why), 0);
    ui_.boxes.clear();
    // Two yes answers are queued, so a question asked by mistake would be answered and show up as
    // an extra box.
    ui_.answers = {IDYES, IDYES};
    EXPECT_LT(RestoreSettingsCommand(file), 0);
    // One box, the failure: no question about a file that cannot be restored.
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, "Restore Setting");
    if (c.name == "truncated.ssb") {
      EXPECT_EQ(ui_.boxes[0].text.rfind(expected, 0), 0u) << ui_.boxes[0].text;
      EXPECT_NE(ui_.boxes[0].text.find("(line " + std::to_string(lastLine) + ")."), std::string::npos)
          << ui_.boxes[0].text;
    } else {
      EXPECT_EQ(ui_.boxes[0].text, expected);
    }
    // The reason returned by RestoreSettings is the box text without its first line.
    EXPECT_EQ("Restore of setting has failed.\n" + why, ui_.boxes[0].text);
    EXPECT_EQ(Value("", "Destination"), "File");
  }

  // A backup that cannot be written says where and why; an older file of
  // that name stays as it was.
  struct Target {
    std::string path;
    std::string reason;
  } targets[] = {
      {dir_.File("no/such/folder/s.ssb"), "The folder " + dir_.File("no/such/folder") + " does not exist."},
      {dir_.File("folder.ssb"), dir_.File("folder.ssb") + " is a folder."},
      // sysfs takes no new files, whoever asks.
      {"/sys/scrollsnap-backup.ssb", "The folder /sys cannot be written: Permission denied"},
  };
  // Each target fails, and each shows one box that says where the failure is and why.
  for (const Target& t : targets) {
    SCOPED_TRACE(t.path);
    ui_.boxes.clear();
    EXPECT_LT(BackupSettingsCommand(t.path), 0);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, "Backup of setting has failed.\n" + t.reason);
  }
}

}  // namespace
}  // namespace ss
