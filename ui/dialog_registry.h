// Every dialog of the module with a way to open it for a look: the layout
// checks render each one in both languages.
#pragma once

#include <memory>
#include <span>

#include "ui/spec_dialog.h"

namespace ss::ui {

struct DialogEntry {
  const DialogSpec* spec;
  // Makes the dialog as its users open it, over `record` (a record with the
  // defaults), not yet shown.
  std::unique_ptr<SpecDialog> (*make)(Settings& record);
};

std::span<const DialogEntry> AllDialogs();

extern const DialogSpec kPresetNameSpec;
extern const DialogSpec kFixedFileNameSpec;

}  // namespace ss::ui
