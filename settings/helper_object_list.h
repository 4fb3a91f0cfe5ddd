// The switch that makes browser windows load the module's helper object (and
// with it the shortcut keys): its entry in the machine-wide list of helper
// objects. Windows opened after a change follow it; open ones keep their state.
#pragma once

#include "platform/base/result.h"

namespace ss {

inline constexpr HRESULT kErrHelperListOpen = MakeHResult(0x80070899);    // the list key cannot be opened
inline constexpr HRESULT kErrHelperEntryCreate = MakeHResult(0x8007089a); // the entry cannot be made

// Whether the helper object is listed; `listed` is false on failure.
HRESULT IsHelperObjectListed(bool* listed);
// Whether the user may change the list (the list key opens for writing).
bool CanWriteHelperObjectList();
// Lists (true) or unlists (false) the helper object.
HRESULT SetHelperObjectListed(bool listed);

}  // namespace ss
