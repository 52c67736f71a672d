#pragma once

// A record of every byte that crossed the line, one line per read or write:
//
//   > 0.001234 0d0a            bytes from the client to the device
//   < 0.001300 0d0a3230302e..  bytes from the device to the client
//   # text                     a note (start, faults, hang-up)
//
// The number is seconds since the simulator started; the bytes are lower-case hex. One direction
// becomes a fuzz seed with: grep '^<' FILE | cut -d' ' -f3 | xxd -r -p > seed
// Every record is flushed at once, so the file is complete up to the moment the process dies.

#include <cstdint>
#include <cstdio>
#include <string>

namespace wwsim {

class Transcript {
public:
	Transcript() = default;
	~Transcript();
	Transcript(const Transcript&) = delete;
	Transcript& operator=(const Transcript&) = delete;

	// Creates (truncates) the file. On failure returns false and sets *error; nothing is recorded.
	bool Open(const std::string& path, std::string* error);

	bool IsOpen() const { return fFile != nullptr; }

	void RecordInput(const uint8_t* data, size_t size) { Record('>', data, size); }
	void RecordOutput(const uint8_t* data, size_t size) { Record('<', data, size); }
	void Note(const std::string& text);

private:
	void Record(char direction, const uint8_t* data, size_t size);
	double Seconds() const;

	FILE* fFile = nullptr;
	int64_t fStart = 0;
};

} // namespace wwsim
