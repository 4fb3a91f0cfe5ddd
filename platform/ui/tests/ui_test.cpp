/*
 * Tests the user-interface service through its public functions and backends. It covers how a box
 * type's default button is found, how a preset answer picks a button, and what the batch backend
 * prints to stderr, in UTF-8. It also covers file pickers that take the proposed name, the
 * scripted backend's queues and records, and the Win32-shaped entry points routed through the
 * process-wide backend, including calls from several threads. The last tests check backend choice
 * by mode and environment, and the deferred gui that falls back to batch. Tests that change
 * process state (code page, environment, backend, gui factory) put it back before they end.
 */
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"

namespace ss {
namespace {

// The default-button bits select a button by position; a position past the box's last button falls
// back to its first, so MB_OKCANCEL | MB_DEFBUTTON2 gives IDCANCEL.
TEST(UiTest, DefaultButtonOfEachBoxType) {
  struct Case {
    UINT type;
    int expected;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
  };
  // std::hex makes a failure message show the type as its flag bits.
  for (const auto& c : cases) EXPECT_EQ(DefaultButton(c.type), c.expected) << std::hex << c.type;
}

// Each row is tried with all four preset answers, both through PresetButton directly and through a
// batch backend whose stderr is captured, so the printed line and the returned button are checked
// together.
TEST(UiTest, BatchPrintsTheBoxAndAnswersWithAButtonItHas) {
  // Every box kind with each answer. "no" and "cancel" take whichever of the
  // two the box has (then Abort), never the default: a "cancel" must not say
  // Yes to a question, a "no" must not say OK.
  struct Row {
    UINT type;
    // The expected button for each preset answer: Default, Yes, No and Cancel.
    int byDefault, yes, no, cancel;
  };
  const Row rows[] = {
      {MB_OK | MB_ICONERROR, IDOK, IDOK, IDOK, IDOK},
      {MB_OKCANCEL, IDOK, IDOK, IDCANCEL, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDOK, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES, IDYES, IDNO, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, IDNO, IDYES, IDNO, IDNO},
      {MB_YESNOCANCEL, IDYES, IDYES, IDNO, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, IDYES, IDNO, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY, IDRETRY, IDCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, IDRETRY, IDABORT, IDABORT},
  };
  for (const Row& row : rows) {
    const std::pair<PresetAnswer, int> answers[] = {{PresetAnswer::Default, row.byDefault},
                                                    {PresetAnswer::Yes, row.yes},
                                                    {PresetAnswer::No, row.no},
                                                    {PresetAnswer::Cancel, row.cancel}};
    for (const auto& [answer, expected] : answers) {
      // The answer and type are streamed so a failure names the combination that broke.
      EXPECT_EQ(PresetButton(row.type, answer), expected) << static_cast<int>(answer) << " " << std::hex << row.type;
      // A fresh backend is made per answer because a batch backend keeps the answer it was built
      // with.
      auto batch = MakeBatchBackend(answer);
      EXPECT_FALSE(batch->Interactive());
      ::testing::internal::CaptureStderr();
      // The printed line holds only caption and text; the icon, the buttons and the owner do not
      // show in it.
      int got = batch->MessageBox(0, "Replace the current setting?", "Restore Setting", row.type);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Restore Setting: Replace the current setting?\n");
      EXPECT_EQ(got, expected) << static_cast<int>(answer) << " " << std::hex << row.type;
    }
  }
}

TEST(UiTest, BatchPrintsUtf8WhateverTheCodePage) {
  // The code page is saved so it can be restored; EXPECT_EQ does not abort the test, so the
  // restore still runs on a failure.
  UINT saved = GetACP();
  SetProcessCodePage(CP_932);
  auto batch = MakeBatchBackend(PresetAnswer::Default);
  ::testing::internal::CaptureStderr();
  batch->MessageBox(0, "\x83\x8C\x83\x57\x83\x58\x83\x67\x83\x8A", "\x95\x5C", MB_OK);  // レジストリ, 表
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\xE8\xA1\xA8: \xE3\x83\xAC\xE3\x82\xB8\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA\n");
  SetProcessCodePage(saved);
}

// Every case runs for save and open pickers, because batch answers both through
// AcceptProposedFile.
TEST(UiTest, FilePickersWithoutAUserAcceptTheProposedName) {
  struct Case {
    std::string folder, name, ext;
    bool accepted;
    std::string path;
  };
  // "/tmp/out/" gets no second slash, "page." gets "png" without a second dot, and an absolute
  // name keeps its own folder and its ".jpg". An empty extension adds nothing, and an empty name
  // is refused.
  const std::vector<Case> cases = {
      {"/tmp/out", "Scrollsnap.ssb", "ssb", true, "/tmp/out/Scrollsnap.ssb"},
      {"/tmp/out/", "page", "png", true, "/tmp/out/page.png"},
      {"/tmp/out", "page.", "png", true, "/tmp/out/page.png"},
      {"/tmp/out", "/abs/file.jpg", "png", true, "/abs/file.jpg"},
      {"/tmp/out", "v1.2/page", "bmp", true, "/tmp/out/v1.2/page.bmp"},  // a dot in a folder is no extension
      {"/tmp/out", ".hidden", "ssb", true, "/tmp/out/.hidden.ssb"},
      {"/tmp/out", "page", "", true, "/tmp/out/page"},
      {"/tmp/out", "", "png", false, ""},
  };
  for (bool save : {true, false}) {
    for (const auto& c : cases) {
      auto batch = MakeBatchBackend(PresetAnswer::Default);
      FileDialogRequest r;
      r.save = save;
      r.initialFolder = c.folder;
      r.fileName = c.name;
      r.defaultExt = c.ext;
      EXPECT_EQ(batch->FileDialog(r), c.accepted) << c.name;
      if (c.accepted) {
        EXPECT_EQ(r.fileName, c.path);
        // unattended is only meaningful when the picker accepted a name.
        EXPECT_TRUE(r.unattended);
      }
    }
  }
  // Without an initial folder the name is taken in the current folder.
  FileDialogRequest r;
  r.fileName = "x.txt";
  // ASSERT rather than EXPECT, because the substr below needs at least six characters.
  ASSERT_TRUE(AcceptProposedFile(r));
  ASSERT_FALSE(r.fileName.empty());
  // The current folder varies between runs, so only the leading slash and the joined suffix are
  // checked.
  EXPECT_EQ(r.fileName.front(), '/');
  EXPECT_EQ(r.fileName.substr(r.fileName.size() - 6), "/x.txt");
}

// Answers are taken first in, first out; once the queue is empty a box gets DefaultButton, so
// MB_YESNO | MB_DEFBUTTON2 gives IDNO.
TEST(UiTest, ScriptedBackendAnswersFromItsQueueAndRecords) {
  ScriptedBackend s;
  s.answers = {IDNO, IDCANCEL};
  EXPECT_EQ(s.MessageBox(7, "first", "A", MB_YESNO), IDNO);
  EXPECT_EQ(s.MessageBox(0, "second", "B", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(s.MessageBox(0, "third", "C", MB_YESNO | MB_DEFBUTTON2), IDNO);  // queue empty: default
  EXPECT_EQ(s.MessageBox(0, "fourth", "D", MB_OK), IDOK);
  ASSERT_EQ(s.boxes.size(), 4u);
  // 7u because HWND is an unsigned 32-bit integer.
  EXPECT_EQ(s.boxes[0].owner, 7u);
  EXPECT_EQ(s.boxes[0].text, "first");
  EXPECT_EQ(s.boxes[1].caption, "B");
  EXPECT_EQ(s.boxes[2].type, MB_YESNO | MB_DEFBUTTON2);
  EXPECT_EQ(s.boxes[3].answer, IDOK);

  // Two queued paths: the first is chosen, the second (empty) cancels.
  s.filePaths = {"/chosen/file.xml", ""};
  FileDialogRequest r;
  r.title = "Backup Setting";
  r.initialFolder = "/docs";
  r.fileName = "Scrollsnap.ssb";
  EXPECT_TRUE(s.FileDialog(r));
  EXPECT_EQ(r.fileName, "/chosen/file.xml");
  EXPECT_FALSE(r.unattended) << "a name chosen";
  r.fileName = "Scrollsnap.ssb";
  // A cancel leaves the request unchanged, so the next call still sees "Scrollsnap.ssb" and joins
  // it to "/docs".
  EXPECT_FALSE(s.FileDialog(r));  // "" = the user cancelled
  EXPECT_TRUE(s.FileDialog(r));   // queue empty: the proposed name
  EXPECT_EQ(r.fileName, "/docs/Scrollsnap.ssb");
  EXPECT_TRUE(r.unattended) << "nobody chose: the proposal was taken";
  // Every call is recorded: the chosen, the cancelled and the unscripted one.
  ASSERT_EQ(s.fileDialogs.size(), 3u);
  EXPECT_EQ(s.fileDialogs[0].title, "Backup Setting");
  EXPECT_EQ(s.fileDialogs[0].fileName, "Scrollsnap.ssb");  // recorded as asked
}

// SetUiBackend does not take ownership, so the backend must be reset before s is destroyed at the
// end of this test.
TEST(UiTest, ProcessBackendServesTheWin32Calls) {
  ScriptedBackend s;
  s.answers = {IDYES};
  SetUiBackend(&s);
  EXPECT_EQ(&GetUiBackend(), &s);
  EXPECT_EQ(MessageBoxA(3, "Sure?", nullptr, MB_YESNO), IDYES);
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_EQ(s.boxes[0].caption, "Error");  // no caption: the platform's default
  EXPECT_EQ(MessageBoxA(0, nullptr, "Cap", MB_OK), IDOK);
  EXPECT_EQ(s.boxes[1].text, "");

  // Boxes from several threads are all served and recorded.
  std::vector<std::thread> threads;
  // 4 threads of 50 boxes make 200 boxes; the answer queue is empty by then, so each is answered
  // with IDOK.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j) MessageBoxA(0, "t", "c", MB_OK);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(s.boxes.size(), 2u + 200u);

  // The request says open, but GetSaveFileNameA sets save itself, as the recorded request shows.
  FileDialogRequest save;
  save.save = false;
  save.fileName = "a";
  save.initialFolder = "/x";
  // The one queued path is used by the save; the open then finds the queue empty and takes
  // "/y/b.ssb", with no extension added since defaultExt is empty.
  s.filePaths = {"/saved"};
  EXPECT_TRUE(GetSaveFileNameA(save));
  EXPECT_TRUE(s.fileDialogs.back().save);
  FileDialogRequest open;
  open.fileName = "b.ssb";
  open.initialFolder = "/y";
  EXPECT_TRUE(GetOpenFileNameA(open));
  EXPECT_FALSE(s.fileDialogs.back().save);
  EXPECT_EQ(open.fileName, "/y/b.ssb");

  // With no backend set, calls go to a batch backend with the default answer, so MB_DEFBUTTON2 on
  // a Yes/No box gives IDNO.
  SetUiBackend(nullptr);  // back to batch with the default answer
  EXPECT_NE(&GetUiBackend(), &s);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(0, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caption: text\n");
}

// Scripted answers that report themselves interactive, so a gui can be told from batch without
// opening any window.
class FakeGui : public ScriptedBackend {
 public:
  bool Interactive() const override { return true; }
};
// The preset answer is ignored; FakeGui answers from its own queue.
std::unique_ptr<UiBackend> MakeFakeGui(PresetAnswer) { return std::make_unique<FakeGui>(); }

TEST(UiTest, BackendChoiceByMode) {
  PresetAnswer a = PresetAnswer::Default;
  EXPECT_TRUE(ParsePresetAnswer("yes", &a));
  EXPECT_EQ(a, PresetAnswer::Yes);
  EXPECT_TRUE(ParsePresetAnswer("No", &a));
  EXPECT_EQ(a, PresetAnswer::No);
  EXPECT_TRUE(ParsePresetAnswer("CANCEL", &a));
  EXPECT_EQ(a, PresetAnswer::Cancel);
  // The empty string is valid and means the box's default button.
  EXPECT_TRUE(ParsePresetAnswer("", &a));
  EXPECT_EQ(a, PresetAnswer::Default);
  EXPECT_FALSE(ParsePresetAnswer("maybe", &a));

  // DISPLAY and QT_QPA_PLATFORM are saved, with their absence, so the test can restore them
  // exactly.
  const char* display = std::getenv("DISPLAY");
  std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  std::optional<std::string> savedQpa = qpa ? std::optional<std::string>(qpa) : std::nullopt;

  // With no factory, "gui" gives null, an unknown mode gives null, and "auto" gives batch whatever
  // the display.
  SetGuiBackendFactory(nullptr);
  EXPECT_EQ(MakeUiBackend("gui", PresetAnswer::Default), nullptr);
  EXPECT_EQ(MakeUiBackend("nonsense", PresetAnswer::Default), nullptr);
  auto batch = MakeUiBackend("auto", PresetAnswer::Yes);
  ASSERT_NE(batch, nullptr);
  EXPECT_FALSE(batch->Interactive());
  ::testing::internal::CaptureStderr();
  // The Yes answer overrides the default button; the captured stderr is read only to end the
  // capture.
  EXPECT_EQ(batch->MessageBox(0, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDYES);  // the answer is passed on
  ::testing::internal::GetCapturedStderr();

  SetGuiBackendFactory(&MakeFakeGui);
  // DisplayPresent reads only the environment, so ":99" needs no real display behind it.
  setenv("DISPLAY", ":99", 1);
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_TRUE(DisplayPresent());
  // Interactive() makes the deferred backend call the factory; this works because the test runs on
  // the process's main thread.
  EXPECT_TRUE(MakeUiBackend("auto", PresetAnswer::Default)->Interactive());
  EXPECT_TRUE(MakeUiBackend("gui", PresetAnswer::Default)->Interactive());
  // The batch mode never asks the factory.
  EXPECT_FALSE(MakeUiBackend("batch", PresetAnswer::Default)->Interactive());
  setenv("QT_QPA_PLATFORM", "offscreen", 1);  // headless: no display to show windows on
  EXPECT_FALSE(DisplayPresent());
  // An offscreen Qt platform makes DisplayPresent false, so "auto" takes batch.
  EXPECT_FALSE(MakeUiBackend("auto", PresetAnswer::Default)->Interactive());
  // The factory is cleared so later tests start without a gui.
  SetGuiBackendFactory(nullptr);

  if (savedDisplay) setenv("DISPLAY", savedDisplay->c_str(), 1);
  else unsetenv("DISPLAY");
  if (savedQpa) setenv("QT_QPA_PLATFORM", savedQpa->c_str(), 1);
  else unsetenv("QT_QPA_PLATFORM");
}

// A gui that cannot be had: counts how often it was asked for.
int g_guiRequests = 0;
// Stands in for a display that does not answer: the factory is called but makes nothing.
std::unique_ptr<UiBackend> MakeNoGui(PresetAnswer) {
  ++g_guiRequests;
  return nullptr;
}

// Two cases: the first need arises on the main thread, where the factory is tried once, or on a
// worker, where it is never tried.
TEST(UiTest, GuiIsMadeOnFirstNeedOnTheMainThreadAndFailsOverToBatchOnce) {
  const char* display = std::getenv("DISPLAY");
  std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  std::optional<std::string> savedQpa = qpa ? std::optional<std::string>(qpa) : std::nullopt;
  SetGuiBackendFactory(&MakeNoGui);
  setenv("DISPLAY", ":99", 1);
  unsetenv("QT_QPA_PLATFORM");
  g_guiRequests = 0;

  struct Case {
    const char* what;
    bool onWorker;  // the first need arises on another thread
    const char* notice;
    int requests;   // of the gui: none from another thread
  } cases[] = {
      {"main thread", false, "scrollsnap: cannot show windows on the display \":99\" (it does not answer)", 1},
      {"worker", true, "scrollsnap: windows cannot be opened from this thread", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = g_guiRequests;
    // With DISPLAY set and a factory, "auto" gives a deferred backend; making it does not call the
    // factory yet.
    auto backend = MakeUiBackend("auto", PresetAnswer::Yes);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(g_guiRequests, before) << "made only when needed";
    ::testing::internal::CaptureStderr();
    bool interactive = true;
    // The first Interactive() fixes the backend's choice; later calls on any thread reuse it.
    if (c.onWorker) std::thread([&] { interactive = backend->Interactive(); }).join();
    else interactive = backend->Interactive();
    EXPECT_FALSE(interactive);
    // Batch answers from then on, with the answer given; the notice came once.
    EXPECT_EQ(backend->MessageBox(0, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_FALSE(backend->Interactive());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The notice comes first and only once, although Interactive() was asked twice, followed by
    // the box's own line.
    EXPECT_EQ(err, std::string(c.notice) + "; going on without windows, as --ui batch does\nc: t\n");
    EXPECT_EQ(g_guiRequests, before + c.requests);
  }
  SetGuiBackendFactory(nullptr);
  if (savedDisplay) setenv("DISPLAY", savedDisplay->c_str(), 1);
  else unsetenv("DISPLAY");
  if (savedQpa) setenv("QT_QPA_PLATFORM", savedQpa->c_str(), 1);
  else unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
}  // namespace ss
