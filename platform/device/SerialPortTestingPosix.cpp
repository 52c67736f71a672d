// The test seams of BSerialPort. Each is one process-wide value that the port and the device
// list read at the moment they need it; none is ever set by the program itself.

#include "SerialPortPrivate.h"

#include <SerialPortTesting.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

const char* const kSysClassTty = "/sys/class/tty";
const char* const kDevDirectory = "/dev";

// The write limit packs the remaining count (high 32 bits, signed) and the byte limit (low 32
// bits) into one word, so that taking one use is a single atomic step.
std::atomic<double> sTimeScale{1.0};
std::atomic<uint64> sWriteLimit{0};

// Guards both directories; an empty string stands for the real one.
std::mutex sDirectoryLock;
std::string sDeviceDirectory;
std::string sDeviceNodeDirectory;

} // namespace


namespace BPrivate {

void
SetSerialTimeScale(double scale)
{
	sTimeScale.store(scale > 0 && std::isfinite(scale) ? scale : 1.0);
}


double
SerialTimeScale()
{
	return sTimeScale.load();
}


void
SetSerialWriteLimit(ssize_t maxBytesPerWrite, int32 count)
{
	uint64 limit = maxBytesPerWrite < 0 ? 0
		: std::min<uint64>(uint64(maxBytesPerWrite), 0xffffffffu);
	sWriteLimit.store(count == 0 ? 0 : (uint64(uint32(count)) << 32) | limit);
}


int64
TakeSerialWriteLimit()
{
	uint64 current = sWriteLimit.load();
	for (;;) {
		int32 count = int32(uint32(current >> 32));
		if (count == 0)
			return -1;
		uint64 next = current;
		if (count > 0)
			next = (uint64(uint32(count - 1)) << 32) | (current & 0xffffffffu);
		if (sWriteLimit.compare_exchange_weak(current, next))
			return int64(current & 0xffffffffu);
	}
}


void
SetSerialDeviceDirectory(const char* path)
{
	std::lock_guard<std::mutex> lock(sDirectoryLock);
	sDeviceDirectory = path != NULL ? path : "";
}


std::string
SerialDeviceDirectory()
{
	std::lock_guard<std::mutex> lock(sDirectoryLock);
	return sDeviceDirectory.empty() ? std::string(kSysClassTty) : sDeviceDirectory;
}


void
SetSerialDeviceNodeDirectory(const char* path)
{
	std::lock_guard<std::mutex> lock(sDirectoryLock);
	sDeviceNodeDirectory = path != NULL ? path : "";
}


std::string
SerialDeviceNodeDirectory()
{
	std::lock_guard<std::mutex> lock(sDirectoryLock);
	return sDeviceNodeDirectory.empty() ? std::string(kDevDirectory) : sDeviceNodeDirectory;
}

} // namespace BPrivate
