// Every dialog of the module with a way to open it for a look: the layout
// checks render each one in both languages.
#pragma once

#include <memory>
#include <span>

#include "ui/table_dialog.h"

namespace ss::ui {

struct DialogEntry {
  const DialogTable* table;
  // Makes the dialog as its users open it, over `record` (a record with the
  // defaults), not yet shown.
  std::unique_ptr<TableDialog> (*make)(Settings& record);
};

std::span<const DialogEntry> AllDialogs();

extern const DialogTable kPresetNameTable;
extern const DialogTable kFixedFileNameTable;

}  // namespace ss::ui
