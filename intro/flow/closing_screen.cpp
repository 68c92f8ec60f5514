#include "intro/flow/closing_screen.h"

#include <string_view>

#include "intro/flow/text_fades.h"
#include "intro/screen/vga_screen.h"
#include "pc/system.h"

namespace intro {

namespace {

// Code page 437 frame characters.
constexpr char TopLeft = '\xDA';
constexpr char TopRight = '\xBF';
constexpr char BottomLeft = '\xC0';
constexpr char BottomRight = '\xD9';
constexpr char Horizontal = '\xC4';
constexpr char Vertical = '\xB3';
constexpr char TeeRight = '\xC3';
constexpr char TeeLeft = '\xB4';

constexpr int InnerWidth = 63;

// The two bulletin boards, 39 characters each (inner columns 13..51).
constexpr std::string_view FirstContact = "Cobalt Kiln BBS ........ +49-555-740221";
constexpr std::string_view SecondContact = "The Orbit Shack ...... +1-555-0192-3341";
// The invitation, 29 characters (inner columns 5..33).
constexpr std::string_view Invitation = "Leave a message for the crew!";

std::string Spaces(int count) {
    return std::string(static_cast<std::size_t>(count), ' ');
}

std::string Framed(char left, const std::string& inner, char right) {
    return Spaces(8) + left + inner + right;
}

}  // namespace

std::array<std::string, ClosingBoxLines> ClosingBox() {
    return {
        Framed(TopLeft, std::string(InnerWidth, Horizontal), TopRight),
        Framed(Vertical, Spaces(9) + "-=<To contact us call these magic numbers>=-" + Spaces(10),
               Vertical),
        Framed(TeeRight, std::string(InnerWidth, Horizontal), TeeLeft),
        Framed(Vertical, Spaces(InnerWidth), Vertical),
        Framed(Vertical, Spaces(12) + std::string(FirstContact) + Spaces(12), Vertical),
        Framed(Vertical, Spaces(12) + std::string(SecondContact) + Spaces(12), Vertical),
        Framed(Vertical, Spaces(InnerWidth), Vertical),
        Framed(Vertical, Spaces(4) + std::string(Invitation) + Spaces(23) + "<--" + Spaces(4),
               Vertical),
        Framed(Vertical,
               Spaces(4) + "-->" + Spaces(15) + "Ask your local SysOp for the numbers!" + Spaces(4),
               Vertical),
        Framed(BottomLeft, std::string(InnerWidth, Horizontal), BottomRight),
    };
}

void ClosingScreen() {
    // The mode number only: a start in 50 lines comes back with the default font, 25 lines.
    SetVideoMode(pc::StartupVideoMode());
    ReadPalette();
    SetPalette(0, 255, 0);
    pc::WriteLn();
    for (const std::string& line : ClosingBox()) pc::WriteLn(line);
    pc::WriteLn();
    FadeInByFours();
}

}  // namespace intro
