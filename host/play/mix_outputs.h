// The files zorbitex-play renders the mixed stream to: --raw's bytes as the mixer writes them,
// and --wav's WAV file of the same stream, through the host's output layer (host/capture):
// checked and opened before the player starts (neither may be MODULE, standard output while
// --info prints there, or the other), written tick by tick through buffers of a fixed size, and
// completed at any end, a stop signal's included. "-" is the standard output. A pipe or a
// terminal as --wav gets the streamed header; a WAV past 4 GiB becomes RF64.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/run_outputs.h"
#include "host/capture/wav_writer.h"
#include "host/play/play_options.h"

namespace play {

class MixOutputs {
public:
    explicit MixOutputs(const Options& options);

    // Checks and opens the files. Returns why the player cannot start, or an empty string;
    // `status` is then BadArgumentStatus for a file refused (MODULE, or one file twice) and
    // OutputFailedStatus for one that cannot be made.
    std::string Open(int& status);
    // The stream starts: the files are emptied, the WAV gets its header.
    void Start();
    // The player did not start after all (its module did not load): what Open made is removed,
    // and a file that was there keeps what it held.
    void Abandon();
    void Write(std::span<const std::uint8_t> bytes);
    // Completes the WAV and closes both, adding the files written whole to `kept`. Returns
    // whether every byte reached its file (a failure has been said on standard error).
    bool Finish(std::vector<std::string>& kept);
    bool Failed() const { return Failures.Any(); }

private:
    const Options& Config;
    host::OutputErrors Failures{stderr, "zorbitex-play"};
    host::RunOutputs Files;
    std::optional<host::RunOutputs::Id> RawId;
    std::optional<host::RunOutputs::Id> WavId;
    std::unique_ptr<host::OutputFile> Raw;
    std::unique_ptr<host::OutputFile> WavFile;
    std::optional<host::WavStream> Wav;
};

}  // namespace play
