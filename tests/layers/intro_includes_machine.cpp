// A source of the program that reaches past pc/system.h for the machine itself: it must not
// compile with the program's include paths.
#include "pc/machine.h"

int ProbeMachine() {
    return static_cast<int>(pc::Machine::Current().Now());
}
