// zorbitex-play: plays, renders or describes modules with the intro's own loader, sequencer and
// mixer. Each module is offered to the virtual DOS under a plain name, so that any host file
// name works; the player runs as a DOS program on a machine of its own for each module and
// calls the mixer tick by tick, as PumpMusic would.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "host/capture/progress_line.h"
#include "host/capture/stop_signals.h"
#include "host/play/mix_outputs.h"
#include "host/play/play_options.h"
#include "host/play/playback.h"
#include "host/play/player_program.h"
#include "host/play/song_info.h"
#include "host/play/song_walk.h"
#include "host/play/terminal.h"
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
    std::int64_t Ticks = 0;          // mixed so far
    bool Quit = false;               // q: the modules after this one are not played
    play::Terminal* Keys = nullptr;  // while the modules play through the audio device
};
Job TheJob;

// The view while playing and the progress line while rendering: on a terminal, unless --quiet.
bool ShowsTerminalLines(const play::Options& o) {
    return !o.Quiet && ::isatty(STDERR_FILENO);
}

// The next tick into `bytes`: false at `limit`, after a stop signal, and unless `loop` after
// the tick that ends the song.
bool NextTick(std::vector<std::uint8_t>& bytes, std::int64_t limit, bool loop) {
    if (TheJob.Ticks >= limit || host::StopSignal() || (!loop && intro::SongEnded != 0)) {
        return false;
    }
    play::MixOneTick(bytes);
    ++TheJob.Ticks;
    return true;
}

// "rendering 45% (9000 of 20000 ticks), 312.5x real time"
std::string RenderProgress(std::int64_t total, int rateHz, std::int64_t wallNs) {
    std::int64_t done = TheJob.Ticks;
    std::int64_t audioNs = play::TicksToMs(done, rateHz) * 1'000'000;
    return "zorbitex-play: rendering " + std::to_string(total > 0 ? done * 100 / total : 100) +
           "% (" + std::to_string(done) + " of " + std::to_string(total) + " ticks), " +
           host::SpeedText(audioNs, wallNs);
}

int Render(const play::Options& o) {
    play::MixOutputs& outputs = *TheJob.Outputs;
    outputs.Start();
    std::int64_t limit = o.Ticks.value_or(play::DefaultTicks);
    std::vector<std::uint8_t> bytes;
    host::ProgressLine progress(ShowsTerminalLines(o));
    // The ticks to render: to the limit, or to the song's end where that comes first.
    std::int64_t total = limit;
    if (ShowsTerminalLines(o) && !o.Loop) {
        play::SongLength song = play::MeasureSong();
        if (!song.Loops) total = std::min(total, song.Ticks);
    }
    auto line = [&](std::int64_t wallNs) { return RenderProgress(total, o.RateHz, wallNs); };
    while (NextTick(bytes, limit, o.Loop)) {
        outputs.Write(bytes);
        progress.Update(line);
    }
    progress.Finish(line);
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
        std::printf("%s\n", play::SongInfoJson(play::MeasureSong(), o.RateHz).c_str());
        if (std::fflush(stdout) != 0) {
            TheJob.Error = std::string("cannot write the standard output: ") + std::strerror(errno);
            TheJob.Status = play::OutputFailedStatus;
        }
    }
    if (o.Renders()) {
        int status = Render(o);
        if (status != 0) TheJob.Status = status;
    } else if (o.Plays()) {
        play::PlaybackSettings settings;
        settings.RateHz = o.RateHz;
        settings.View = ShowsTerminalLines(o);
        if (settings.View) {
            play::SongLength length = play::MeasureSong();
            settings.Song = play::LoadedSongFacts(
                o.Module, o.RateHz, play::TicksToMs(length.Ticks, o.RateHz), length.Loops);
        } else {
            std::fprintf(stderr, "zorbitex-play: playing %s at %d Hz (Ctrl+C stops)\n",
                         o.Module.c_str(), o.RateHz);
        }
        play::SongControl song(o.Loop, o.Ticks);
        TheJob.Status = play::PlayThroughAudioDevice(settings, song, *TheJob.Keys, TheJob.Error);
        TheJob.Ticks = song.Mixed();
        TheJob.Quit = song.Quit();
        if (int signal = host::StopSignal()) {
            std::fprintf(stderr, "zorbitex-play: stopped by %s after %lld ticks\n",
                         host::SignalName(signal).c_str(), static_cast<long long>(TheJob.Ticks));
        }
    }
}

// Plays, renders or describes one module; returns the player's status for it.
int PlayModule(const play::Options& options, const std::string& module, play::Terminal* keys) {
    TheJob = Job{};
    TheJob.Keys = keys;
    TheJob.Options = options;
    TheJob.Options.Module = module;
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
    std::vector<std::string> modules = parsed.Parsed.Modules;
    if (parsed.Parsed.Shuffle) {
        std::mt19937 random(std::random_device{}());
        std::shuffle(modules.begin(), modules.end(), random);
    }
    // A module that cannot be loaded is skipped; any other failure (an output, the audio
    // device) would fail the same way for the next, and ends the list.
    bool anyFailed = false;
    // The terminal is the player's from the first module to the last, so that nothing typed
    // between two of them is echoed.
    std::optional<play::Terminal> keys;
    if (parsed.Parsed.Plays()) keys.emplace(ShowsTerminalLines(parsed.Parsed));
    for (const std::string& module : modules) {
        int status = PlayModule(parsed.Parsed, module, keys ? &*keys : nullptr);
        if (status == play::LoadFailedStatus) {
            anyFailed = true;
        } else if (status != 0) {
            return status;
        }
        if (host::StopSignal() || TheJob.Quit) break;
    }
    return anyFailed ? play::LoadFailedStatus : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a signal from now on stops the player with its files complete.
    host::CatchStopSignals();
    int status = Main(argc, argv);
    host::EndAsStopSignal();
    return status;
}
