// The `clipboard` command: looks at the session clipboard.
#pragma once

#include <string>
#include <vector>

namespace ss::host {

// `clipboard save FILE`: writes the stored picture in the format FILE's
// extension names (.bmp, .jpg/.jpeg, .png, .tif/.tiff) through the image
// writers, refusing any other name (64); without a picture, the stored text
// as it is, into a file of any other name.
// `clipboard list`: the formats stored, with their sizes.
// `clipboard clear`: empties the clipboard.
// `args` are the words after "clipboard". Exit status 0 done, 2 error (such
// as an empty clipboard or a file that cannot be written), 64 usage.
int RunClipboardCommand(const std::vector<std::string>& args);

}  // namespace ss::host
