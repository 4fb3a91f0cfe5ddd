/*
 * Looks up a dialog control's caption in a fixed table of English and Japanese texts, keyed by
 * dialog id and control id. DialogText is the only entry point. It calls Find, which
 * binary-searches the table when the table is in Less order and scans it otherwise. DialogText
 * then takes the Japanese text only when the user's language is Japanese and the entry has one.
 * The table is read-only, and the only state shared between calls is the cached order flag inside
 * Find. A missing pair and an entry whose chosen text is empty both come back as an empty string.
 */
#include "resources/dialog_texts.h"

#include <algorithm>
#include <iterator>

#include "platform/resources/resources.h"

namespace ss {
namespace {

// Sorted by dialog, then control (checked once on first use).
const DialogTextEntry kDialogTexts[] = {
    // The main settings dialog.
    {102, 0, "Scrollsnap", nullptr},
    {102, 1, "OK", nullptr},
    {102, 2, "Cancel", "キャンセル"},
    {102, 201, "Help", "ヘルプ"},
    {102, 202, "Cut the rightest scrollbar(s) off.", "右端のスクロールバーを切り取る"},
    {102, 205, "No cropping", "切り取らない"},
    {102, 206, "", nullptr},
    {102, 208, "No cropping", "切り取らない"},
    {102, 209, "", nullptr},
    {102, 211, "", nullptr},
    {102, 213, "No resize", "縮小しない"},
    {102, 214, "", nullptr},
    {102, 216, "Fixed width:", "幅を固定:"},
    {102, 220, "Show this dialog only when shift key is pressing.", "Shift キーを押しているときだけこのダイアログを表示する"},
    {102, 222, "Make sub folders from URL.", "URL からサブフォルダを作る"},
    {102, 224, "Confirm to overwrite existing file.", "既存のファイルを上書きするときに確認する"},
    {102, 225, "...", nullptr},
    {102, 226, "Open file dialog at each saving.", "保存のたびにファイルダイアログを開く"},
    {102, 227, "Detail...", "詳細..."},
    {102, 230, "...", nullptr},
    {102, 233, "...", nullptr},
    {102, 235, "Enhanced...", "拡張設定..."},
    {102, 236, "Launch program:", "プログラムを起動:"},
    {102, 238, "...", nullptr},
    {102, 239, "Apply", "適用"},
    {102, 251, "URL Correction", "URL 補正"},
    {102, 272, "Save As...", "名前を付けて保存..."},
    {102, 273, "Delete", "削除"},
    {102, 283, "Log...", "ログ..."},
    {102, 299, "Capture automatically each pages.", "ページごとに自動でキャプチャする"},
    {102, 321, "Centering", "中央"},
    {102, 5001, "Cropping", "切り取り"},
    {102, 5002, "Resizing", "縮小"},
    {102, 5003, "Saving", "保存"},
    {102, 5004, "Additional process", "追加処理"},
    {102, 5005, "Browser skin", "ブラウザスキン"},
    {102, 5006, "Other", "その他"},
    {102, 5020, "Preset:", "プリセット:"},
    {102, 5021, "Width:", "幅:"},
    {102, 5022, "pixels", "ピクセル"},
    {102, 5023, "Height:", "高さ:"},
    {102, 5024, "pixels", "ピクセル"},
    {102, 5025, "% of width", "% (幅に対して)"},
    {102, 5026, "Left:", "左:"},
    {102, 5027, "Top:", "上:"},
    {102, 5028, "pixels", "ピクセル"},
    {102, 5029, "%", nullptr},
    {102, 5030, "Save to:", "保存先:"},
    {102, 5031, "Folder to save:", "保存フォルダ:"},
    {102, 5032, "File name rule:", "ファイル名の規則:"},
    {102, 5033, "Format:", "形式:"},
    {102, 5034, "Quality:", "画質:"},
    {102, 5035, "Compress:", "圧縮:"},
    {102, 5036, "Parameters:", "パラメータ:"},
    {102, 5037, "Skins folder:", "スキンフォルダ:"},
    {102, 5038, "Browser skin:", "ブラウザスキン:"},
    {102, 5039, "Font:", "フォント:"},
    {102, 5090, "Menu", "メニュー"},
    // "About" (126).
    {126, 0, "About Scrollsnap", "Scrollsnap について"},
    {126, 1, "OK", nullptr},
    // "Enhanced Settings" (147).
    {147, 0, "Enhanced Settings", "拡張設定"},
    {147, 2, "Close", "閉じる"},
    {147, 240, "Original width", "元の幅"},
    {147, 242, "Original height", "元の高さ"},
    {147, 244, "", nullptr},
    {147, 245, "", nullptr},
    {147, 247, "Calculate capture size simply and quickly.", "キャプチャサイズを簡易に素早く計算する"},
    {147, 249, "", nullptr},
    {147, 250, "Alert if captured file size is over", "キャプチャしたファイルサイズが次を超えたら警告する"},
    {147, 252, "Wait for end of external program for", "外部プログラムの終了を次の時間待つ"},
    {147, 253, "After the waiting time, terminate the program by force.", "待ち時間が過ぎたらプログラムを強制終了する"},
    {147, 254, "", "この設定を保持する"},
    {147, 255, "Cut margins if document is image.", "画像のドキュメントでは余白を切り取る"},
    {147, 277, "Record capture log to:", "キャプチャログを記録する:"},
    {147, 278, "Play sound:", "サウンドを鳴らす:"},
    {147, 279, "Alert if the log file size is amounted", "ログファイルのサイズが次に達したら警告する"},
    {147, 282, "...", nullptr},
    {147, 284, "...", nullptr},
    {147, 285, "Notify on title bar.", "タイトルバーで知らせる"},
    {147, 288, "Launch with shortcut key:", "ショートカットキーで起動:"},
    {147, 291, "Launch with loading preset with Ctrl + number keys.", "Ctrl + 数字キーでプリセットを読み込んで起動する"},
    {147, 293, "Use shortcut key to capture.", "ショートカットキーでキャプチャする"},
    {147, 5001, "Expanding", "拡大"},
    {147, 5002, "Size arrangement", "サイズの調整"},
    {147, 5003, "Capturing", "キャプチャ"},
    {147, 5004, "External program", "外部プログラム"},
    {147, 5005, "Shortcut key", "ショートカットキー"},
    {147, 5006, "Capture log", "キャプチャログ"},
    {147, 5007, "Notification", "通知"},
    {147, 5021, "Width:", "幅:"},
    {147, 5022, "pixels", "ピクセル"},
    {147, 5023, "Height:", "高さ:"},
    {147, 5024, "pixels", "ピクセル"},
    {147, 5025, "% of width", "% (幅に対して)"},
    {147, 5026, "Width:", "幅:"},
    {147, 5027, "Height:", "高さ:"},
    {147, 5028, "MB.", "MB"},
    {147, 5029, "milliseconds.", "ミリ秒"},
    {147, 5030, "MB.", "MB"},
    {147, 331, "Load lazy content, scrolling through the page down to", "遅れて読み込まれる内容を読み込む。ページを次の位置までスクロール:"},
    {147, 333, "Unroll the page's main scrolling area.", "ページのメインのスクロール領域を展開する"},
    {147, 334, "Show animations and transitions at their end.", "アニメーションとトランジションを終わりの状態で写す"},
    {147, 5008, "Page preparation", "ページの準備"},
    {147, 5031, "Wait for the page to be ready at most", "ページの準備ができるまで最大で次の時間待つ:"},
    {147, 5032, "milliseconds.", "ミリ秒"},
    {147, 5033, "pixels.", "ピクセル"},
    {147, 5034, "Elements fixed to the window's bottom:", "ウィンドウの下端に固定された要素:"},
    {147, 5035, "Colour scheme:", "配色:"},
    {147, 5036, "Scale factor:", "倍率:"},
    // "URL Correction" (174).
    {174, 0, "URL Correction", "URL 補正"},
    {174, 1, "OK", nullptr},
    {174, 2, "Cancel", "キャンセル"},
    {174, 255, "Correct manually URL and HTML title at each saving.", "保存のたびに URL と HTML タイトルを手動で補正する"},
    {174, 261, "Correct URL with following rules.", "次のルールで URL を補正する"},
    {174, 264, "Add...", "追加..."},
    {174, 265, "Delete", "削除"},
    {174, 266, "Edit...", "編集..."},
    // "Preset" (175).
    {175, 0, "Preset", "プリセット"},
    {175, 1, "OK", nullptr},
    {175, 2, "Cancel", "キャンセル"},
    {175, 5001, "Preset name:", "プリセット名:"},
    // "Capture Log" (187).
    {187, 0, "Capture Log", "キャプチャログ"},
    {187, 2, "Close", "閉じる"},
    {187, 282, "...", nullptr},
    {187, 284, "Export URLs", "URL をエクスポート"},
    {187, 285, "Clear", "消去"},
    {187, 287, "Open", "開く"},
    {187, 297, "Copy", "コピー"},
    {187, 5001, "Log file:", "ログファイル:"},
    // "URL Correction Rule" (209).
    {209, 0, "URL Correction Rule", "URL 補正ルール"},
    {209, 1, "OK", nullptr},
    {209, 2, "Cancel", "キャンセル"},
    {209, 258, "Regular Expression", "正規表現"},
    {209, 5001, "Pattern:", "パターン:"},
    {209, 5002, "Replace to:", "置換後:"},
    // "Correct URL And HTML Title" (210).
    {210, 0, "Correct URL And HTML Title", "URL と HTML タイトルの補正"},
    {210, 1, "OK", nullptr},
    {210, 2, "Cancel", "キャンセル"},
    {210, 5001, "URL:", nullptr},
    {210, 5002, "HTML title:", "HTML タイトル:"},
    // "Fixed File Name" (254).
    {254, 0, "Fixed File Name", "固定ファイル名"},
    {254, 1, "OK", nullptr},
    {254, 2, "Cancel", "キャンセル"},
    {254, 5001, "Fixed file name (except for extension) :", "固定ファイル名 (拡張子を除く):"},
    // "FTP/Blog" (260).
    {260, 0, "FTP/Blog", "FTP/ブログ"},
    {260, 2, "Close", "閉じる"},
    {260, 304, "Passive Mode", "パッシブモード"},
    {260, 307, "Copy text for weblog to clipboard.", "ブログ用のテキストをクリップボードにコピーする"},
    {260, 309, "Test FTP Connection", "FTP 接続テスト"},
    {260, 311, "Alert if the size of uploading file is over ", "アップロードするファイルのサイズが次を超えたら警告する"},
    {260, 314, "Use a bookmarklet.", "ブックマークレットを使う"},
    {260, 319, "Insert Tag...", "タグの挿入..."},
    {260, 5001, "FTP Uploading", "FTP アップロード"},
    {260, 5002, "Weblog", "ブログ"},
    {260, 5010, "Server:", "サーバー:"},
    {260, 5011, "Port:", "ポート:"},
    {260, 5012, "FTP user:", "FTP ユーザー:"},
    {260, 5013, "Password:", "パスワード:"},
    {260, 5014, "Directory:", "ディレクトリ:"},
    {260, 5015, "Forbidden:", "禁止文字:"},
    {260, 5016, "KB.", "KB"},
    {260, 5017, "* Press Ctrl + Tab to insert tab space.", "※ タブを入力するには Ctrl + Tab を押してください。"},
    // "Uploading File Name" (269).
    {269, 0, "Uploading File Name", "アップロードするファイル名"},
    {269, 1, "OK", nullptr},
    {269, 2, "Cancel", "キャンセル"},
    {269, 5001, "Server:", "サーバー:"},
    {269, 5002, "Directory:", "ディレクトリ:"},
    {269, 5003, "File name:", "ファイル名:"},
    // The protected-mode warning (322): its texts exist only in Japanese and
    // are shown in both languages.
    {322, 0, "保護モードが有効になっています", nullptr},
    {322, 1, "はい", nullptr},
    {322, 2, "いいえ", nullptr},
    {322, 329, "今後、保護モードが有効の場合もこの警告を表示しない", nullptr},
    {322, 5001,
     "Scrollsnapを正しくご利用になるには、Internet Explorerの保護モードを無効にすることを強く推奨します。\n\n"
     "メニューからツール-インターネットオプションを選択し、セキュリティタブから保護モードを設定解除してください。\n\n"
     "Scrollsnapをこのまま利用しますか？",
     nullptr},
};

// Orders entries by dialog id first and uses the control id only to break ties, which is the order
// std::lower_bound in Find relies on. For example, {126, 1} sorts before {147, 0} because 126 <
// 147, while {102, 5001} sorts after {102, 321} within the same dialog. Only the ids are read, so
// a key's texts may be null.
bool Less(const DialogTextEntry& a, const DialogTextEntry& b) {
  return a.dialog != b.dialog ? a.dialog < b.dialog : a.control < b.control;
}

// Returns the table entry for the pair, or null when none matches. The pointer refers into the
// static table, so it stays valid for the whole run.
const DialogTextEntry* Find(int dialog, int control) {
  // Computed on the first call only; a function-local static is initialized once, even when
  // several threads make the first call together. Binary search is correct only on an ordered
  // range, so this flag chooses between the two search paths below.
  static const bool sorted = std::is_sorted(std::begin(kDialogTexts), std::end(kDialogTexts), Less);
  // A probe with null texts is enough, because Less compares only dialog and control.
  const DialogTextEntry key{dialog, control, nullptr, nullptr};
  if (sorted) {
    // lower_bound yields the first entry not less than the key, so a hit must still be confirmed
    // by comparing both ids. For example, looking up {102, 7} lands on {102, 201}; that fails the
    // check, and the result is null.
    auto it = std::lower_bound(std::begin(kDialogTexts), std::end(kDialogTexts), key, Less);
    if (it != std::end(kDialogTexts) && it->dialog == dialog && it->control == control) return &*it;
    return nullptr;
  }
  // Fallback when the table is not in Less order: a linear scan that returns the first entry in
  // table order whose ids both match. Lookups stay correct, but every entry may be visited.
  for (const DialogTextEntry& e : kDialogTexts)
    if (e.dialog == dialog && e.control == control) return &e;
  return nullptr;
}

}  // namespace

// Copies the chosen UTF-8 text into the returned std::string, since the table holds only plain
// pointers.
std::string DialogText(int dialog, int control) {
  const DialogTextEntry* e = Find(dialog, control);
  // An absent pair gives the same empty string as an entry such as {102, 206}, whose English text
  // is empty, so the result alone cannot tell the two apart.
  if (!e) return {};
  // A null Japanese text means the English one serves both languages. With Japanese chosen, (102,
  // 2) gives "キャンセル", while (102, 1) falls through to "OK". Any language other than Japanese gets
  // the English text.
  if (UserLanguage() == Language::Japanese && e->japanese) return e->japanese;
  return e->english;
}

}  // namespace ss
