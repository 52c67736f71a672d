// The test seams of BSerialPort. Each is one process-wide value that the port and the device
// list read at the moment they need it; none is ever set by the program itself. The write limit
// is not here: tests link it in place of SerialPortWritePosix.cpp (tests/fixtures).

#include "SerialPortPrivate.h"

#include <SerialPortTesting.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

const char* const kSysClassTty = "/sys/class/tty";
const char* const kDevDirectory = "/dev";

std::atomic<double> sTimeScale{1.0};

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
