// zorbitex-play: plays, renders or describes a module with the intro's own loader, sequencer and
// mixer. The module is offered to the virtual DOS under a plain name, so that any host file name
// works; the player runs as a DOS program on a machine of its own and calls the mixer tick by
// tick, as PumpMusic would.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/play/audio_output.h"
#include "host/play/play_options.h"
#include "host/play/song_info.h"
#include "host/play/wav_writer.h"
#include "intro/module/module_loader.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/system.h"

namespace {

// The DOS name used when the host file's own name is not a plain 8.3 name.
constexpr const char* FallbackDosName = "MODULE.MOD";

bool IsDosNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_-~!#$%&'()@^{}").find(c) != std::string_view::npos;
}

// The host file's name if DOS can take it as it is (so that the loader's messages name it),
// else the fallback.
std::string DosNameFor(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    bool plain = !base.empty() && base.size() <= 8 && extension.size() <= 3;
    for (char c : base + extension) plain = plain && IsDosNameCharacter(c);
    return plain ? name : FallbackDosName;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// What the player program does, set before it runs (it is started as a plain function).
struct Job {
    play::Options Options;
    std::string DosName;
    int Status = 0;
    std::string Error;
};
Job TheJob;

// The bytes one MixTick writes into the ring, in ring order.
void MixOneTick(std::vector<std::uint8_t>& bytes) {
    std::uint16_t at = intro::MixWritePos;
    intro::MixTick();
    bytes.resize(intro::SamplesPerTick);
    const std::uint8_t* ring = intro::MixRing.Data();
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t from = (at + done) & intro::MixRingMask;
        std::size_t run = std::min(bytes.size() - done, intro::MixRingBytes - from);
        std::copy_n(ring + from, run, bytes.begin() + static_cast<std::ptrdiff_t>(done));
        done += run;
    }
}

// Ticks until `limit`, and unless `loop` until the tick that ends the song.
play::TickSource Ticks(std::optional<std::int64_t> limit, bool loop) {
    return [limit, loop, done = std::int64_t{0},
            ended = false](std::vector<std::uint8_t>& bytes) mutable {
        if (ended || (limit && done >= *limit)) return false;
        MixOneTick(bytes);
        ++done;
        ended = !loop && intro::SongEnded != 0;
        return true;
    };
}

int Render(const play::Options& o, std::string& error) {
    play::StreamFile raw;
    play::StreamFile wav;
    if (!o.RawFile.empty() && !raw.Open(o.RawFile, false, o.RateHz)) {
        error = "cannot write " + o.RawFile;
        return play::OutputFailedStatus;
    }
    if (!o.WavFile.empty() && !wav.Open(o.WavFile, true, o.RateHz)) {
        error = "cannot write " + o.WavFile;
        return play::OutputFailedStatus;
    }
    play::TickSource next = Ticks(o.Ticks.value_or(play::DefaultTicks), o.Loop);
    std::vector<std::uint8_t> bytes;
    while (next(bytes)) {
        raw.Write(bytes);
        wav.Write(bytes);
    }
    bool rawWritten = raw.Close();
    bool wavWritten = wav.Close();
    if (!rawWritten || !wavWritten) {
        error = "cannot write " + (rawWritten ? o.WavFile : o.RawFile);
        return play::OutputFailedStatus;
    }
    return 0;
}

void PlayerProgram() {
    const play::Options& o = TheJob.Options;
    pc::StartRuntime();
    intro::StartMusicUnit();
    intro::ModuleFileName.Assign(TheJob.DosName);
    intro::LoadModuleFile(std::nullopt);

    intro::MixRateText.Assign(std::to_string(o.RateHz));
    intro::MasterVolume = 256;
    intro::InitPlayer();

    if (o.Info) std::printf("%s\n", play::SongInfoJson().c_str());
    if (o.Renders()) {
        TheJob.Status = Render(o, TheJob.Error);
    } else if (o.Plays()) {
        std::fprintf(stderr, "zorbitex-play: playing %s at %d Hz (Ctrl+C stops)\n",
                     o.Module.c_str(), o.RateHz);
        TheJob.Status =
            play::PlayThroughAudioDevice(o.RateHz, Ticks(o.Ticks, o.Loop), TheJob.Error);
    }
}

}  // namespace

int main(int argc, char** argv) {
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
    TheJob.DosName = DosNameFor(parsed.Parsed.Module);

    pc::MachineSettings settings;
    settings.ExtraFiles[Upper(TheJob.DosName)] = parsed.Parsed.Module;
    pc::Machine machine(settings);
    int code = machine.RunProgram(&PlayerProgram);
    if (code != 0) {
        // The loader's message, or the runtime's for a failed read, seek or close.
        std::string message = !intro::LoaderMessage.Empty()
                                  ? pc::Cp437ToUtf8(intro::LoaderMessage.View())
                                  : machine.ProgramRuntime().ErrorStopMessage();
        std::fprintf(stderr, "zorbitex-play: %s\n", message.c_str());
        return play::LoadFailedStatus;
    }
    if (!TheJob.Error.empty()) std::fprintf(stderr, "zorbitex-play: %s\n", TheJob.Error.c_str());
    return TheJob.Status;
}
