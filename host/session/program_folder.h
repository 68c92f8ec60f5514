// Where the program's own files lie: found from the running program's own path, never from the
// current directory or the environment. In a build folder they lie beside the program; in an
// installation at the paths from the program's folder that the build's install directories give
// (e.g. ../share/games/zorbitex from /usr/games), so that an installation can be moved whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The folder the running program's file is in, or none when the system cannot say.
std::optional<std::filesystem::path> ProgramFolder();

// Whether the program runs from an installation: its tune is not beside it but in the installed
// data folder.
bool RunsInstalled();

// The folder holding the program's file `name`: the program's folder (a build folder) when it
// is there, else `installed` relative to the program's folder when it is there; when it is in
// neither, the folder where this program's installation would hold it (`installed` when the
// program runs installed, else the program's folder). None when the program's folder is unknown.
std::optional<std::filesystem::path> FolderHolding(std::string_view name,
                                                   const std::filesystem::path& installed);

// The folder holding the intro's tune zorbitex.ned: the program's folder, or the installed data
// folder; "." when the program's folder is unknown.
std::string TuneFolder();

// Where the recorder module (RecorderModuleName) is, or where it belongs when it is missing: in
// the program's folder, or in the installed library folder; none when the program's folder is
// unknown.
std::optional<std::filesystem::path> RecorderModulePath();

// What to do about a recorder module that an installation left out: "install the PACKAGE
// package" when the program runs installed, the module is missing and the build was made for a
// system that ships the module in a package of its own; else empty.
std::string RecorderInstallHint();

}  // namespace host
