// The intro's own load: the header sum must be the one of the module shipped with the program.
// Kept apart from the loader's core so that a program that loads other modules (the player tool,
// the tests) does not need the built-in check value.
#include "intro/assets/module_check_value.h"
#include "intro/module/module_loader.h"

namespace intro {

void LoadModule() {
    LoadModuleFile(ModuleCheckValue);
}

}  // namespace intro
