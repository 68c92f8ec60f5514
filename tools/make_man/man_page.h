// A program's --help text as the body of its manual page, in the man macros: the usage lines
// become the SYNOPSIS, the paragraphs before the first option the DESCRIPTION, the option lines
// the OPTIONS, and a paragraph that opens with a short heading ("Exit status: ...") a section of
// its own (EXIT STATUS), so that the page and --help never disagree.
//
// The help text's layout, as every program here writes it:
//   usage: NAME ARGS...                 the first line; deeper-indented lines continue it
//   A paragraph, wrapped at will.       a blank line ends it
//     --opt ARG   what it does          an item: two spaces, the term, two or more spaces, text
//                 more of it            a deeper-indented line continues the item's text
#pragma once

#include <string>
#include <string_view>

namespace make_man {

// Text for roff: backslashes and hyphens escaped, "--option" words in bold, and a line that
// would start with a control character ('.' or '\'') guarded.
std::string RoffText(std::string_view text);

// The sections made from `help` (from SYNOPSIS to the last heading's), in man macros. The first
// paragraph after the usage is the DESCRIPTION; a later paragraph that opens with a short
// heading starts a section of that name.
std::string HelpToMan(std::string_view help);

// `page` with its line "%%HELP%%" replaced by HelpToMan(help). Throws std::runtime_error when
// the line is missing or `help` has no usage line.
std::string FillPage(std::string_view page, std::string_view help);

}  // namespace make_man
