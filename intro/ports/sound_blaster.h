// The Sound Blaster as the program drives it: the DSP's and the FM chip's ports, as offsets from
// the card's base port (SbBasePort), their status bits and the DSP commands the program sends.
#pragma once

#include <cstdint>

namespace intro {

inline constexpr std::uint16_t DspResetPort = 0x06;
inline constexpr std::uint16_t FmStatusPort = 0x08;  // write: FM register index
inline constexpr std::uint16_t FmDataPort = 0x09;
inline constexpr std::uint16_t DspReadDataPort = 0x0A;
inline constexpr std::uint16_t DspWritePort = 0x0C;  // read: write status
inline constexpr std::uint16_t DspReadStatusPort = 0x0E;

inline constexpr std::uint8_t DspBusyBit = 0x80;  // write status: not ready for a byte
inline constexpr std::uint8_t DspDataBit = 0x80;  // read status: a byte waits

// DSP commands.
inline constexpr std::uint8_t DspSetTimeConstant = 0x40;
inline constexpr std::uint8_t DspDmaOutput8 = 0x14;
inline constexpr std::uint8_t DspHaltDma = 0xD0;
inline constexpr std::uint8_t DspSpeakerOn = 0xD1;
inline constexpr std::uint8_t DspSpeakerOff = 0xD3;
inline constexpr std::uint8_t DspIdentify = 0xE0;
inline constexpr std::uint8_t DspGetVersion = 0xE1;
inline constexpr std::uint8_t DspRaiseInterrupt = 0xF2;

// FM chip registers.
inline constexpr std::uint8_t FmTestRegister = 0x01;
inline constexpr std::uint8_t FmTimer1Register = 0x02;
inline constexpr std::uint8_t FmControlRegister = 0x04;

}  // namespace intro
