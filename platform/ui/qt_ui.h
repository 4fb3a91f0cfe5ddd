// The gui backend of the user-interface service, on Qt Widgets, and the
// helpers the Qt dialogs share with it.
//
// Qt windows live on the gui thread: the thread that made the process's
// QApplication (the main thread of the host). A box or picker asked for on
// another thread is carried over to the gui thread and its caller waits for
// the answer, so the call keeps the meaning of a modal dialog on the caller's
// own thread. Qt windows get window handles (HWND) from a handle table of
// their own, so that the system's code can name them as owners.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

class QWidget;

namespace ss {

// Makes the process's QApplication on the calling thread when there is none
// (on the desktop's platform, or the one QT_QPA_PLATFORM names). True when a
// widgets application exists afterwards; false when there is none and none
// can be made (no display and no platform named, or an X display that does not
// answer), or when the process already has an application object that cannot
// show widgets.
bool EnsureGuiApplication();

// Runs f on the QApplication's thread and returns once it has run: directly
// when called there, otherwise queued to that thread while the caller waits.
// The gui thread keeps answering while it waits for background jobs
// (WaitBackgroundJobs); a gui thread blocked in any other wait for the caller
// would never run f. Without an application f runs on the calling thread; a
// call the gui thread drops unrun (its application going away) returns
// without f having run. An exception from f reaches the caller.
void RunOnGuiThread(const std::function<void()>& f);

// Gives a Qt top-level window a window handle (the same one again when it has
// one already); the handle goes away by itself when the widget is destroyed.
// 0 for a null widget. Call on the gui thread.
HWND AttachQtWindow(QWidget* w);
// The widget of a handle from AttachQtWindow; null when the handle is not
// (or no longer) one of a Qt window.
QWidget* QtWindowOf(HWND h);
// The handle AttachQtWindow gave the widget, 0 when it has none.
HWND QtWindowHandle(const QWidget* w);

// The gui backend: Qt message boxes, Qt's own file dialog and Qt progress
// windows. Null when no widgets application can be had. `answer` is given to
// boxes asked for when no window can be shown any more (the application has
// gone while the process ends).
std::unique_ptr<UiBackend> MakeQtUiBackend(PresetAnswer answer);

// A "Name|pattern|Name|pattern||" filter (UTF-8) as Qt's name filters:
// "Name (pattern pattern)", patterns separated by ";" in the input, "*.*"
// meaning every file. A name that already ends with its patterns in
// parentheses keeps them once. An empty name or pattern ("||") ends the
// list; a pair whose patterns are all blank is left out.
std::vector<std::string> QtNameFilters(const std::string& filter);

}  // namespace ss
