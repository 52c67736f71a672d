#pragma once

// What the backend files of BSerialPort share: the port (SerialPortPosix.cpp), the device list
// (SerialPortDevicesPosix.cpp), the test seams (SerialPortTestingPosix.cpp) and the write
// allowance (SerialPortWritePosix.cpp). Not part of the Device Kit's interface.

#include <SupportDefs.h>

#include <cstddef>
#include <string>

namespace BPrivate {

// How many of the size bytes of a Write go to the line: all of them. Defined alone in
// SerialPortWritePosix.cpp so that a test build can replace it at link time (the write limit of
// SerialPortTesting.h) while the program's Write reads no test state.
size_t SerialWriteAllowance(size_t size);

// The directory that stands for /sys/class/tty when the device list is taken.
std::string SerialDeviceDirectory();

// The directory in which Open looks up a bare device name ("ttyUSB0"): /dev.
std::string SerialDeviceNodeDirectory();

} // namespace BPrivate
