/*
 * Holds the command-line messages as printf-style format strings, one English and one Japanese
 * text per id, and bundles both arrays into one StringTable. CommandTexts hands that table out as
 * a whole, while FormatCommandText passes the table and an id to LoadStringA and fills the
 * returned format with its variable arguments through FormatStringV. Each id's texts are matched
 * by the id stored in each entry, not by position in the arrays. Because the same arguments are
 * passed whichever text is used, an id's English and Japanese texts must carry the same
 * placeholders in the same order.
 */
#include "resources/command_texts.h"

#include <cstdarg>

#include "resources/strings.h"

namespace ss {
namespace {

// Each entry pairs an id with a format whose placeholders fix the number, order and types of the
// arguments a caller must pass to FormatCommandText; nothing checks them through the variable
// argument list. For example, kCmdSavedTo with 1024, 768 and "a.png" gives "saved 1024 x 768 to
// a.png". In kCmdCannotWriteFile, "0x%08x" expects an unsigned int and pads to eight hex digits,
// so 5 prints as 0x00000005. A trailing bare "%s", as in kCmdSettingsReadOnly or
// kCmdCouldNotStore, appends whatever text the caller passes there.
const StringEntry kEnglish[] = {
    {kCmdStartingBrowser, "starting the browser"},
    {kCmdAttachingBrowser, "attaching to the browser"},
    {kCmdLoading, "loading %s"},
    {kCmdCapturing, "capturing"},
    {kCmdWaitingForUpload, "waiting for the upload"},
    {kCmdSavedTo, "saved %d x %d to %s"},
    {kCmdCopiedToClipboard, "copied %d x %d to the clipboard"},
    {kCmdUploadedTo, "uploaded %d x %d to %s (%s)"},
    {kCmdCaptureDelivered, "captured %s: %s"},
    {kCmdNoWindowSettings,
     "no window can be shown (no display, or --ui batch): the settings window needs a display; the settings stay "
     "as they are ('scrollsnap config set KEY VALUE' changes them)"},
    {kCmdNoWindowLog,
     "no window can be shown (no display, or --ui batch): the Capture Log window needs a display ('scrollsnap log "
     "list' prints the log)"},
    {kCmdCannotReadTarget, "cannot read %s (give a URL with its scheme, or an existing file)"},
    {kCmdClipboardNeedsExtension,
     "the clipboard holds a picture; name a file ending in %s to save it in that format"},
    {kCmdClipboardDamaged, "the picture on the clipboard is damaged"},
    {kCmdClipboardTextNotPicture, "the clipboard holds text, not a picture; name a text file to save it"},
    {kCmdClipboardEmpty, "the clipboard holds no picture and no text"},
    {kCmdCannotWriteFile, "cannot write %s (error 0x%08x): check that its folder exists and can be written"},
    {kCmdCannotWriteFileBecause, "cannot write %s: %s"},
    {kCmdDrawing, "drawing the page"},
    {kCmdSkippedExisting, "skipped: %s is there already"},
    {kCmdBatchProgress, "%d of %d done, %d failed, %s pages a minute, %s left"},
    {kCmdBatchSummary, "%d targets: %d captured, %d skipped, %d failed, %d cancelled in %s"},
    {kCmdUnknownKey, "unknown settings key \"%s\"%s (see 'scrollsnap config list')"},
    {kCmdDidYouMean, ": did you mean %s?"},
    {kCmdNoPreset, "there is no preset %d (see 'scrollsnap preset list')"},
    {kCmdStoreUnusable, "the settings store cannot be used%s\n(move the file away to start again from the defaults; a backup can then be restored)"},
    {kCmdSettingsReadOnly, "the settings cannot be changed%s"},
    {kCmdTakesKeyCombination, "%s takes a key combination such as Ctrl+U, or its number: %s"},
    {kCmdTakesNumber, "%s takes a number (decimal, or hexadecimal with 0x), not \"%s\""},
    {kCmdLow16, "%s keeps only the low 16 bits: stored as %d"},
    {kCmdStoredAbsolute, "%s stored as the absolute path %s"},
    {kCmdCouldNotStore, "%s could not be stored (error %s)%s"},
    {kCmdEmptyTextDefault, "an empty %s counts as not set: the default \"%s\" stays in force"},
    {kCmdOnlyWithSaveAdjust, "%s is used only while ImageExpand/SaveAdjust is 1"},
    {kCmdPresetNeedsName, "a preset needs a name"},
    {kCmdPresetNameOneLine, "a preset's name is one line of text, without line ends, tabs or other control characters"},
    {kCmdPresetSlotsFull, "all ten preset slots are taken; delete one first ('scrollsnap preset delete N')"},
    {kCmdPresetNotSaved, "the preset could not be saved (error %s)%s"},
    {kCmdPresetByNumber, "a preset is named by its number (see 'scrollsnap preset list'), not \"%s\""},
    {kCmdPresetNotDeleted, "preset %d could not be deleted (error %s)%s"},
    {kCmdPresetNotLoaded, "the preset could not be loaded (error %s)%s"},
    {kCmdRegistered, "Registered %s"},
    {kCmdUnregistered, "Unregistered %s"},
    {kCmdNotRegistered, "the Scrollsnap module is not registered, so browser windows load nothing of it; run 'scrollsnap register' first"},
    {kCmdHelperListReadOnly, "the list of helper objects cannot be changed (the machine-wide store is read-only for this user)"},
    {kCmdNoFtpServer, "no FTP server is set (scrollsnap config set FTPBlog/FTPServer HOST)"},
    {kCmdNoUnsent, "no unsent pictures"},
    {kCmdNoUnsentToSend, "no unsent pictures to send (%s is empty)"},
    {kCmdNotUnsent, "%s is no unsent picture (see 'scrollsnap ftp unsent')"},
    {kCmdCannotSendKind, "%s is no picture Scrollsnap can send (its extension names no image format); it stays in %s"},
    {kCmdSent, "sent %s"},
    {kCmdSendCancelled, "%s was not sent (cancelled); it stays in %s"},
    {kCmdSendFailed, "%s could not be sent; it stays in %s"},
    {kCmdSettingsUnreadable, "the settings store cannot be read (see 'scrollsnap config list')"},
    {kCmdSettingsNotStored, "the settings could not be stored (is the home folder writable?)"},
    {kCmdLogUnreadable, "cannot read the capture log %s (no capture has been logged yet, or it is not readable; see 'scrollsnap log path')"},
    {kCmdCannotWriteChecked, "cannot write %s (check that its folder exists and is writable)"},
    {kCmdLogNotRewritten, "cannot rewrite the capture log %s (check that its folder is writable)"},
    {kCmdClipboardNotKept, "the picture leaves the desktop clipboard as this command ends (%s)"},
    {kCmdRulesNotStored, "the rules could not be stored (error %s)%s"},
    {kCmdNoSuchRule, "there is no rule %s (see 'scrollsnap urlrules list')"},
    {kCmdRulesOffHowToTurnOn, "the rules are not applied while URLCorrect/CorrectWithRules is 0 ('scrollsnap config set URLCorrect/CorrectWithRules 1' turns them on)"},
    {kCmdRulesOff, "the rules are not applied while URLCorrect/CorrectWithRules is 0"},
    {kCmdHelperNotListed, "the helper object could not be listed (error %s)"},
    {kCmdHelperNotUnlisted, "the helper object could not be unlisted (error %s)"},
};

// These texts use the same ids as kEnglish, and each must keep its English twin's placeholders in
// the same order, since callers pass one argument list for both. For example, kCmdBatchProgress
// still takes done, total, failed, rate and time left in that order, and kCmdUploadedTo still
// takes width, height, then two strings. Reordering the words of a translation must not reorder
// its placeholders, because the format cannot pick arguments by position.
const StringEntry kJapanese[] = {
    {kCmdStartingBrowser, "ブラウザーを起動しています"},
    {kCmdAttachingBrowser, "ブラウザーに接続しています"},
    {kCmdLoading, "%s を読み込んでいます"},
    {kCmdCapturing, "キャプチャしています"},
    {kCmdWaitingForUpload, "アップロードの終わりを待っています"},
    {kCmdSavedTo, "%d x %d の画像を %s に保存しました"},
    {kCmdCopiedToClipboard, "%d x %d の画像をクリップボードにコピーしました"},
    {kCmdUploadedTo, "%d x %d の画像を %s（%s）にアップロードしました"},
    {kCmdCaptureDelivered, "%s をキャプチャしました: %s"},
    {kCmdNoWindowSettings,
     "ウィンドウを表示できません（ディスプレイが無いか --ui batch）。設定ウィンドウにはディスプレイが要ります。"
     "設定は元のままです（'scrollsnap config set KEY VALUE' で変えられます）"},
    {kCmdNoWindowLog,
     "ウィンドウを表示できません（ディスプレイが無いか --ui batch）。キャプチャログのウィンドウにはディスプレイが"
     "要ります（'scrollsnap log list' でログを表示できます）"},
    {kCmdCannotReadTarget, "%s を読めません（スキームの付いた URL か、存在するファイルを指定してください）"},
    {kCmdClipboardNeedsExtension,
     "クリップボードには画像があります。その形式で保存するには、%s で終わるファイル名を指定してください"},
    {kCmdClipboardDamaged, "クリップボードの画像が壊れています"},
    {kCmdClipboardTextNotPicture,
     "クリップボードにあるのは画像ではなくテキストです。保存するにはテキストファイルの名前を指定してください"},
    {kCmdClipboardEmpty, "クリップボードには画像もテキストもありません"},
    {kCmdCannotWriteFile,
     "%s に書き込めません（エラー 0x%08x）。フォルダーがあり、書き込めることを確かめてください"},
    {kCmdCannotWriteFileBecause, "%s に書き込めません: %s"},
    {kCmdDrawing, "ページを描いています"},
    {kCmdSkippedExisting, "スキップしました: %s はすでにあります"},
    {kCmdBatchProgress, "%d / %d 件完了、失敗 %d 件、毎分 %s ページ、残り %s"},
    {kCmdBatchSummary, "ターゲット %d 件: キャプチャ %d 件、スキップ %d 件、失敗 %d 件、キャンセル %d 件（%s）"},
    {kCmdUnknownKey, "設定のキー \"%s\" はありません%s（'scrollsnap config list' を見てください）"},
    {kCmdDidYouMean, "（%s のことですか？）"},
    {kCmdNoPreset, "プリセット %d はありません（'scrollsnap preset list' を見てください）"},
    {kCmdStoreUnusable, "設定の保存先を使えません%s\n（そのファイルを別の場所へ移すと既定値からやり直せます。そのあとバックアップを復元できます）"},
    {kCmdSettingsReadOnly, "設定を変えられません%s"},
    {kCmdTakesKeyCombination, "%s には Ctrl+U のようなキーの組み合わせか、その数値を指定します: %s"},
    {kCmdTakesNumber, "%s には数値（10 進数か、0x を付けた 16 進数）を指定します。\"%s\" は数値ではありません"},
    {kCmdLow16, "%s は下位 16 ビットだけを保存します: %d として保存しました"},
    {kCmdStoredAbsolute, "%s は絶対パス %s として保存しました"},
    {kCmdCouldNotStore, "%s を保存できませんでした（エラー %s）%s"},
    {kCmdEmptyTextDefault, "空の %s は未設定と同じです: 既定値 \"%s\" が使われます"},
    {kCmdOnlyWithSaveAdjust, "%s は ImageExpand/SaveAdjust が 1 のときだけ使われます"},
    {kCmdPresetNeedsName, "プリセットには名前が要ります"},
    {kCmdPresetNameOneLine, "プリセットの名前は 1 行のテキストです（改行、タブ、その他の制御文字は使えません）"},
    {kCmdPresetSlotsFull, "プリセットの 10 個の枠がすべて使われています。先に 1 つ削除してください（'scrollsnap preset delete N'）"},
    {kCmdPresetNotSaved, "プリセットを保存できませんでした（エラー %s）%s"},
    {kCmdPresetByNumber, "プリセットは番号で指定します（'scrollsnap preset list' を見てください）。\"%s\" は番号ではありません"},
    {kCmdPresetNotDeleted, "プリセット %d を削除できませんでした（エラー %s）%s"},
    {kCmdPresetNotLoaded, "プリセットを読み込めませんでした（エラー %s）%s"},
    {kCmdRegistered, "%s を登録しました"},
    {kCmdUnregistered, "%s の登録を解除しました"},
    {kCmdNotRegistered, "Scrollsnap のモジュールが登録されていないため、ブラウザーのウィンドウは何も読み込みません。先に 'scrollsnap register' を実行してください"},
    {kCmdHelperListReadOnly, "ヘルパーオブジェクトの一覧を変えられません（このユーザーにはマシン全体の保存先が読み取り専用です）"},
    {kCmdNoFtpServer, "FTP サーバーが設定されていません（scrollsnap config set FTPBlog/FTPServer HOST）"},
    {kCmdNoUnsent, "未送信の画像はありません"},
    {kCmdNoUnsentToSend, "送る未送信の画像はありません（%s は空です）"},
    {kCmdNotUnsent, "%s は未送信の画像ではありません（'scrollsnap ftp unsent' を見てください）"},
    {kCmdCannotSendKind, "%s は Scrollsnap が送れる画像ではありません（拡張子が画像の形式を表していません）。%s に残します"},
    {kCmdSent, "%s を送りました"},
    {kCmdSendCancelled, "%s は送りませんでした（キャンセル）。%s に残します"},
    {kCmdSendFailed, "%s を送れませんでした。%s に残します"},
    {kCmdSettingsUnreadable, "設定の保存先を読めません（'scrollsnap config list' を見てください）"},
    {kCmdSettingsNotStored, "設定を保存できませんでした（ホームフォルダーに書き込めますか？）"},
    {kCmdLogUnreadable, "キャプチャログ %s を読めません（まだキャプチャが記録されていないか、読み取れません。'scrollsnap log path' を見てください）"},
    {kCmdCannotWriteChecked, "%s に書き込めません（フォルダーがあり、書き込めることを確かめてください）"},
    {kCmdLogNotRewritten, "キャプチャログ %s を書き直せません（フォルダーに書き込めることを確かめてください）"},
    {kCmdClipboardNotKept, "このコマンドの終わりとともに、画像はデスクトップのクリップボードから消えます（%s）"},
    {kCmdRulesNotStored, "規則を保存できませんでした（エラー %s）%s"},
    {kCmdNoSuchRule, "規則 %s はありません（'scrollsnap urlrules list' を見てください）"},
    {kCmdRulesOffHowToTurnOn, "URLCorrect/CorrectWithRules が 0 のあいだ、規則は使われません（'scrollsnap config set URLCorrect/CorrectWithRules 1' で使われるようになります）"},
    {kCmdRulesOff, "URLCorrect/CorrectWithRules が 0 のあいだ、規則は使われません"},
    {kCmdHelperNotListed, "ヘルパーオブジェクトを一覧に加えられませんでした（エラー %s）"},
    {kCmdHelperNotUnlisted, "ヘルパーオブジェクトを一覧から外せませんでした（エラー %s）"},
};

// The two entry counts come from sizeof division, so adding or removing an entry in either array
// updates its count without further edits. The arrays are counted separately, and the fields
// follow the order English pointer, English count, Japanese pointer, Japanese count.
const StringTable kTable = {kEnglish, sizeof kEnglish / sizeof kEnglish[0], kJapanese,
                            sizeof kJapanese / sizeof kJapanese[0]};

}  // namespace

// This returns a reference to the namespace-scope table, which lives as long as the program, so
// callers may keep the reference.
const StringTable& CommandTexts() { return kTable; }

// The variadic tail receives the values for the placeholders of the text chosen for `id`. Class
// objects cannot pass through "...", so a std::string goes in as c_str(); an int must be given for
// "%d". For example, FormatCommandText(kCmdNoPreset, 3) yields "there is no preset 3 (see
// 'scrollsnap preset list')" from the English text.
std::string FormatCommandText(std::uint32_t id, ...) {
  va_list args;
  // va_start must name `id`, the last named parameter, so that the list begins with the first
  // placeholder value.
  va_start(args, id);
  // The va_list is consumed by this single FormatStringV call and is not reused afterwards, since
  // a walked va_list cannot be read again. The result is copied into `out` before va_end closes
  // the list.
  std::string out = FormatStringV(LoadStringA(kTable, id), args);
  // Every va_start needs a matching va_end in the same function before it returns, which is why
  // the result is held in `out` rather than returned directly.
  va_end(args);
  return out;
}

}  // namespace ss
