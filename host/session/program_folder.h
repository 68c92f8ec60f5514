// Where the program's own files lie: found from the running program's own path, never from the
// current directory or the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace host {

// The folder the running program's file is in, or none when the system cannot say.
std::optional<std::filesystem::path> ProgramFolder();

// The folder holding the program's file `name`: the program's folder (a build folder) when it
// is there, else `installed` relative to the program's folder (an installation, e.g.
// "../share/zorbitex") when it is there, else the program's folder. None when the program's
// folder is unknown.
std::optional<std::filesystem::path> FolderHolding(std::string_view name,
                                                   const std::filesystem::path& installed);

// The folder holding the intro's tune zorbitex.ned: the program's folder, or ../share/zorbitex
// beside its bin folder; "." when the program's folder is unknown.
std::string TuneFolder();

// Where the recorder module (RecorderModuleName) is: in the program's folder, or in
// ../lib/zorbitex beside its bin folder; none when the program's folder is unknown.
std::optional<std::filesystem::path> RecorderModulePath();

}  // namespace host
