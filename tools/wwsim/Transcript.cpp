/*
 * Writes the traffic on the line to a text file as it happens. Lines from Note and Record carry
 * the seconds since Open, on a clock that changes of the system time do not move. Until Open
 * succeeds both do nothing, so callers need not test for a file.
 */
#include "Transcript.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace wwsim {

namespace {

int64_t
MonotonicNanoseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace


Transcript::~Transcript()
{
	if (fFile != nullptr)
		fclose(fFile);
}


bool
Transcript::Open(const std::string& path, std::string* error)
{
	fFile = fopen(path.c_str(), "w");
	if (fFile == nullptr) {
		*error = "cannot create transcript " + path + ": " + strerror(errno);
		return false;
	}
	fStart = MonotonicNanoseconds();
	fputs("# wwsim transcript: '>' client to device, '<' device to client; seconds; hex\n", fFile);
	fflush(fFile);
	return true;
}


void
Transcript::Note(const std::string& text)
{
	if (fFile == nullptr)
		return;
	fprintf(fFile, "# %.6f %s\n", Seconds(), text.c_str());
	fflush(fFile);
}


void
Transcript::Record(char direction, const uint8_t* data, size_t size)
{
	// An empty read or write would otherwise leave a line without bytes.
	if (fFile == nullptr || size == 0)
		return;
	static const char kHex[] = "0123456789abcdef";
	std::string hex;
	hex.reserve(size * 2);
	for (size_t i = 0; i < size; i++) {
		// High half first: 0x0d becomes "0d".
		hex += kHex[data[i] >> 4];
		hex += kHex[data[i] & 0x0f];
	}
	fprintf(fFile, "%c %.6f %s\n", direction, Seconds(), hex.c_str());
	fflush(fFile);
}


double
Transcript::Seconds() const
{
	return static_cast<double>(MonotonicNanoseconds() - fStart) / 1e9;
}

} // namespace wwsim
