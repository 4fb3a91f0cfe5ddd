#include "resources/command_texts.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ss {
namespace {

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
};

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
};

const StringTable kTable = {kEnglish, sizeof kEnglish / sizeof kEnglish[0], kJapanese,
                            sizeof kJapanese / sizeof kJapanese[0]};

}  // namespace

const StringTable& CommandTexts() { return kTable; }

std::string FormatCommandText(std::uint32_t id, ...) {
  std::string format = LoadStringA(kTable, id);
  va_list args;
  va_start(args, id);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format.c_str(), args);
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

}  // namespace ss
