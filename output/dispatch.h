// The output dispatch: delivers the finished picture to the destination the
// settings choose (clipboard, file, or the start of an FTP upload), then
// frees the picture.
#pragma once

#include <string>

#include "core/session.h"

namespace ss {

// A Destination that names none of the destinations this build delivers to.
inline constexpr HRESULT kErrUnknownDestination = MakeHResult(0x80070057);

// 0 delivered; positive: stopped without a report (a cancelled save dialog);
// negative: an error. The picture's pixels are freed in every case.
HRESULT DispatchOutput(CaptureSession& session, const std::string& unused);

// True when the output writes the picture as a PNG, JPEG or TIFF file (to keep, or
// to upload), with that file's format in `format` (the capture can then
// encode it while painting; see CaptureSession::encodedAhead).
bool DeliversEncodableFile(const Settings& settings, EncodedFormat* format);

// The save path's facts of the image format chosen in the settings (null
// result when the name is not a format of the table).
bool SaveFormatOf(const Settings& settings, SaveFormat* out);

}  // namespace ss
