#include "intro/module/module_loader.h"

namespace intro {

pc::ShortString<255> LoaderMessage{};

void StartMusicUnit() { LoaderMessage.Assign(""); }

}  // namespace intro
