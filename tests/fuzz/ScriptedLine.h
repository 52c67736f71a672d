#pragma once

// The scripted line behind BSerialPort in the fuzz targets that drive the whole engine.
//
// ScriptedSerialPort.cpp defines BSerialPort's members over this script instead of a terminal
// device, so a fuzzer can hand the engine any byte stream a device might send, cut into reads
// as the input says, without a pseudo-terminal and without real time-outs: the engine sees the
// same Read and Write results a real line would give (bytes, 0 for silence, B_IO_ERROR after a
// hang-up), at once. It is linked into the fuzz executables only, in place of the Device Kit's
// own implementation.
//
// The script is a list of reads. In the fuzz input each read is one length byte L and L bytes:
// L 0 is one silent read (Read returns 0, as after the port's time-out), L 255 hangs the line
// up (every later Read and Write fails with B_IO_ERROR), anything else is L bytes that arrive
// together; a Read asking for fewer takes them over several calls (and WaitForInput counts what
// such a read still holds; a read not yet begun has not arrived). After the last read the line
// is silent. Writes are recorded and taken whole.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ScriptedLine {

inline constexpr uint8_t kSilence = 0;
inline constexpr uint8_t kHangUp = 255;

// Replaces the script: first prologue as a single read (when not empty), then the reads that
// input encodes. Clears what was written.
void Load(const std::string& prologue, const uint8_t* input, size_t size);

// Every byte the engine wrote since the last Load.
std::string Written();

// Every byte the script holds for the device to send, prologue included, in order: the reads
// joined.
std::string DeviceBytes();

// True once the script hung the line up.
bool HungUp();

// How many Read calls were made since the last Load.
size_t Reads();

} // namespace ScriptedLine
