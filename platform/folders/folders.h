// Special folders and the places where Scrollsnap keeps its files.
#pragma once

#include <string>

namespace ss {

// The user's documents folder (XDG_DOCUMENTS_DIR from user-dirs.dirs, else
// $HOME/Documents). No trailing slash.
std::string GetPersonalFolder();

// The folder that holds everything kept between runs: $SCROLLSNAP_HOME when
// set, else $XDG_DATA_HOME/scrollsnap (~/.local/share/scrollsnap). Created on
// demand, private to the user (see EnsurePrivateFolder): it holds the
// protected FTP password.
std::string ScrollsnapHome();

// The full path of the shared object (or executable) that contains `address`.
std::string ModuleFileNameOf(const void* address);

// The folder of the program's shared files (the help book, the browser
// extension) for a module lying in `moduleFolder`: <prefix>/share/scrollsnap
// for a module installed in <prefix>/lib/scrollsnap, else the module's folder
// itself (the build tree, where they lie beside the module).
std::string SharedDataFolder(const std::string& moduleFolder);

// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::string& path);

// As EnsureFolder, for a folder of Scrollsnap's own files: the folder itself
// is made accessible to its owner only (0700), also when it existed before
// with wider rights. True when it exists afterwards.
bool EnsurePrivateFolder(const std::string& path);

// A path typed by the user made absolute: "~" and "~/..." stand for the home
// folder, "~name/..." for that user's; a relative path is taken from the
// current folder. "." and ".." components are resolved; links are not. An
// empty text stays empty.
std::string AbsoluteUserPath(const std::string& path);

}  // namespace ss
