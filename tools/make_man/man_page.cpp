#include "tools/make_man/man_page.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace make_man {

namespace {

// An item's term starts at most this far in; its text continues on lines indented further.
constexpr int ItemIndentMax = 4;
// A heading opening a paragraph has at most this many words before its colon.
constexpr int HeadingWordsMax = 3;
constexpr std::string_view HelpMarker = "%%HELP%%";

struct Line {
    int Indent = 0;
    std::string Text;  // without the indent and trailing blanks
};

std::vector<std::vector<Line>> Blocks(std::string_view help) {
    std::vector<std::vector<Line>> blocks(1);
    while (!help.empty()) {
        std::size_t end = help.find('\n');
        std::string_view raw = help.substr(0, end);
        help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
        std::size_t first = raw.find_first_not_of(' ');
        if (first == std::string_view::npos) {
            if (!blocks.back().empty()) blocks.emplace_back();
            continue;
        }
        std::size_t last = raw.find_last_not_of(' ');
        blocks.back().push_back(
            {static_cast<int>(first), std::string(raw.substr(first, last - first + 1))});
    }
    if (blocks.back().empty()) blocks.pop_back();
    return blocks;
}

bool IsOptionCharacter(char c) {
    return std::islower(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '-';
}

// `word` in bold when it names an option (starts with '-'), else in italics: an argument.
std::string TermWord(std::string_view word) {
    std::string text = RoffText(word);
    if (text.starts_with("\\fB")) return text;  // RoffText already set the option in bold
    return (word.starts_with('-') ? "\\fB" : "\\fI") + text + "\\fR";
}

// An item's term: its first word in bold (the option or key), the rest as TermWord says.
std::string Term(std::string_view term) {
    std::string out;
    bool first = true;
    while (!term.empty()) {
        std::size_t end = term.find(' ');
        std::string_view word = term.substr(0, end);
        term.remove_prefix(end == std::string_view::npos ? term.size() : end + 1);
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        std::string text = RoffText(word);
        out += first && !text.starts_with("\\fB") ? "\\fB" + text + "\\fR" : TermWord(word);
        first = false;
    }
    return out;
}

// The usage's arguments, one roff line each: a bracketed group's options in bold and its
// arguments in italics, the brackets upright.
std::string SynopsisArguments(std::string_view arguments) {
    std::string out;
    std::string group;
    int depth = 0;
    auto flush = [&] {
        if (group.empty()) return;
        std::string line;
        std::string word;
        for (char c : group) {
            if (c == '[' || c == ']' || c == '|' || c == ' ') {
                if (!word.empty()) line += TermWord(word);
                word.clear();
                line += c;
            } else {
                word += c;
            }
        }
        if (!word.empty()) line += TermWord(word);
        out += line + "\n";
        group.clear();
    };
    for (char c : arguments) {
        if (c == ' ' && depth == 0) {
            flush();
            continue;
        }
        if (c == '[') ++depth;
        if (c == ']' && depth > 0) --depth;
        group += c;
    }
    flush();
    return out;
}

bool StartsWithUsage(std::string_view text) {
    constexpr std::string_view Usage = "usage:";
    if (text.size() < Usage.size()) return false;
    for (std::size_t i = 0; i < Usage.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != Usage[i]) return false;
    }
    return true;
}

std::string Synopsis(const std::vector<Line>& block) {
    std::string out = ".SH SYNOPSIS\n";
    std::string form;
    auto flush = [&] {
        if (form.empty()) return;
        std::size_t space = form.find(' ');
        out += ".SY " + RoffText(form.substr(0, space)) + "\n";
        if (space != std::string::npos) out += SynopsisArguments(form.substr(space + 1));
        out += ".YS\n";
        form.clear();
    };
    for (const Line& line : block) {
        if (StartsWithUsage(line.Text)) {
            flush();
            std::size_t start = line.Text.find_first_not_of(' ', 6);
            if (start != std::string::npos) form = line.Text.substr(start);
        } else if (!form.empty()) {
            form += ' ' + line.Text;
        }
    }
    flush();
    return out;
}

std::string Uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The heading a paragraph opens with ("Exit status: 0 done" gives "Exit status"), or empty: at
// most a few words before a colon and a blank, the first capitalised and the others in lower
// case, as a heading is written and a sentence that names an argument ("Plays MODULE: ...") is
// not.
std::string_view Heading(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    if (colon + 1 < text.size() && text[colon + 1] != ' ') return {};
    std::string_view heading = text.substr(0, colon);
    if (!std::isupper(static_cast<unsigned char>(heading.front()))) return {};
    int words = 1;
    for (char c : heading.substr(1)) {
        if (c == ' ') {
            ++words;
        } else if (!std::islower(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return words <= HeadingWordsMax ? heading : std::string_view{};
}

std::string SectionLine(const std::string& name) {
    return ".SH " + (name.find(' ') == std::string::npos ? name : '"' + name + '"') + "\n";
}

// The sections after the synopsis, from the help text's other blocks.
class Body {
public:
    void Add(const std::vector<Line>& block) {
        bool inParagraph = false;
        for (const Line& line : block) {
            if (line.Indent == 0) {
                if (!inParagraph)
                    StartParagraph(line.Text);
                else
                    Out += RoffText(line.Text) + "\n";
                inParagraph = true;
            } else if (line.Indent <= ItemIndentMax) {
                StartItem(line.Text);
                inParagraph = false;
            } else {
                Out += RoffText(line.Text) + "\n";
            }
        }
    }
    std::string Text() const { return Out; }

private:
    std::string Out;
    std::string Section;
    bool SectionEmpty = true;

    void Open(const std::string& name) {
        Out += SectionLine(name);
        Section = name;
        SectionEmpty = true;
    }

    void StartParagraph(std::string_view text) {
        // The first paragraph is the description, whatever it starts with.
        std::string_view heading = Section.empty() ? std::string_view{} : Heading(text);
        if (!heading.empty()) {
            Open(Uppercase(heading));
            text.remove_prefix(heading.size() + 1);
            while (text.starts_with(' ')) text.remove_prefix(1);
        } else if (Section.empty()) {
            Open("DESCRIPTION");
        }
        if (text.empty()) return;
        if (!SectionEmpty) Out += ".PP\n";
        std::string line(text);
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        Out += RoffText(line) + "\n";
        SectionEmpty = false;
    }

    void StartItem(std::string_view text) {
        if (Section.empty() || Section == "DESCRIPTION") Open("OPTIONS");
        std::size_t gap = text.find("  ");
        std::string_view term = text.substr(0, gap);
        Out += ".TP\n" + Term(term) + "\n";
        if (gap != std::string_view::npos) {
            std::string_view rest = text.substr(gap);
            rest.remove_prefix(rest.find_first_not_of(' '));
            Out += RoffText(rest) + "\n";
        }
        SectionEmpty = false;
    }
};

}  // namespace

std::string RoffText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool wordStart =
            i == 0 || std::string_view(" ([\"',/").find(text[i - 1]) != std::string_view::npos;
        if (wordStart && text.substr(i).starts_with("--") && i + 2 < text.size() &&
            IsOptionCharacter(text[i + 2]) && text[i + 2] != '-') {
            std::size_t end = i + 2;
            while (end < text.size() && IsOptionCharacter(text[end])) ++end;
            out += "\\fB";
            for (std::size_t j = i; j < end; ++j) {
                out += text[j] == '-' ? std::string("\\-") : std::string(1, text[j]);
            }
            out += "\\fR";
            i = end - 1;
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
    return out;
}

std::string HelpToMan(std::string_view help) {
    std::vector<std::vector<Line>> blocks = Blocks(help);
    if (blocks.empty() || !StartsWithUsage(blocks.front().front().Text)) {
        throw std::runtime_error("the help text does not start with a usage line");
    }
    std::string out = Synopsis(blocks.front());
    Body body;
    for (std::size_t i = 1; i < blocks.size(); ++i) body.Add(blocks[i]);
    return out + body.Text();
}

std::string FillPage(std::string_view page, std::string_view help) {
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t end = page.find('\n', at);
        std::size_t length = (end == std::string_view::npos ? page.size() : end) - at;
        if (page.substr(at, length) == HelpMarker) {
            std::size_t next = end == std::string_view::npos ? page.size() : end + 1;
            return std::string(page.substr(0, at)) + HelpToMan(help) +
                   std::string(page.substr(next));
        }
        at += length + 1;
    }
    throw std::runtime_error("the page has no line " + std::string(HelpMarker));
}

}  // namespace make_man
