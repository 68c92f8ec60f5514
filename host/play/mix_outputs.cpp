#include "host/play/mix_outputs.h"

namespace play {

namespace {

// "-" is the standard output, through the descriptor's own name.
std::string FileNamed(const std::string& file) {
    return file == Options::StandardOutputName ? "/dev/stdout" : file;
}

}  // namespace

MixOutputs::MixOutputs(const Options& options) : Config(options) {
    Files.Protect(Config.Module, "the module played, " + Config.Module);
    if (!Config.RawFile.empty()) {
        RawId = Files.Add(FileNamed(Config.RawFile), "--raw " + Config.RawFile,
                          host::OutputUse::WholeRun);
    }
    if (!Config.WavFile.empty()) {
        WavId = Files.Add(FileNamed(Config.WavFile), "--wav " + Config.WavFile,
                          host::OutputUse::WholeRun);
    }
    if (Config.Info) Files.AddStandardOutput("--info");
}

std::string MixOutputs::Open(int& status) {
    std::string problem = Files.Open();
    if (!problem.empty()) {
        status = Files.Refused() ? BadArgumentStatus : OutputFailedStatus;
    }
    return problem;
}

void MixOutputs::Start() {
    if (RawId) Raw = Files.Writer(*RawId, Failures);
    if (WavId) {
        WavFile = Files.Writer(*WavId, Failures);
        Wav.emplace(*WavFile, static_cast<std::uint32_t>(Config.RateHz));
    }
}

void MixOutputs::Abandon() {
    Wav.reset();
    Raw.reset();
    WavFile.reset();
    Files.Abandon();
}

void MixOutputs::Write(std::span<const std::uint8_t> bytes) {
    if (Raw) Raw->Write(bytes);
    if (Wav) Wav->Write(bytes);
}

bool MixOutputs::Finish(std::vector<std::string>& kept) {
    if (Wav) Wav->Finish();
    for (host::OutputFile* file : {Raw.get(), WavFile.get()}) {
        if (file && file->Close()) kept.push_back(file->Name());
    }
    return !Failures.Any();
}

}  // namespace play
