// The texts of the command line's help, in English and Japanese.
#include "host/help_text.h"

namespace ss::host {

// Returns the help of every command, one entry per command word, in the order listed here. Any
// loop over the result visits the commands in that order. Each entry holds, by position: the
// command word; its usage, with one form per line separated by \n (config has three forms, capture
// two); a pair of one-line summaries; and a pair of long descriptions. In those descriptions \n\n
// separates paragraphs and \t separates a subcommand or key from its text. Then come the command's
// options, its subcommands, and the kinds of its positional arguments.
const std::vector<CommandHelp>& CommandHelps() {
  // Each option entry is the flag as shown, including its value name and any alias joined by a
  // comma ("-o, --output FILE"). Next is the kind of its value: empty for a flag without one, a
  // word such as text or file, or the accepted values joined by |, as "1|2|3" for --scale. Last
  // come the English and Japanese texts. Each subcommand is its word with the kinds of its
  // arguments ("set" takes key and value). Each {} is an empty list; settings has none of the
  // three. A kind ending in "..." appears only where the usage repeats an argument.
  static const std::vector<CommandHelp> commands = {
      {"capture",
       "capture TARGET... [OPTION]...\n"
       "capture --from FILE|- [OPTION]...",
       {"capture whole pages (URLs or local files)", "ページ全体をキャプチャする（URL またはローカルファイル）"},
       {"Captures the whole page at TARGET, a URL (http, https, file...) or a local file, as a press of "
        "Scrollsnap's toolbar button on that page does: the settings dialog first (unless OmitDialog is 1; in "
        "batch mode it is confirmed as it is), then the picture goes where the settings say: the clipboard, a "
        "file named by the naming rules, or an FTP server (see 'scrollsnap help config').\n\n"
        "With the destination FTPBlog the command waits for the upload; it exits 2 when the upload failed (the "
        "picture is kept, see 'scrollsnap help ftp') and 1 when it was cancelled. The first capture of a user "
        "registers the add-on module by itself. A capture ends with a line on stdout that says where the picture "
        "went: the file's path, the clipboard, or the path and address on the FTP server.\n\n"
        "Several targets (or --from) share one Chromium, each captured as alone, with a progress line on a "
        "terminal and a summary at the end (also on Ctrl+C); exit 2 when any target failed.",
        "TARGET のページ全体を、そのページで Scrollsnap のツールバーボタンを押したときと同じようにキャプチャする。"
        "TARGET は URL（http、https、file など）またはローカルファイル。まず設定ダイアログが開き（OmitDialog が "
        "1 のときを除く。batch モードではそのまま確定する）、画像は設定どおりの出力先、つまりクリップボード、"
        "命名規則で名付けたファイル、または FTP サーバーへ送られる（'scrollsnap help config' を参照）。\n\n"
        "出力先が FTPBlog のときはアップロードの終わりを待ち、失敗したら 2（画像は残る。'scrollsnap help ftp' "
        "を参照）、キャンセルされたら 1 で終わる。ユーザーの最初のキャプチャでアドオンモジュールは自動的に登録される。"
        "キャプチャの終わりに、画像の行き先（ファイルのパス、クリップボード、FTP サーバー上のパスとアドレス）を"
        "一行で標準出力に示す。\n\n"
        "複数のターゲット（または --from）は一つの Chromium で、それぞれ単独のときと同じようにキャプチャする。"
        "端末には完了数、失敗数、毎分のページ数、残り時間を示し、最後（Ctrl+C でも。書き込み中の画像は削除する）"
        "に集計を示す。失敗が一つでもあれば 2 で終わる。"},
       {{"--preset N", "1|2|3|4|5|6|7|8|9",
         {"hold Ctrl and the digit N (1 to 9): the capture uses preset N (a missing one leaves the current "
          "settings), and when the settings dialog is confirmed, preset N becomes the current settings",
          "Ctrl と数字 N（1〜9）を押したままにする。キャプチャはプリセット N を使い（無ければ現在の設定のまま）、"
          "設定ダイアログを確定するとプリセット N が現在の設定になる"}},
        {"--shift", "",
         {"hold Shift: the settings dialog is shown even with OmitDialog 1",
          "Shift を押したままにする。OmitDialog が 1 でも設定ダイアログを表示する"}},
        {"--json", "",
         {"print, instead of where the picture went, one JSON object per target (also on failure): target, "
          "destination (File, Clipboard, FTPBlog, null), path (file or server path), url (ftp:// address), "
          "width, height, seconds, result (\"0x00000000\": done), final_url, skipped, error (why it failed, or "
          "null), status (the page's HTTP status, or null)",
          "画像の行き先を示す行の代わりに JSON オブジェクトを一つ表示する。target、destination（File、Clipboard、"
          "FTPBlog、null）、path（ファイル、またはサーバー上のパス）、url（画像の ftp:// アドレス）、width、height、"
          "seconds、result（結果コード。完了なら \"0x00000000\"）、final_url（リダイレクト後）、skipped、"
          "error（失敗の理由。無ければ null）、status（ページの HTTP ステータス。無ければ null）。"
          "失敗したときも表示し、ターゲットごとに一行"}},
        {"-o, --output FILE", "file",
         {"write the picture to FILE instead of where the settings say: its extension names the format (.png "
          ".jpg .jpeg .bmp .tif .tiff .webp .pdf), never a second one added; '-' writes it to stdout (PNG unless "
          "--format names another; one target). With several targets the tags %title%, %host%, %page% (the "
          "page's file name) and %time% give each its own name ('shots/%title%.png'); a name this run wrote "
          "already gets _01, _02... Folders are made; an existing file is asked about as "
          "ImageFilePath/ConfirmOverwrite says. Nothing is stored",
          "設定どおりの出力先の代わりに画像を FILE に書く。形式は拡張子で決まり（.png .jpg .jpeg .bmp .tif "
          ".tiff .webp .pdf）、拡張子を重ねて付けることはない。'-' は標準出力（--format が無ければ PNG。ターゲットは一つ）。"
          "複数のターゲットでは %title%、%host%、%page%（ページのファイル名）、%time% のタグでそれぞれに名前を付ける"
          "（'shots/%title%.png'）。この実行ですでに書いた名前には _01、_02… を付ける。フォルダーは作り、"
          "既存のファイルは ImageFilePath/ConfirmOverwrite のとおりに確かめる。設定は保存しない"}},
        {"--format FORMAT", "png|jpeg|bmp|tiff|webp|pdf",
         {"the picture's format for this run (ImageFileFormat/FormatName); pdf is Chromium's printing of the "
          "page (its text stays text): one page the size of the page, as the screen shows it (a page taller "
          "than 87,380 pixels, a PDF page's most, on pages of that height)",
          "この実行の画像形式（ImageFileFormat/FormatName）。pdf は Chromium によるページの印刷（文字は文字のまま）で、"
          "画面と同じ見た目のページ全体の大きさの 1 ページ（PDF のページの最大である 87,380 ピクセルより"
          "高いページは、その高さのページに分ける）"}},
        {"--pdf-pages PAPER", "a3|a4|a5|letter|legal|tabloid",
         {"print a PDF on pages of the paper PAPER (a3, a4, a5, letter, legal, tabloid) as the page prints "
          "itself (its print styles), instead of one page as large as the page",
          "PDF をページ全体の 1 ページではなく、用紙 PAPER（a3、a4、a5、letter、legal、tabloid）のページに、"
          "ページ自身の印刷用スタイルで印刷する"}},
        {"--quality N", "text",
         {"the JPEG (and lossy WebP) quality for this run, 1 to 100 (ImageFileFormat/Quality)",
          "この実行の JPEG（と非可逆 WebP）の品質、1〜100（ImageFileFormat/Quality）"}},
        {"--set KEY=VALUE", "text",
         {"one setting for this run only, checked as 'config set' checks it and never stored (the settings "
          "dialog and presets see it too); may be given more than once, the last for a key counts",
          "この実行だけの設定を一つ指定する。'config set' と同じように確かめ、保存はしない（設定ダイアログと"
          "プリセットにも反映される）。何度でも指定でき、同じキーは最後のものが有効"}},
        {"--width N", "text",
         {"the width of the browser window's page area for this run, in pixels (100 to 16384; default 1280)",
          "この実行のブラウザーウィンドウのページ領域の幅（ピクセル、100〜16384。既定 1280）"}},
        {"--height N", "text",
         {"the height of the browser window's page area for this run, in pixels (100 to 16384; default 1024)",
          "この実行のブラウザーウィンドウのページ領域の高さ（ピクセル、100〜16384。既定 1024）"}},
        {"--scale N", "1|2|3",
         {"the page drawn at N device pixels per CSS pixel for this run (PagePreparation/ScaleFactor)",
          "この実行ではページを CSS ピクセルあたり N デバイスピクセルで描く（PagePreparation/ScaleFactor）"}},
        {"--wait MS", "text",
         {"wait MS milliseconds after each page has loaded, before it is captured (0 to 600000)",
          "各ページの読み込み後、キャプチャの前に MS ミリ秒待つ（0〜600000）"}},
        {"--selector CSS", "text",
         {"the picture is the box of the first element CSS matches (after the waits and the script); the target "
          "fails when none with a size does",
          "CSS に合う最初の要素の範囲だけを画像にする（待ちとスクリプトの後）。大きさのある要素が無ければ失敗"}},
        {"--selector-all CSS", "text",
         {"the picture is the box around every element CSS matches",
          "CSS に合うすべての要素を囲む範囲を画像にする"}},
        {"--padding N", "text",
         {"N pixels of the page around the --selector box (0 to 10000)",
          "--selector の範囲の周りにページを N ピクセル含める（0〜10000）"}},
        {"--wait-for JS", "text",
         {"wait until the JavaScript expression JS is true on the page (asked every 0.1 s, at most the load "
          "time-out: 30 s unless SCROLLSNAP_LOAD_TIMEOUT; a promise's value is waited for), after --wait; the "
          "target fails when it never is",
          "ページ上で JavaScript の式 JS が真になるまで待つ（0.1 秒ごと、最長で読み込みのタイムアウト、"
          "SCROLLSNAP_LOAD_TIMEOUT が無ければ 30 秒。Promise はその値を待つ）。"
          "--wait の後。真にならなければそのターゲットは失敗"}},
        {"--javascript CODE", "text",
         {"run CODE on each page after the waits, before the capture (its promise is waited for, as long as "
          "--wait-for); "
          "a script that fails fails the target",
          "待ちの後、キャプチャの前に各ページで CODE を実行する（Promise は --wait-for と同じ時間まで待つ）。失敗すればその"
          "ターゲットは失敗"}},
        {"--js-file FILE", "file",
         {"as --javascript, the code read from FILE ('-': stdin; at most 1 MiB)",
          "--javascript と同じ。コードは FILE から読む（'-' は標準入力。1 MiB まで）"}},
        {"--user-agent TEXT", "text",
         {"the User-Agent the pages are asked for with (and navigator.userAgent)",
          "ページを要求するときの User-Agent（navigator.userAgent も）"}},
        {"--header 'NAME: VALUE'", "text",
         {"a header sent with every request of the pages; may be given more than once",
          "ページのすべての要求に付けるヘッダー。何度でも指定できる"}},
        {"--cookies FILE", "file",
         {"cookies for the pages: a cookies.txt file as browsers and curl export it, or a storage-state JSON "
          "file ({\"cookies\": [...]})",
          "ページに送るクッキー。ブラウザーや curl が書き出す cookies.txt、またはストレージ状態の JSON ファイル"
          "（{\"cookies\": [...]}）"}},
        {"--auth USER:PASSWORD", "text",
         {"HTTP authentication for the page's own server (never printed or logged)",
          "ページのサーバーの HTTP 認証（表示も記録もしない）"}},
        {"--color-scheme light|dark", "light|dark",
         {"the colour scheme the pages see (prefers-color-scheme)",
          "ページに見せる配色（prefers-color-scheme）"}},
        {"--fail", "",
         {"a page its server answers with an HTTP error (4xx, 5xx) fails (exit 2) instead of being captured; "
          "the default with several targets and for workers. --no-fail captures such pages",
          "サーバーが HTTP エラー（4xx、5xx）を返したページはキャプチャせず失敗にする（終了ステータス 2）。"
          "複数のターゲットとワーカーでは既定。--no-fail はそのようなページもキャプチャする"}},
        {"--no-fail", "",
         {"capture a page its server answers with an HTTP error, as it came",
          "サーバーが HTTP エラーを返したページも、そのままキャプチャする"}},
        {"--from FILE|-", "file",
         {"the targets in FILE ('-': stdin), one a line; blank lines and # lines are skipped, and a line that "
          "cannot be a target is named by its number and skipped. A line may be a JSON object with options of "
          "its own: {\"url\": \"...\", \"output\": \"a.png\", \"format\", \"pdf_pages\", \"quality\", "
          "\"selector\", \"selector_all\", \"padding\", \"wait\", \"wait_for\", \"javascript\", \"set\": {\"KEY\": VALUE}}",
          "FILE（'-' は標準入力）に一行に一つずつ書かれたターゲットをキャプチャする。空行と # で始まる行は飛ばし、"
          "ターゲットにならない行は行番号を示して飛ばす。行は独自のオプションを持つ JSON オブジェクトでもよい: "
          "{\"url\": \"...\", \"output\": \"a.png\", \"format\", \"pdf_pages\", \"quality\", \"selector\", "
          "\"selector_all\", "
          "\"padding\", \"wait\", \"wait_for\", \"javascript\", \"set\": {\"KEY\": VALUE}}"}},
        {"--jobs N", "text",
         {"N pages at once, each in its own tab (1 to 16, default 1)",
          "N ページを同時にキャプチャする（1〜16、既定 1）。それぞれ専用のタブを使う"}},
        {"--retries N", "text",
         {"tries of a failed target after the first (0 to 10; default 1, 0 for a lone target), 0.5 s apart, "
          "then doubling",
          "失敗したターゲットを再び試す回数（0〜10。既定 1、単独のターゲットは 0）。0.5 秒から倍々に待つ"}},
        {"--skip-existing", "",
         {"leave out a target whose file (as the naming rules name the loaded page) exists: a batch run again "
          "resumes. Numbering and time rules always make new names",
          "命名規則が読み込んだページに付ける名前のファイルがあるターゲットを飛ばす。再実行で続きから再開する。"
          "番号や時刻の規則は毎回新しい名前を作る"}},
        {"--browser URL", "text",
         {"capture in a Chromium that already runs instead of starting one: "
          "http://HOST:PORT (its --remote-debugging-port) or ws://HOST:PORT/devtools/browser/ID. May be given "
          "more than once: tabs go to them in turn; one that cannot be reached or stops answering is named on "
          "stderr and left out (its targets go to the others); only the tabs opened are closed",
          "Chromium を起動せず、すでに動いている Chromium（別のマシンやコンテナ）でキャプチャする。"
          "http://HOST:PORT（その --remote-debugging-port）または ws://HOST:PORT/devtools/browser/ID。"
          "複数回指定でき、タブを順番に開く。接続できないものや応答しなくなったものは標準エラーに示して使わない"
          "（そのターゲットは他で試す）。ブラウザーは閉じず、開いたタブだけを閉じる"}}},
       {},
       {"url..."}},

      {"browse",
       "browse [URL] [OPTION]...",
       {"open a page in a Chromium window with Scrollsnap in it",
        "Scrollsnap 入りの Chromium ウィンドウでページを開く"},
       {"Opens the page (a URL or a local file; an empty page without one) in a Chromium window in which "
        "Scrollsnap lives as in a browser: "
        "its button in the toolbar and its item in the page's context menu capture the page as 'capture' does "
        "(Ctrl with a digit and Shift held at the press count), the shortcut keys capture while the page has the "
        "focus, and with AutoCapturing 1 every page that finishes loading is captured without the dialog. "
        "Windows and tabs opened from it work alike; closing the last one ends the command. Ctrl+C closes them "
        "all; a second Ctrl+C ends the command while a dialog is still open.\n\n"
        "Shortcut keys (while installed, see 'scrollsnap help shortcuts'):\n"
        "Ctrl+U\tcapture the page (Shortcut/StartingShortcut; 'config set' changes it)\n"
        "Ctrl+1 ... Ctrl+9\tcapture with that preset (while Shortcut/EnabledPresetShortcut is 1)\n"
        "Ctrl+Alt+W twice\twithin two seconds: capture the page",
        "ページ（URL またはローカルファイル。無ければ空のページ）を Chromium のウィンドウで開く。その中では Scrollsnap がブラウザー"
        "の中と同じように動く。ツールバーのボタンとページのコンテキストメニューの項目は 'capture' と同じように"
        "ページをキャプチャし（押したときの Ctrl+数字と Shift が効く）、ページにフォーカスがある間はショート"
        "カットキーでキャプチャでき、AutoCapturing が 1 なら読み込みを終えたページをダイアログなしで毎回"
        "キャプチャする。そこから開いたウィンドウやタブも同じで、最後の一つを閉じるとコマンドが終わる。"
        "Ctrl+C ですべて閉じ、ダイアログが開いたままなら二度目の Ctrl+C でコマンドを終える。\n\n"
        "ショートカットキー（インストール中のみ。'scrollsnap help shortcuts' を参照）:\n"
        "Ctrl+U\tページをキャプチャする（Shortcut/StartingShortcut。'config set' で変えられる）\n"
        "Ctrl+1 ... Ctrl+9\tそのプリセットでキャプチャする（Shortcut/EnabledPresetShortcut が 1 のとき）\n"
        "Ctrl+Alt+W を二度\t2 秒以内に押すとページをキャプチャする"},
       {{"--set KEY=VALUE", "text",
         {"one setting for this window's run only (see 'scrollsnap help capture'); may be given more than once",
          "このウィンドウの実行だけの設定を一つ指定する（'scrollsnap help capture' を参照）。何度でも指定できる"}},
        {"--headless", "",
         {"no window: Chromium runs without a display", "ウィンドウなし。ディスプレイなしで Chromium を動かす"}},
        {"--timeout SECONDS", "text",
         {"how long a page may take to load (as SCROLLSNAP_LOAD_TIMEOUT)",
          "ページの読み込みを待つ秒数（SCROLLSNAP_LOAD_TIMEOUT と同じ）"}}},
       {},
       {"url"}},

      {"settings",
       "settings",
       {"open the settings dialog", "設定ダイアログを開く"},
       {"Opens the settings dialog without capturing; it needs a display, and exits 2 without one. OK stores the "
        "settings (exit 0), Cancel leaves them as they were (exit 1); its Help button opens the help book.",
        "キャプチャせずに設定ダイアログを開く。ディスプレイが要り、無ければ終了ステータス 2。OK で設定を保存し"
        "（0）、キャンセルで元のまま残す（1）。「ヘルプ」ボタンでヘルプブックが開く。"},
       {},
       {},
       {}},

      {"config",
       "config list\nconfig get KEY\nconfig set KEY VALUE",
       {"show or change one settings value", "設定値を一つ表示する、または変える"},
       {"Shows or changes the settings. KEY is Name for a value of the root (Destination) and Group/Name for "
        "the others (ImageFileFormat/FormatName); the shell's completion offers every key and the values a "
        "key takes.\n\n"
        "list\tprint every value, one key per line, line ends and tabs written as \\n and \\t; an FTP password "
        "only as set or not; a key combination by its name (Ctrl+U)\n"
        "get KEY\tprint one value as it is\n"
        "set KEY VALUE\tstore a value; only values the program can use are taken (a refused one is named, with "
        "what the key takes); folders and files are stored as absolute paths; a key combination "
        "(Shortcut/StartingShortcut) is typed as its name, such as Ctrl+Shift+F5, or as its number\n\n"
        "Destination is Clipboard, File or FTPBlog; files go to ImageFilePath/BaseFolderPath in the format "
        "ImageFileFormat/FormatName (BMP, Jpeg, PNG, TIFF, WebP, PDF); ImageFileFormat/Quality is the quality of a JPEG or "
        "WebP file, and 100 makes a WebP file lossless. The manual page lists every key.",
        "設定を表示する、または変える。KEY はルートの値なら Name（Destination）、それ以外は Group/Name"
        "（ImageFileFormat/FormatName）。シェルの補完はすべてのキーと、キーが取る値を示す。\n\n"
        "list\tすべての値を一行に一つずつ表示する（改行とタブは \\n と \\t と書く）。FTP のパスワードは設定済みか"
        "どうかだけ。キーの組み合わせは名前（Ctrl+U）で示す\n"
        "get KEY\t値を一つそのまま表示する\n"
        "set KEY VALUE\t値を保存する。プログラムが使える値だけを受け付け、断った値はキーが取るものとともに示す。"
        "フォルダーとファイルは絶対パスで保存する。キーの組み合わせ（Shortcut/StartingShortcut）は Ctrl+Shift+F5 "
        "のような名前か、その数値で指定する\n\n"
        "Destination は Clipboard、File、FTPBlog のいずれか。ファイルは ImageFilePath/BaseFolderPath に、"
        "ImageFileFormat/FormatName（BMP、Jpeg、PNG、TIFF、WebP、PDF）の形式で書かれる。ImageFileFormat/Quality は JPEG と "
        "WebP の画質で、100 にすると WebP は可逆圧縮になる。すべてのキーはマニュアルページに載っている。"},
       {},
       {{"list", {}}, {"get", {"key"}}, {"set", {"key", "value"}}},
       {}},

      {"preset",
       "preset list\npreset save NAME\npreset load N\npreset delete N",
       {"list, save, load or delete the named presets", "名前付きプリセットの一覧、保存、読み込み、削除"},
       {"Up to ten named sets of settings, by number.\n\n"
        "list\tprint them, one a line\n"
        "save NAME\tstore the current settings as NAME (one line, at most 63 bytes) in the first free slot; asks "
        "before it replaces a preset of that name (No unless answered yes)\n"
        "load N\tmake preset N the current settings\n"
        "delete N\tremove preset N (exit 1 when there is none)",
        "番号で選ぶ、名前付きの設定を最大十個。\n\n"
        "list\t一行に一つずつ表示する\n"
        "save NAME\t現在の設定を NAME（一行、63 バイトまで）として最初の空きに保存する。同じ名前のプリセット"
        "を置き換える前に尋ねる（yes と答えない限り No）\n"
        "load N\tプリセット N を現在の設定にする\n"
        "delete N\tプリセット N を削除する（無ければ終了ステータス 1）"},
       {},
       {{"list", {}}, {"save", {"text"}}, {"load", {"preset"}}, {"delete", {"preset"}}},
       {}},

      {"skins",
       "skins",
       {"list the browser skins", "ブラウザースキンの一覧を表示する"},
       {"Lists the skins of the skins folder (SkinsFolderPath) by key and name, the chosen one marked with *. "
        "'scrollsnap config set Skin KEY' chooses one; a capture is then framed as a browser window showing the "
        "page's title and address.",
        "スキンフォルダー（SkinsFolderPath）のスキンをキーと名前で一覧し、選択中のものに * を付ける。"
        "'scrollsnap config set Skin KEY' で選ぶと、キャプチャはページのタイトルとアドレスを示すブラウザーの"
        "ウィンドウで縁取られる。"},
       {},
       {},
       {}},

      {"urlrules",
       "urlrules list\nurlrules add PATTERN REPLACEMENT [--regex]\nurlrules delete N\nurlrules move N M\n"
       "urlrules test URL [TITLE]",
       {"the rules that rewrite the address a skin draws", "スキンが描くアドレスを書き換える規則"},
       {"The URL correction rules rewrite the address a browser skin draws, in their order, while "
        "URLCorrect/CorrectWithRules is 1.\n\n"
        "list\tprint them one a line: number, plain or regex, pattern, replacement (tab-separated)\n"
        "add PATTERN REPLACEMENT\tappend a rule\n"
        "delete N\tremove rule N (asks first)\n"
        "move N M\tput rule N at place M\n"
        "test URL [TITLE]\tprint the address and title as the skin would draw them",
        "URL 補正の規則は、URLCorrect/CorrectWithRules が 1 のとき、ブラウザースキンが描くアドレスを順に"
        "書き換える。\n\n"
        "list\t一行に一つずつ表示する（番号、plain か regex、パターン、置換。タブ区切り）\n"
        "add PATTERN REPLACEMENT\t規則を末尾に加える\n"
        "delete N\t規則 N を削除する（先に尋ねる）\n"
        "move N M\t規則 N を M 番目に移す\n"
        "test URL [TITLE]\tスキンが描くとおりのアドレスとタイトルを表示する"},
       {{"--regex", "",
         {"with add: PATTERN is a regular expression, and \\1, \\2 ... in REPLACEMENT stand for its groups",
          "add で。PATTERN を正規表現とし、REPLACEMENT の \\1、\\2 ... はそのグループを表す"}}},
       {{"list", {}}, {"add", {"text", "text"}}, {"delete", {"text"}}, {"move", {"text", "text"}},
        {"test", {"url", "text"}}},
       {}},

      {"clipboard",
       "clipboard save FILE\nclipboard list\nclipboard clear",
       {"take the captured picture or text out of the clipboard",
        "キャプチャした画像やテキストをクリップボードから取り出す"},
       {"Scrollsnap's own clipboard keeps the last picture or text it was given (also handed to the desktop's "
        "clipboard when there is a display). On the desktop it stays pastable after the command ends: handed to "
        "the desktop's clipboard manager when one runs, else kept by a small scrollsnap process until another "
        "program takes the clipboard.\n\n"
        "save FILE\twrite the picture to FILE in the format its extension names (.bmp, .png, .jpg, .tif, "
        ".webp; JPEG and WebP quality and TIFF compression as the settings say), or, when it holds text, the text\n"
        "list\tprint the formats it holds and their sizes\n"
        "clear\tempty it",
        "Scrollsnap のクリップボードは最後に渡された画像かテキストを保持する（ディスプレイがあればデスクトップの"
        "クリップボードにも渡す）。デスクトップでは、コマンドが終わっても貼り付けられる。クリップボードマネージャーが"
        "動いていればそれに渡し、無ければ小さな scrollsnap のプロセスが、ほかのプログラムがクリップボードを取るまで"
        "保持する。\n\n"
        "save FILE\t画像を、FILE の拡張子（.bmp、.png、.jpg、.tif、.webp）が示す形式で FILE に書く（JPEG と "
        "WebP の品質、TIFF の圧縮は設定どおり）。テキストを保持しているときはそのテキストを書く\n"
        "list\t保持している形式と大きさを表示する\n"
        "clear\t空にする"},
       {},
       {{"save", {"file"}}, {"list", {}}, {"clear", {}}},
       {}},

      {"log",
       "log\nlog list [--sort title|url|time]\nlog export FILE\nlog clear\nlog path",
       {"the capture log", "キャプチャログ"},
       {"The capture log (CaptureLog/EnabledLog, CaptureLog/LogFilePath) records the title, address and time "
        "of every capture. 'log' alone opens the Capture Log window (it needs a display, and exits 2 without "
        "one).\n\n"
        "list\tprint its records one a line (title, URL, time, tab-separated)\n"
        "export FILE\twrite their URLs to FILE\n"
        "clear\tempty the log (asks first)\n"
        "path\tprint the log file's path",
        "キャプチャログ（CaptureLog/EnabledLog、CaptureLog/LogFilePath）は、キャプチャごとにタイトル、アドレス、"
        "時刻を記録する。'log' だけならキャプチャログのウィンドウを開く（ディスプレイが要り、無ければ終了ステータス "
        "2）。\n\n"
        "list\t記録を一行に一つずつ表示する（タイトル、URL、時刻。タブ区切り）\n"
        "export FILE\tURL を FILE に書き出す\n"
        "clear\tログを空にする（先に尋ねる）\n"
        "path\tログファイルのパスを表示する"},
       {{"--sort FIELD", "title|url|time",
         {"with list: sort the records by title, url or time", "list で。記録を title、url、time で並べる"}}},
       {{"list", {}}, {"export", {"file"}}, {"clear", {}}, {"path", {}}},
       {}},

      {"ftp",
       "ftp test\nftp unsent\nftp resend [FILE...]",
       {"test the FTP settings; list or send again failed uploads",
        "FTP の設定を試す。失敗したアップロードの一覧と再送"},
       {"test\tconnect, log in and change to FTPBlog/FTPBasePath, creating it when missing (FTPBlog/FTPServer, "
        "FTPPort, FTPUser, FTPPassword, FTPPassiveMode); exits 2 when it failed\n"
        "unsent\tlist the pictures whose upload failed, kept in the folder unsent of the home: name, bytes, page "
        "address (tab-separated, oldest first)\n"
        "resend [FILE...]\tsend the pictures named (all when none) as their captures would have been uploaded "
        "with the current settings, and remove each one sent; exits 2 when one could not be sent",
        "test\t接続してログインし、FTPBlog/FTPBasePath に移る。無ければ作る（FTPBlog/FTPServer、FTPPort、FTPUser、"
        "FTPPassword、FTPPassiveMode）。失敗したら終了ステータス 2\n"
        "unsent\tアップロードに失敗してホームの unsent フォルダーに残った画像を一覧する（名前、バイト数、"
        "ページのアドレス。タブ区切り、古い順）\n"
        "resend [FILE...]\t指定した画像（無指定ならすべて）を、現在の設定でキャプチャしたときと同じように送り、"
        "送れたものを消す。送れないものがあれば終了ステータス 2"},
       {},
       {{"test", {}}, {"unsent", {}}, {"resend", {"text..."}}},
       {}},

      {"queue",
       "queue push REDIS_URL FILE|- [--again]\nqueue status REDIS_URL\nqueue results REDIS_URL",
       {"a queue of targets that workers on many machines share",
        "多数のマシンのワーカーが共有するターゲットのキュー"},
       {"The queue lives in a Redis server, at REDIS_URL: redis://[[USER]:PASSWORD@]HOST[:PORT][/DATABASE] "
        "(port 6379 and database 0 unless given; %XX escapes in the user and password). 'scrollsnap worker' "
        "takes its targets. A bad address or a server that cannot be reached exits 2. The password is never "
        "shown (\"***\" instead). rediss:// (TLS) is not available here: reach such a server through a TLS tunnel "
        "(stunnel, ssh -L) and give the tunnel's redis:// address.\n\n"
        "push REDIS_URL FILE|-\tput the targets of FILE (- for standard input) on the queue, one a line; blank "
        "lines and lines starting with # are skipped, and a local file that exists here is put as its absolute "
        "path (for workers that share the folder). A line that cannot be a target is named by its number and "
        "skipped; a target put on this queue before is left out and counted, unless --again\n"
        "status REDIS_URL\tshow how many targets are pending, running (taken by a worker), done and failed, "
        "and how many workers are alive\n"
        "results REDIS_URL\tlist the finished targets, tab-separated: number, done or failed, the capture's "
        "exit status, target, file, bytes (-1 unknown), worker, time (UTC), seconds, why it failed; control "
        "characters "
        "shown as \\xNN. An entry that is no result is named on stderr, and the exit status is 2",
        "キューは REDIS_URL の Redis サーバーにある。形式は redis://[[USER]:PASSWORD@]HOST[:PORT][/DATABASE]"
        "（省略時はポート 6379、データベース 0。ユーザーとパスワードには %XX が使える）。ターゲットは "
        "'scrollsnap worker' が取り出す。アドレスが誤っているか、サーバーに届かなければ終了ステータス 2。"
        "パスワードは表示しない（\"***\" と示す）。rediss://（TLS）はここでは使えない。TLS トンネル（stunnel、"
        "ssh -L）を通し、トンネルの redis:// アドレスを指定する。\n\n"
        "push REDIS_URL FILE|-\tFILE（- なら標準入力）のターゲットを 1 行に 1 つずつキューに入れる。空行と # で"
        "始まる行は飛ばし、ここに在るローカルファイルは絶対パスで入れる（フォルダーを共有するワーカーのため）。"
        "ターゲットにならない行は行番号を示して飛ばす。前にこのキューに入れたターゲットは、--again が無ければ"
        "除いて件数を示す\n"
        "status REDIS_URL\t待ち、実行中（ワーカーが取ったもの）、完了、失敗の数と、動いているワーカーの数を表示する\n"
        "results REDIS_URL\t終わったターゲットをタブ区切りで一覧する。番号、done または failed、キャプチャの"
        "終了ステータス、ターゲット、ファイル、バイト数（-1 は不明）、ワーカー、時刻（UTC）、秒数、失敗の理由。"
        "制御文字は "
        "\\xNN と示す。結果でない項目は標準エラーに示し、終了ステータス 2"},
       {{"--again", "",
         {"with push: put targets on again that were put on this queue before",
          "push で、前にこのキューに入れたターゲットももう一度入れる"}}},
       {{"push", {"text", "file"}}, {"status", {"text"}}, {"results", {"text"}}},
       {}},

      {"worker",
       "worker REDIS_URL [OPTION]...",
       {"capture the targets of a shared queue", "共有キューのターゲットをキャプチャする"},
       {"Takes targets from the queue at REDIS_URL (see 'scrollsnap help queue') one at a time and captures "
        "each as 'scrollsnap capture TARGET' does on this machine: its settings, naming rules and destination "
        "(a folder the machines share, an FTP server). Each result is recorded in the queue: done or failed, "
        "the capture's exit status, the file written, its size, the worker (HOST:PID) and the time. Any number "
        "of workers on any number of machines may take from one queue; none takes a target another holds.\n\n"
        "A worker keeps a lease on what it holds, renewed every third of the lease. A worker that ends on a "
        "signal gives its target back at once; one that dies (killed, its machine lost) holds it until its lease "
        "runs out, and then the next worker that looks puts it back on the queue. Without --drain a worker waits "
        "for new targets until it is stopped (Ctrl+C); it exits 2 when the server cannot be reached.\n\n"
        "A worker that loses the server (a restart, the network away) keeps what it holds and connects again, "
        "waiting up to 10 seconds between tries, for up to 5 minutes (SCROLLSNAP_QUEUE_RECONNECT_SECONDS), then "
        "exits 2; a result it sends again "
        "counts once. The queue keeps what the server keeps: a server restarted without its data (no "
        "appendonly or save) has lost the targets that were pending.\n\n"
        "A worker trusts the queue: whoever can push to it has this machine load their targets with its settings "
        "and destination, and read local files the worker may read. Give the server a password and keep it off "
        "open networks. As root Chromium has no sandbox, so a worker refuses to run as root without --allow-root. "
        "By default a worker captures only http and https pages whose host is at public addresses (as this "
        "machine finds them); any other target fails unloaded, with the reason in its result.",
        "REDIS_URL のキュー（'scrollsnap help queue' を参照）からターゲットを 1 つずつ取り、このマシンで "
        "'scrollsnap capture TARGET' を実行したのと同じように、このマシンの設定、命名規則、出力先（マシン間で"
        "共有するフォルダー、FTP サーバー）でキャプチャする。結果はキューに記録する。done か failed、"
        "キャプチャの終了ステータス、書いたファイル、その大きさ、ワーカー（HOST:PID）、時刻。いくつのマシンの"
        "いくつのワーカーが同じキューから取ってもよく、ほかのワーカーが持つターゲットを取ることはない。\n\n"
        "ワーカーは持っているターゲットのリースを持ち、リースの 3 分の 1 ごとに更新する。シグナルで終わる"
        "ワーカーはターゲットをすぐに返す。異常終了した（kill された、マシンが失われた）ワーカーのターゲットは"
        "リースが切れるまで保持され、その後に次に確認したワーカーがキューに戻す。--drain が無ければ、止められる"
        "（Ctrl+C）まで新しいターゲットを待つ。サーバーに届かなければ終了ステータス 2。\n\n"
        "サーバーを失った（再起動した、ネットワークが切れた）ワーカーは、持っているものを保ったまま、"
        "最長 10 秒の間隔で最長 5 分間（SCROLLSNAP_QUEUE_RECONNECT_SECONDS）つなぎ直し、だめなら終了ステータス 2 で終わる。送り直した結果は 1 回と"
        "数える。キューはサーバーが保つものだけを保つ。データを残さずに（appendonly も save も無しで）"
        "再起動したサーバーでは、待ちのターゲットは失われる。\n\n"
        "ワーカーはキューを信頼する。キューに入れられる者は誰でも、このマシンの設定と出力先でターゲットを"
        "読み込ませ、ワーカーが読めるローカルファイルを読ませることができる。サーバーにはパスワードを設け、"
        "開かれたネットワークに置かないこと。root では Chromium にサンドボックスが無いので、--allow-root が"
        "無ければワーカーは root では動かない。既定では、ホストが（このマシンで引いて）公開アドレスにある http と "
        "https のページだけをキャプチャする。それ以外のターゲットは読み込まずに失敗とし、理由を結果に記録する。"},
       {{"--set KEY=VALUE", "text",
         {"one setting for this run only (see 'scrollsnap help capture'); may be given more than once",
          "この実行だけの設定を一つ指定する（'scrollsnap help capture' を参照）。何度でも指定できる"}},
        {"--jobs N", "text",
         {"run N workers (1 to 64, default 1), each a process of its own capturing one target at a time; they "
          "end with this one. One that dies is told and another started in its place, until 3 die one after "
          "another within 10 seconds of their start",
          "N 個（1〜64、既定 1）のワーカーを動かす。それぞれが別のプロセスで、一度に 1 つのターゲットを"
          "キャプチャする。このプロセスと一緒に終わる。異常終了したワーカーは知らせて代わりを起動する。ただし"
          "起動から 10 秒以内に 3 個続けて終わったら、もう起動しない"}},
        {"--lease SECONDS", "text",
         {"how long a target taken by a worker that stopped answering stays with it (2 to 3600, default 30)",
          "応答しなくなったワーカーが取ったターゲットをそのワーカーに残しておく秒数（2〜3600、既定 30）"}},
        {"--drain", "",
         {"end when nothing is pending and nothing is running, instead of waiting for new targets",
          "待ちも実行中も無くなったら、新しいターゲットを待たずに終わる"}},
        {"--allow-local", "",
         {"capture pages on local and private addresses too (loopback, link-local, RFC 1918, fc00::/7, "
          "100.64.0.0/10, this machine's own)",
          "ローカルやプライベートなアドレス（ループバック、リンクローカル、RFC 1918、fc00::/7、100.64.0.0/10、"
          "このマシン自身）のページもキャプチャする"}},
        {"--allow-scheme SCHEME", "text",
         {"capture targets of this scheme too (file: local files); may be given more than once",
          "このスキームのターゲットもキャプチャする（file ならローカルファイル）。何度でも指定できる"}},
        {"--allow-root", "",
         {"run as root, though Chromium then captures without its sandbox",
          "root で動く。そのとき Chromium はサンドボックスなしでキャプチャする"}}},
       {},
       {"text"}},

      {"shortcuts",
       "shortcuts install\nshortcuts uninstall\nshortcuts status",
       {"the shortcut keys of browse windows", "browse ウィンドウのショートカットキー"},
       {"The shortcut keys capture in 'browse' windows: Shortcut/StartingShortcut (Ctrl+U unless changed), Ctrl "
        "with a digit 1 to 9 for the presets while Shortcut/EnabledPresetShortcut is 1, and Ctrl+Alt+W twice "
        "within two seconds. Windows opened afterwards follow a change; open ones keep what they have.\n\n"
        "install\tswitch them on (list the helper object that carries them)\n"
        "uninstall\tswitch them off\n"
        "status\ttell which, and the keys",
        "ショートカットキーは 'browse' のウィンドウでキャプチャする。Shortcut/StartingShortcut（変えなければ "
        "Ctrl+U）、Shortcut/EnabledPresetShortcut が 1 のときはプリセット用の Ctrl+数字（1〜9）、そして 2 秒以内に"
        "二度押す Ctrl+Alt+W。変更はその後に開いたウィンドウに効き、開いているウィンドウは元のまま。\n\n"
        "install\t有効にする（キーを受け持つヘルパーオブジェクトを登録する）\n"
        "uninstall\t無効にする\n"
        "status\tどちらか、そしてキーを表示する"},
       {},
       {{"install", {}}, {"uninstall", {}}, {"status", {}}},
       {}},

      {"backup",
       "backup FILE",
       {"write all settings to an XML backup file", "すべての設定を XML のバックアップファイルに書く"},
       {"Writes every setting, presets included, to FILE (an XML settings backup, .ssb).",
        "プリセットを含むすべての設定を FILE（XML の設定バックアップ、.ssb）に書く。"},
       {},
       {},
       {"file"}},

      {"restore",
       "restore FILE",
       {"replace all settings with a backup file", "すべての設定をバックアップファイルで置き換える"},
       {"Checks FILE, then asks, then replaces every setting with it at once (No unless answered yes). Open "
        "browse windows take the restored settings at their next capture.",
        "FILE を調べてから尋ね、すべての設定を一度に置き換える（yes と答えない限り No）。開いている browse の"
        "ウィンドウは次のキャプチャから復元した設定を使う。"},
       {},
       {},
       {"file"}},

      {"register",
       "register",
       {"register the add-on module", "アドオンモジュールを登録する"},
       {"Registers the add-on module (its toolbar button, its classes and the helper object of the shortcut "
        "keys) for this user. 'capture', 'browse' and 'shortcuts install' do so by themselves when the "
        "module was never registered or has moved; after 'unregister' only this command registers it again.",
        "アドオンモジュール（ツールバーボタン、クラス、ショートカットキーのヘルパーオブジェクト）をこのユーザー"
        "に登録する。モジュールが一度も登録されていないか移動したときは、'capture'、'browse'、'shortcuts install' "
        "が自動的に登録する。'unregister' の後は、このコマンドでだけ再び登録される。"},
       {},
       {},
       {}},

      {"unregister",
       "unregister",
       {"remove the add-on module's registration", "アドオンモジュールの登録を外す"},
       {"Removes the add-on module's registration for this user; captures then refuse to run until 'scrollsnap "
        "register'. The settings stay.",
        "このユーザーのアドオンモジュールの登録を外す。その後は 'scrollsnap register' まで、キャプチャは動か"
        "ない。設定は残る。"},
       {},
       {},
       {}},

      {"help",
       "help [COMMAND]",
       {"this help, or one command's", "このヘルプ、またはコマンド一つのヘルプ"},
       {"Shows the list of commands, or one command's help ('scrollsnap COMMAND --help' does the same). The "
        "manual page (man scrollsnap) holds them all.",
        "コマンドの一覧、またはコマンド一つのヘルプを表示する（'scrollsnap COMMAND --help' も同じ）。"
        "マニュアルページ（man scrollsnap）にはすべてがある。"},
       {},
       {},
       {"command"}},
  };
  // The table is a function-local static, so C++ builds it once, on the first call, even when
  // several threads make that call together. Later calls return the same object by const reference
  // without copying. The reference stays valid until static destruction at program exit. Every
  // pair in it holds English first and Japanese second, so editing one text needs the matching
  // edit of the other. Options shared by several commands, such as --set in capture, browse and
  // worker, are separate copies with their own wording, and changing one leaves the others as they
  // are.
  return commands;
}

// Finds the entry whose command word equals name and returns its address, or nullptr when there is
// none. The test is std::string equality: exact and case-sensitive, with no trimming, prefix
// matching or aliases. For example, "config" finds the fourth entry, while "Config", "conf", "
// config" and the empty string all give nullptr. The pointer addresses an element of the static
// table. It stays valid after the call and for the rest of the run, and it must not be freed or
// written through.
const CommandHelp* FindCommandHelp(const std::string& name) {
  // This is a linear scan in table order that stops at the first equal name, so the cost grows
  // with the number of commands. There are eighteen entries, and all of their names differ, so the
  // first match is the only match. If a name were listed twice, only its earlier entry could be
  // reached through this function.
  for (const CommandHelp& c : CommandHelps())
    if (name == c.name) return &c;
  // This is reached for any word no entry carries, including global flags such as --help and
  // --version, which are listed by GlobalOptions and not here. Callers must test the result before
  // dereferencing it.
  return nullptr;
}

// Returns the options that apply before or with any command. They use the same form as a command's
// options: flag text, value kind, then the English and Japanese texts. Like the other tables, this
// one is a function-local static built once and returned by const reference, so repeated calls
// cost nothing and share one vector. Its four entries keep their listed order.
const std::vector<HelpOption>& GlobalOptions() {
  // The two options that take a value list their choices in the kind field, "auto|gui|batch" and
  // "yes|no|cancel", and those choices match the words in the flag text. -h, --help and --version
  // take no value, so their kind is empty. Nothing in this file acts on these texts. It only
  // stores them, so the behaviour they describe has to be kept in step with both language strings
  // by hand. That behaviour includes auto becoming batch without a display, and no and cancel both
  // meaning No or Cancel.
  static const std::vector<HelpOption> options = {
      {"--ui auto|gui|batch", "auto|gui|batch",
       {"how questions and messages reach you: gui shows windows (it needs a display); batch prints every "
        "message box on stderr as \"caption: text\", answers it with its default button or --answer, and ends "
        "dialogs with OK; auto (the default) is gui when a display is present, else batch",
        "質問とメッセージの伝え方。gui はウィンドウを表示する（ディスプレイが要る）。batch はメッセージボックスを"
        "すべて \"見出し: 本文\" として標準エラーに書き、既定のボタンか --answer で答え、ダイアログは OK で閉じる。"
        "auto（既定）はディスプレイがあれば gui、無ければ batch"}},
      {"--answer yes|no|cancel", "yes|no|cancel",
       {"the answer batch mode gives to every question: yes is Yes or OK; no and cancel are No or Cancel, "
        "whichever the box has. Without it, a question before something is deleted or replaced is asked on the "
        "terminal (No unless you type y), and refused when there is no terminal",
        "batch モードがすべての質問に返す答え。yes は「はい」か OK、no と cancel は「いいえ」か「キャンセル」の"
        "うちボックスにある方。指定が無ければ、何かを消す・置き換える前の質問は端末で尋ね（y と打たない限り"
        "いいえ）、端末が無ければ断る"}},
      {"-h, --help", "",
       {"this help; after a command, that command's help", "このヘルプ。コマンドの後ならそのコマンドのヘルプ"}},
      {"--version", "", {"print the version and exit", "バージョンを表示して終わる"}},
  };
  // The reference stays valid for the whole run, as with CommandHelps.
  return options;
}

// Returns the environment variables the help names. Each entry is a name followed by the English
// and Japanese texts, with no value-kind field. One entry may name several variables joined by ",
// ", as in "LANGUAGE, LC_ALL, LC_MESSAGES, LANG". A variable may also appear in more than one
// entry: LC_ALL and LANG are listed once for the language of the texts and once for date and time
// formats. A lookup by a single variable name would therefore have to split these strings and
// could find two entries.
const std::vector<EnvironmentHelp>& EnvironmentHelps() {
  // The defaults written here are text only, and nothing in this table reads a variable or applies
  // a value. Several numbers here also appear in CommandHelps and must agree by hand. The
  // 30-second load time-out is repeated under --wait-for in capture. The 1280x1024 window size
  // matches the defaults of --width (1280) and --height (1024). SCROLLSNAP_QUEUE_RECONNECT_SECONDS
  // defaults to 300, which the worker text gives as 5 minutes (300 / 60 = 5).
  static const std::vector<EnvironmentHelp> variables = {
      {"SCROLLSNAP_HOME",
       {"the folder of everything kept between runs (settings, registration, clipboard, unsent pictures); "
        "default: $XDG_DATA_HOME/scrollsnap, else ~/.local/share/scrollsnap",
        "実行をまたいで残すもの（設定、登録、クリップボード、送れなかった画像）のフォルダー。既定は "
        "$XDG_DATA_HOME/scrollsnap、無ければ ~/.local/share/scrollsnap"}},
      {"SCROLLSNAP_LOAD_TIMEOUT",
       {"seconds to wait for a page: for its server's answer, then for it to finish loading (default 30); a "
        "page partly arrived by then is captured as it is",
        "ページを待つ秒数。サーバーの応答を、次に読み込みの終わりを待つ（既定 30）。それまでに一部届いたページは"
        "そのままキャプチャする"}},
      {"SCROLLSNAP_HANG_TIMEOUT",
       {"seconds a page may go without answering (a script that never ends, one dialog after another) before "
        "the capture stops with an error (default 30)",
        "ページが応答しないまま（終わらないスクリプト、次々に開くダイアログ）キャプチャがエラーで止まるまでの"
        "秒数（既定 30）"}},
      {"SCROLLSNAP_WINDOW_SIZE",
       {"the page area of a browser window, WIDTHxHEIGHT (default 1280x1024)",
        "ブラウザーウィンドウのページ領域、幅x高さ（既定 1280x1024）"}},
      {"SCROLLSNAP_CHROMIUM",
       {"the Chromium program to run (default: /usr/lib/chromium/chromium, headless without a window; "
        "\"headless-shell\": Debian's chromium-headless-shell, quicker to start, whose text may differ from a window's)",
        "動かす Chromium のプログラム（既定は /usr/lib/chromium/chromium、ウィンドウなしではヘッドレス。"
        "\"headless-shell\" なら Debian の chromium-headless-shell：起動は速いが、文字の描き方がウィンドウと違うことがある）"}},
      {"SCROLLSNAP_CHROMIUM_FLAGS",
       {"further flags for Chromium, separated by spaces (--remote-debugging-port=0 lets another DevTools "
        "client in)",
        "Chromium に渡す追加のフラグ。空白で区切る（--remote-debugging-port=0 で別の DevTools クライアントも"
        "つながる）"}},
      {"SCROLLSNAP_QUEUE_RECONNECT_SECONDS",
       {"how long a worker tries to reach a queue server it lost before it ends (1 to 86400, default 300)",
        "失ったキューのサーバーにワーカーがつなぎ直し続ける秒数。過ぎたら終わる（1〜86400、既定 300）"}},
      {"SCROLLSNAP_QUEUE_URL",
       {"the queue's address with its password, for 'worker' and 'queue' given the same address with the "
        "password written as *** (the password then stays off the command line); removed once read",
        "パスワードを含むキューのアドレス。パスワードを *** と書いた同じアドレスを 'worker' や 'queue' に"
        "与えたときに使う（パスワードがコマンドラインに載らない）。読んだら消す"}},
      {"SCROLLSNAP_FTP_TIMEOUT_MS",
       {"milliseconds an FTP server may take for each step (default 10000)",
        "FTP サーバーの一手順ごとの待ち時間、ミリ秒（既定 10000）"}},
      {"SCROLLSNAP_CODEPAGE",
       {"932 to work in Shift_JIS (CP932) instead of UTF-8", "932 なら UTF-8 ではなく Shift_JIS（CP932）で動く"}},
      {"SCROLLSNAP_SOUND_PLAYER",
       {"the program that plays the completion sound (default: paplay, pw-play or aplay, the first found)",
        "完了音を鳴らすプログラム（既定は paplay、pw-play、aplay のうち最初に見つかったもの）"}},
      {"SCROLLSNAP_LIBRARY_PATH",
       {"folders, separated by colons, searched first for a library loaded by bare name",
        "名前だけで読み込むライブラリを最初に探すフォルダー。コロンで区切る"}},
      {"LANGUAGE, LC_ALL, LC_MESSAGES, LANG",
       {"the language of the texts, the first one set deciding: Japanese (ja), else English",
        "文章の言語。最初に設定されたものが決める。日本語（ja）、ほかは英語"}},
      {"LC_ALL, LC_TIME, LANG",
       {"the date and time formats of the weblog tags, and of the dates 'log list' shows",
        "ウェブログのタグの日付と時刻の書式、および 'log list' が示す日付の書式"}},
      {"DISPLAY, WAYLAND_DISPLAY",
       {"the display windows and the desktop's clipboard use; without one, --ui auto is batch",
        "ウィンドウとデスクトップのクリップボードが使うディスプレイ。無ければ --ui auto は batch になる"}},
      {"QT_QPA_PLATFORM",
       {"Qt's window system (offscreen: windows drawn but never shown)",
        "Qt のウィンドウシステム（offscreen: 描くが表示しない）"}},
      {"HOME, XDG_CONFIG_HOME, XDG_DATA_HOME",
       {"the user's folders: the Documents folder (from user-dirs.dirs), where pictures and the log go by "
        "default, and the default home",
        "ユーザーのフォルダー。既定で画像とログを置くドキュメントフォルダー（user-dirs.dirs による）と、"
        "既定のホーム"}},
      {"TMPDIR",
       {"where an upload's picture waits and Chromium's scratch folders are made (default /tmp)",
        "アップロードを待つ画像と Chromium の作業フォルダーを置く場所（既定 /tmp）"}},
      {"XDG_RUNTIME_DIR",
       {"the folder of the session's runtime files (Qt's, Chromium's); when it is not set, a private one of "
        "Scrollsnap's is made: /tmp/scrollsnap-runtime-UID, mode 0700",
        "セッションの実行時ファイル（Qt、Chromium のもの）のフォルダー。設定されていなければ、Scrollsnap "
        "専用のもの（/tmp/scrollsnap-runtime-UID、モード 0700）を作る"}},
      {"PATH",
       {"where the additional program and the sound player are found",
        "追加プログラムとサウンドプレーヤーを探す場所"}},
  };
  // The vector is shared by every caller and lives until program exit.
  return variables;
}

// Returns the exit statuses the help lists, stored in the HelpOption form so they print the way
// options do: the status text first, an empty kind, then the two texts. The status field is a
// string rather than a number, which lets one entry carry several codes. The five entries are
// listed from the lowest status to the highest.
const std::vector<HelpOption>& ExitStatusHelps() {
  // The last entry joins three codes in one string, following the shell rule of 128 plus the
  // signal's number. SIGHUP is 1, SIGINT is 2 and SIGTERM is 15, giving 129, 130 and 143. 64 is
  // the value sysexits.h names EX_USAGE. The command descriptions refer to 1 for a cancelled or
  // declined action and to 2 for a failure, so their wording depends on these entries.
  static const std::vector<HelpOption> statuses = {
      {"0", "", {"done", "完了"}},
      {"1", "", {"cancelled or declined (a question answered No or Cancel)",
                 "キャンセルされた、または断られた（質問に「いいえ」か「キャンセル」で答えた）"}},
      {"2", "", {"failed (the message says why)", "失敗（メッセージが理由を示す）"}},
      {"64", "", {"usage: a command, option or value it does not take",
                  "使い方の誤り。受け付けないコマンド、オプション、値"}},
      {"129, 130, 143", "",
       {"ended by SIGHUP, SIGINT (Ctrl+C) or SIGTERM (as a shell reports it: 128 plus the signal's number): what "
        "was being written is removed, and what was interrupted is told",
        "SIGHUP、SIGINT（Ctrl+C）、SIGTERM で終わった（シェルが示す値は 128 にシグナルの番号を足したもの）。"
        "書きかけのものを消し、何が中断されたかを示す"}},
  };
  // The list is returned by const reference and built only once.
  return statuses;
}

// Returns the files and folders the help names, again in the HelpOption form: the path first, an
// empty kind, then the two texts. The paths shown are the defaults. The home entry also names
// $SCROLLSNAP_HOME, and the log entry names CaptureLog/LogFilePath, because the variable and the
// setting are what move them. The leading ~ is plain text and is not expanded anywhere in this
// function.
const std::vector<HelpOption>& FileHelps() {
  // A trailing slash marks a folder ("~/.local/share/scrollsnap/", "/usr/lib/scrollsnap/",
  // "/usr/share/scrollsnap/help/"), while "~/Documents/Scrollsnap.log" is a single file. The first
  // path has to agree with the SCROLLSNAP_HOME text in EnvironmentHelps. That text tries
  // $XDG_DATA_HOME/scrollsnap first and uses this folder only as its fallback. The folder names
  // registry/ and unsent/ also have to agree with the "unsent folder of the home" in the ftp help.
  static const std::vector<HelpOption> files = {
      {"~/.local/share/scrollsnap/", "",
       {"the home ($SCROLLSNAP_HOME): registry/ (settings and registration), the clipboard, unsent/",
        "ホーム（$SCROLLSNAP_HOME）。registry/（設定と登録）、クリップボード、unsent/"}},
      {"~/Documents/Scrollsnap.log", "",
       {"the capture log, when switched on (CaptureLog/LogFilePath)",
        "キャプチャログ。有効なとき（CaptureLog/LogFilePath）"}},
      {"/usr/lib/scrollsnap/", "",
       {"the add-on module, the platform library and Skins/", "アドオンモジュール、プラットフォームライブラリ、Skins/"}},
      {"/usr/share/scrollsnap/help/", "",
       {"the help book (index.html, index-ja.html)", "ヘルプブック（index.html、index-ja.html）"}},
  };
  // The four entries keep their listed order, and the reference remains valid until exit.
  return files;
}

}  // namespace ss::host
