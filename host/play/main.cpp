// zorbitex-play: plays, renders or describes a module with the intro's own loader, sequencer and
// mixer. The module is offered to the virtual DOS under a plain name, so that any host file name
// works; the player runs as a DOS program on a machine of its own and calls the mixer tick by
// tick, as PumpMusic would.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "host/capture/stop_signals.h"
#include "host/play/audio_output.h"
#include "host/play/mix_outputs.h"
#include "host/play/play_options.h"
#include "host/play/player_program.h"
#include "host/play/song_info.h"
#include "intro/module/module_loader.h"
#include "intro/player/player.h"
#include "pc/cp437.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime.h"
#include "pc/machine.h"
#include "pc/system.h"

namespace {

// The DOS name used when the host file's own name is not a plain 8.3 name.
constexpr const char* FallbackDosName = "MODULE.MOD";

// The name the module is offered to DOS under: its own if DOS can take it as it is.
std::string DosNameFor(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return pc::Dos::IsPlainName(name) ? name : FallbackDosName;
}

// The loader's message with the DOS name replaced by the file as the user gave it. The loader
// puts the name at the start ("X nicht gefunden!", "X ist kein MOD-File!") or in quotes (the
// memory message).
std::string NamingUsersFile(std::string message, const std::string& dosName,
                            const std::string& usersName) {
    if (message.rfind(dosName, 0) == 0) return message.replace(0, dosName.size(), usersName);
    std::string quoted = "\"" + dosName + "\"";
    if (std::size_t at = message.find(quoted); at != std::string::npos) {
        message.replace(at + 1, dosName.size(), usersName);
    }
    return message;
}

// What the player program does, set before it runs (it is started as a plain function).
struct Job {
    play::Options Options;
    std::string DosName;
    play::MixOutputs* Outputs = nullptr;
    int Status = 0;
    std::string Error;
    std::int64_t Ticks = 0;  // mixed so far
};
Job TheJob;

// Ticks until `limit`, and unless `loop` until the tick that ends the song; none after a stop
// signal.
play::TickSource Ticks(std::optional<std::int64_t> limit, bool loop) {
    return [limit, loop, ended = false](std::vector<std::uint8_t>& bytes) mutable {
        if (ended || (limit && TheJob.Ticks >= *limit) || host::StopSignal()) return false;
        play::MixOneTick(bytes);
        ++TheJob.Ticks;
        ended = !loop && intro::SongEnded != 0;
        return true;
    };
}

int Render(const play::Options& o) {
    play::MixOutputs& outputs = *TheJob.Outputs;
    outputs.Start();
    play::TickSource next = Ticks(o.Ticks.value_or(play::DefaultTicks), o.Loop);
    std::vector<std::uint8_t> bytes;
    while (next(bytes)) outputs.Write(bytes);
    std::vector<std::string> kept;
    bool written = outputs.Finish(kept);
    if (int signal = host::StopSignal()) {
        std::string files;
        for (const std::string& file : kept) files += (files.empty() ? "" : ", ") + file;
        std::fprintf(stderr, "zorbitex-play: stopped by %s after %lld ticks; %s\n",
                     host::SignalName(signal).c_str(), static_cast<long long>(TheJob.Ticks),
                     files.empty() ? "nothing written to keep" : ("kept " + files).c_str());
    }
    return written ? 0 : play::OutputFailedStatus;
}

void PlayerProgram() {
    const play::Options& o = TheJob.Options;
    play::StartUnits();
    play::LoadModule(TheJob.DosName);
    play::StartPlayer(std::to_string(o.RateHz));

    if (o.Info) {
        std::printf("%s\n", play::SongInfoJson().c_str());
        if (std::fflush(stdout) != 0) {
            TheJob.Error = std::string("cannot write the standard output: ") + std::strerror(errno);
            TheJob.Status = play::OutputFailedStatus;
        }
    }
    if (o.Renders()) {
        int status = Render(o);
        if (status != 0) TheJob.Status = status;
    } else if (o.Plays()) {
        std::fprintf(stderr, "zorbitex-play: playing %s at %d Hz (Ctrl+C stops)\n",
                     o.Module.c_str(), o.RateHz);
        TheJob.Status =
            play::PlayThroughAudioDevice(o.RateHz, Ticks(o.Ticks, o.Loop), TheJob.Error);
        if (int signal = host::StopSignal()) {
            std::fprintf(stderr, "zorbitex-play: stopped by %s after %lld ticks\n",
                         host::SignalName(signal).c_str(), static_cast<long long>(TheJob.Ticks));
        }
    }
}

int Main(int argc, char** argv) {
    play::ParseResult parsed = play::ParseOptions({argv + 1, argv + argc});
    if (!parsed.Error.empty()) {
        std::fprintf(stderr, "zorbitex-play: %s\n(zorbitex-play --help shows the options)\n",
                     parsed.Error.c_str());
        return play::BadArgumentStatus;
    }
    if (parsed.Parsed.Help) {
        std::fputs(play::HelpText().c_str(), stdout);
        return 0;
    }
    TheJob.Options = parsed.Parsed;
    const std::string& module = parsed.Parsed.Module;
    std::error_code failure;
    if (std::filesystem::is_directory(module, failure)) {
        std::fprintf(stderr, "zorbitex-play: %s is a folder, not a module file\n", module.c_str());
        return play::LoadFailedStatus;
    }
    TheJob.DosName = DosNameFor(module);
    play::MixOutputs outputs(TheJob.Options);
    int refused = 0;
    if (std::string problem = outputs.Open(refused); !problem.empty()) {
        std::fprintf(stderr, "zorbitex-play: %s\n", problem.c_str());
        return refused;
    }
    TheJob.Outputs = &outputs;

    pc::MachineSettings settings;
    settings.ExtraFiles[pc::Dos::CanonicalName(TheJob.DosName)] = module;
    pc::Machine machine(settings);
    int code = machine.RunProgram(play::PlayerProgramFile(&PlayerProgram));
    if (code != 0) {
        outputs.Abandon();
        // The loader's message naming the file as the user gave it, or the runtime's for a
        // failed read, seek or close.
        std::string message = !intro::LoaderMessage.Empty()
                                  ? NamingUsersFile(pc::Cp437ToUtf8(intro::LoaderMessage.View()),
                                                    TheJob.DosName, module)
                                  : machine.ProgramRuntime().ErrorStopMessage();
        std::fprintf(stderr, "zorbitex-play: %s\n", message.c_str());
        return play::LoadFailedStatus;
    }
    if (!TheJob.Error.empty()) std::fprintf(stderr, "zorbitex-play: %s\n", TheJob.Error.c_str());
    return TheJob.Status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a signal from now on stops the player with its files complete.
    host::CatchStopSignals();
    int status = Main(argc, argv);
    host::EndAsStopSignal();
    return status;
}
