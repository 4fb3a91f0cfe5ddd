// The texts of the dialogs' controls, by dialog id and control id, in English
// and Japanese. A dialog's own caption is control 0. Static texts and group
// boxes that carry no id of their own in the layouts have ids from 5000 up,
// local to their dialog.
#pragma once

#include <string>

namespace ss {

struct DialogTextEntry {
  int dialog;
  int control;
  const char* english;   // UTF-8
  const char* japanese;  // UTF-8; null when the text is the same in both
};

// The text of a control in the user's language (UTF-8); "" when the table has
// none.
std::string DialogText(int dialog, int control);

}  // namespace ss
