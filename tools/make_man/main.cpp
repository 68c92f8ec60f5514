// make_man PAGE HELP OUTPUT
//
// Writes a manual page: PAGE (the page's own parts in man macros: its title, NAME, and sections
// such as FILES and SEE ALSO) with its line %%HELP%% replaced by the sections made from the
// program's --help text in HELP (see man_page.h).
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/make_man/man_page.h"

namespace {

std::string ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string(path) + ": cannot open");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_man PAGE HELP OUTPUT\n";
        return 2;
    }
    try {
        std::string page = make_man::FillPage(ReadFile(argv[1]), ReadFile(argv[2]));
        std::ofstream out(argv[3], std::ios::binary);
        out << page;
        out.close();
        if (!out) throw std::runtime_error(std::string(argv[3]) + ": cannot write");
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "make_man: " << error.what() << "\n";
        return 1;
    }
}
