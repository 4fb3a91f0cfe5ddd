/*
 * Keeps the module's English and Japanese texts as arrays of id and text, and hands both out
 * together as one StringTable. LoadModuleString looks an id up in that table through LoadStringA.
 * FormatModuleString uses the text it finds as a printf format. The English and Japanese texts of
 * one id are used with the same arguments, so their conversions must agree in count, order and
 * type; the format-arguments test compares every id present in both arrays.
 */
#include "resources/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ss {
namespace {

// English texts. A text the system has only in Japanese is absent here and is
// shown in Japanese in both languages.
const StringEntry kEnglish[] = {
    {106, "Bitmap(bmp)"},
    {107, "Jpeg"},
    {108, "PNG"},
    {114, "Bitmap (*.bmp)|*.bmp|All Files|*.*||"},
    {115, "Jpeg (*.jpg)|*.jpg|All Files|*.*||"},
    {116, "PNG (*.png)|*.png|All Files|*.*||"},
    {147, "TIFF"},
    {148, "TIFF (*.tif)|*.tif|All Files|*.*||"},
    {149, "No Compression"},
    {157, "It's about to capture very large size of image (%0.2fMB)\nIt will be taken for long time.\nAre you sure you "
          "want to capture it?"},
    {158, "Macintosh"},
    {159, "Confirm Capture Large Image"},
    {300, " - [Captured]"},
    {109, "HTML File Name (Without Extension)"},
    {110, "HTML File Name (With Extension)"},
    {111, "HTML Title"},
    {112, "%s already exists.\nDo you want to replace it?"},
    {113, "Save As"},
    {117, "2 Digits Number"},
    {118, "3 Digits Number"},
    {150, "A preset \"%s\" already exists.\nDo you want to replace it?"},
    {151, "Save Preset As"},
    {152, "Are you sure you want to delete the preset \"%s\"?"},
    {153, "Confirm Preset Delete"},
    {199, "/Scrollsnap.log"},
    {200, "MM'/'dd'/'yyyy"},
    {201, "HH':'mm':'ss"},
    {205, "Confirm Clear Log Records"},
    {206, "Are you sure you want to clear all of %ld record(s)?"},
    {216, "Log File Size"},
    {217, "Log file size has amounted to %ld MB.\nSweep log file."},
    {218, "Fixed(%s)"},
    {219, "Scrollsnap"},
    {223, "%path%"},
    {224, "%dir%"},
    {225, "%body%"},
    {226, "%ext%"},
    {227, "%file%"},
    {231, " \"%s\""},
    {278, "&Backup Setting..."},
    {279, "&Restore Setting..."},
    {280, "Backup Setting"},
    {281, "Restore Setting"},
    {283, "Replace the current setting with the backup file.\nCurrent setting of Scrollsnap will be lost, and you "
          "cannot undo this process.\nAre you sure do you want to replace it?"},
    {285, "Backup of current setting has completed."},
    {287, "Restore of setting has completed."},
    {288, "Backup of setting has failed."},
    {289, "Restore of setting has failed."},
    {290, "Backup Files (*.ssb)|*.ssb|All Files|*.*||"},
    {291, "ssb"},
    {292, "Scrollsnap.ssb"},
    {293, "Unique Time ID"},
    {313, "Image Memory"},
    {314, "Failed to alloc memory for image.\nCapture size or image size may be too large."},
    {315, "Error"},
    {316, "An error occurred.\nError code: 0x%08x"},
    {123, "No Skin"},
    {139, "Tahoma"},
    {164, "English"},
    {222, "Japanese"},
    {228, "Korean"},
    {229, "Chinese"},
    {5101, "Skins folder: %s"},
    {5102, "(no skins in this folder: a skin is a file KEY.bsm; the folder is the setting SkinsFolderPath)"},
    {5103, "The chosen skin \"%s\" is not in the folder: captures are made without a frame."},
    {5104, "Choose a skin with 'scrollsnap config set Skin KEY', or no skin with 'scrollsnap config set Skin \"\"'."},
};

// Follows kEnglish entry for entry, with five ids (321, 332, 2201, 2202, 2204) added at the end
// that have no English text; a new id given a Japanese text here should get a matching English
// entry above unless it is meant to stay Japanese-only.
const StringEntry kJapanese[] = {
    {106, "ビットマップ(bmp)"},
    {107, "Jpeg"},
    {108, "PNG"},
    {114, "ビットマップ (*.bmp)|*.bmp|すべてのファイル|*.*||"},
    {115, "Jpeg (*.jpg)|*.jpg|すべてのファイル|*.*||"},
    {116, "PNG (*.png)|*.png|すべてのファイル|*.*||"},
    {147, "TIFF"},
    {148, "TIFF (*.tif)|*.tif|すべてのファイル|*.*||"},
    {149, "圧縮しない"},
    {157, "非常に大きなサイズの画像 (%0.2fMB) をキャプチャしようとしています。\n時間がかかる場合があります。\n"
          "キャプチャしてもよろしいですか?"},
    {158, "Macintosh"},
    {159, "大きな画像のキャプチャの確認"},
    {300, " - [キャプチャ完了]"},
    {109, "HTML ファイル名 (拡張子なし)"},
    {110, "HTML ファイル名 (拡張子付き)"},
    {111, "HTML タイトル"},
    {112, "%s は既に存在します。\n置き換えますか?"},
    {113, "名前を付けて保存"},
    {117, "2 桁の番号"},
    {118, "3 桁の番号"},
    {150, "プリセット \"%s\" は既に存在します。\n置き換えますか?"},
    {151, "プリセットに名前を付けて保存"},
    {152, "プリセット \"%s\" を削除してもよろしいですか?"},
    {153, "プリセット削除の確認"},
    {199, "/Scrollsnap.log"},
    {200, "yyyy'/'MM'/'dd"},
    {201, "hh':'mm':'ss"},
    {205, "ログレコード消去の確認"},
    {206, "%ld 件すべてのレコードを消去してもよろしいですか?"},
    {216, "ログファイルのサイズ"},
    {217, "ログファイルのサイズが %ld MB に達しました。\nログファイルを整理してください。"},
    {218, "固定(%s)"},
    {219, "Scrollsnap"},
    {223, "%path%"},
    {224, "%dir%"},
    {225, "%body%"},
    {226, "%ext%"},
    {227, "%file%"},
    {231, " \"%s\""},
    {278, "設定のバックアップ(&B)..."},
    {279, "設定の復元(&R)..."},
    {280, "設定のバックアップ"},
    {281, "設定の復元"},
    {283, "現在の設定をバックアップファイルの内容で置き換えます。\nScrollsnap の現在の設定は失われ、元に戻すことはできません。\n"
          "置き換えてもよろしいですか?"},
    {285, "現在の設定のバックアップが完了しました。"},
    {287, "設定の復元が完了しました。"},
    {288, "設定のバックアップに失敗しました。"},
    {289, "設定の復元に失敗しました。"},
    {290, "バックアップファイル (*.ssb)|*.ssb|すべてのファイル|*.*||"},
    {291, "ssb"},
    {292, "Scrollsnap.ssb"},
    {293, "ユニーク時間 ID"},
    {313, "イメージメモリ"},
    {314, "イメージ用のメモリを確保できませんでした。\nキャプチャサイズまたは画像サイズが大きすぎる可能性があります。"},
    {315, "エラー"},
    {316, "エラーが発生しました。\nエラーコード: 0x%08x"},
    {123, "なし"},
    {139, "MS UI Gothic"},
    {164, "英語"},
    {222, "日本語"},
    {228, "韓国語"},
    {229, "中国語"},
    {5101, "スキンのフォルダー: %s"},
    {5102, "(このフォルダーにスキンはありません。スキンは KEY.bsm という名前のファイルです。フォルダーは設定 SkinsFolderPath です)"},
    {5103, "選択されたスキン \"%s\" はフォルダーにありません。キャプチャは枠なしで行われます。"},
    {5104, "スキンを選ぶには 'scrollsnap config set Skin KEY'、スキンなしにするには 'scrollsnap config set Skin \"\"' を実行してください。"},
    {321, "レジストリキーのオープンに失敗しました:\n%s"},
    {332, "レジストリ"},
    {2201, "レジストリキーのオープンに失敗しました。"},
    {2202, "レジストリキーの作成に失敗しました。"},
    {2204, "レジストリ値の取得に失敗しました。"},
};

// The counts come from sizeof, so adding or removing an entry in either array needs no other
// change here.
const StringTable kTable = {kEnglish, sizeof kEnglish / sizeof kEnglish[0], kJapanese,
                            sizeof kJapanese / sizeof kJapanese[0]};

}  // namespace

// Returns a reference to the file's static table, so it stays valid for the whole run and may be
// passed around without copying.
const StringTable& ModuleStrings() { return kTable; }

// Which of the two languages is used is decided inside LoadStringA, not here.
std::string LoadModuleString(std::uint32_t id) { return LoadStringA(kTable, id); }

// The variadic arguments must match the text's conversions in both languages, e.g. 206 needs a
// long for %ld and 157 a double for %0.2f.
std::string FormatModuleString(std::uint32_t id, ...) {
  // Kept in a named string because its c_str() is read by both vsnprintf calls below.
  std::string format = LoadModuleString(id);
  va_list args;
  va_start(args, id);
  va_list copy;
  // A va_list that vsnprintf has walked cannot be walked again, so the measuring pass reads a copy
  // and leaves args untouched for the writing pass.
  va_copy(copy, args);
  // With a null buffer and size 0, vsnprintf writes nothing and returns the length the output
  // would have, not counting the terminating NUL.
  int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  std::string out;
  // n is zero for an empty result and negative when the format cannot be printed; in both cases
  // the function returns an empty string.
  if (n > 0) {
    // One byte more than n for the NUL that vsnprintf always writes; for 206 in English with 12L
    // the text is 51 characters, so buf holds 52.
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format.c_str(), args);
    // Takes exactly n bytes, leaving out the NUL at the end of buf.
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  // Ends the original list on the single path out, whether or not anything was printed.
  va_end(args);
  return out;
}

}  // namespace ss
