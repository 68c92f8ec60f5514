// Test support: a recorded video (or a sound file) read back with libavformat and libavcodec, as
// a player reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace test {

struct VideoFile {
    bool Opened = false;
    std::string Container;  // libavformat's demuxer name, e.g. "matroska,webm"
    // The file's duration as its index or header gives it (an .mkv's Duration, an .mp4's moov),
    // 0 when libavformat could only guess it from the bit rate.
    double DurationSeconds = 0;
    std::string VideoCodec;
    std::string PixelFormat;
    int Width = 0;
    int Height = 0;
    // The video stream's time base, as stored.
    int TimeBaseNumerator = 0;
    int TimeBaseDenominator = 0;
    // Every video packet's presentation time and duration in that time base, in time order.
    std::vector<std::int64_t> FrameTimes;
    std::vector<std::int64_t> FrameDurations;
    // Decoded frames, in display order (of an intra-only stream, only those asked for are
    // decoded).
    std::int64_t FramesDecoded = 0;
    // The frames asked for, by display index, as 0RGB pixels (BT.709 limited range for YUV).
    std::map<std::int64_t, std::vector<std::uint32_t>> Pictures;
    // Every picture's checksum, in display order, when asked for.
    std::vector<std::uint64_t> PictureSums;

    std::string AudioCodec;
    int AudioRateHz = 0;
    int AudioChannels = 0;
    // The first channel, decoded, -1..1.
    std::vector<float> Audio;
};

// Reads `file`; keeps the pictures of the frames in `keep` and, with `sums`, every picture's
// checksum.
VideoFile ReadVideo(const std::filesystem::path& file, const std::set<std::int64_t>& keep = {},
                    bool sums = false);

}  // namespace test
