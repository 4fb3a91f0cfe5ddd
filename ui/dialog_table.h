// The declarative description of a dialog: its controls with their ids,
// kinds, places and the settings they edit. Texts come from the dialog text
// table (resources/dialog_texts.h) by dialog id and control id; settings are
// named by their `config` key and found in the one settings table. The Qt
// builder (ui/table_dialog.h) makes the windows from it.
#pragma once

#include <cstddef>
#include <span>

namespace ss::ui {

enum class ControlKind {
  Label,        // static text
  Group,        // group box: a container with a frame and a title
  Panel,        // container without a frame
  Radio,        // radio button; stores `value` into its text setting
  Check,        // check box; stores 0 or 1
  Edit,         // one-line text, stored when it loses the focus
  IntEdit,      // integer field, read with ReadIntegerField when it loses the focus
  Password,     // one-line text shown as dots
  MultiEdit,    // several lines of text
  Combo,        // drop-down list; items filled by the dialog, their data stored
  Button,       // push button; a press is a command with its id
  HotKey,       // key combination (low byte the key, high byte the modifiers)
  Link,         // a hyperlink text
  List,         // a list view with columns
  Animation,    // a small busy animation
  Icon,         // the product's icon
};

enum ControlFlags : unsigned {
  kNoFlags = 0,
  kSigned = 1u << 0,           // IntEdit: one leading minus sign accepted
  kDisabledInLayout = 1u << 1, // never enabled
  kReadOnly = 1u << 2,
  kJapaneseOnly = 1u << 3,     // present only in the Japanese layout
  kStretchBefore = 1u << 4,    // button row: pushed to the right from here
  kDefault = 1u << 5,          // the default button
  kStoreOnChange = 1u << 6,    // text stored on every change, not on leaving
  kWide = 1u << 7,             // an edit or combo that takes the spare width
  kTall = 1u << 8,             // a control that takes the spare height
};

// The container id of the row of buttons along the dialog's bottom edge.
inline constexpr int kButtonRow = -1;

struct ControlRow {
  int id;                      // control id; statics and containers use 5000 and up
  ControlKind kind;
  int container;               // id of its Group or Panel, 0 for the dialog body, kButtonRow
  int row;
  int column;
  int columnSpan = 1;
  int rowSpan = 1;
  const char* setting = nullptr;  // the `config` key it edits ("ImageCrop/WidthByPixels")
  const char* value = nullptr;    // Radio: the text value it stands for
  unsigned flags = kNoFlags;
  int maxChars = 0;               // Edit: characters read (0: no limit)
};

struct DialogTable {
  int id;  // the dialog's resource id; its caption is text (id, 0)
  std::span<const ControlRow> controls;
};

}  // namespace ss::ui
