// Pictures whose upload failed, kept in the folder "unsent" of the
// Scrollsnap home until they are sent again (`scrollsnap ftp resend`). Each
// picture is named after its page and the time it was kept; the facts of
// the page that the naming on the server needs (address, title, path name,
// size) lie beside it in a hidden file of the same name with ".json" added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ss {

// The facts of the captured page, texts in the process code page (the
// address decoded as the upload uses it).
struct UnsentPage {
  std::string url;
  std::string title;
  std::string pathName;
  long width = 0;
  long height = 0;
  bool operator==(const UnsentPage&) const = default;
};

// The longest facts file that is read.
inline constexpr std::size_t kMaxUnsentFactsBytes = 1u << 20;

// The folder (made on demand, private to the user); "" when there is no
// home to make it in.
std::string UnsentFolder();

// Moves the picture `file` into the folder as "PAGE yyyy-mm-dd HHMMSS.ext"
// (numbered " (2)", " (3)"... when taken), with the page's facts beside it.
// The kept path (the file system's, UTF-8), or "" when it could not be kept
// (the file is then where it was).
std::string KeepUnsentPicture(const std::string& file, const UnsentPage& page, const std::string& ext);

// The facts as stored and read back. Reading refuses (false) anything but
// an object of the stored fields with the stored types and sizes.
std::string SerializeUnsentFacts(const UnsentPage& page);
bool ParseUnsentFacts(std::string_view text, UnsentPage* page);

struct UnsentPicture {
  std::string path;   // as the file system has it (UTF-8)
  std::string name;   // the file's name in the folder, as the file system has it
  long long size = 0;
  bool hasFacts = false;
  UnsentPage page;    // when hasFacts
};

// The pictures of the folder, oldest first. Facts files whose picture is
// gone are removed on the way.
std::vector<UnsentPicture> ListUnsentPictures();
// The picture at `path` with its facts (false when it is no file).
bool ReadUnsentPicture(const std::string& path, UnsentPicture* picture);
// Removes a picture and its facts.
void RemoveUnsentPicture(const std::string& path);

// A text of the process code page as a file-system name (UTF-8), and back
// for messages.
std::string FileSystemText(const std::string& text);
std::string ShownText(const std::string& fileSystemText);

// The image format name (as the settings name it) of a kept picture's
// extension; "" for a file that is no picture of ours.
std::string FormatNameOfExtension(std::string_view ext);

}  // namespace ss
