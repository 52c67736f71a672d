#pragma once

// What the three backend files of BSerialPort share: the port (SerialPortPosix.cpp), the device
// list (SerialPortDevicesPosix.cpp) and the test seams (SerialPortTestingPosix.cpp). Not part of
// the Device Kit's interface.

#include <SupportDefs.h>

#include <string>

namespace BPrivate {

// The byte limit for the Write about to be made, or -1 when writes are not limited. Takes one
// use of a limit set for a number of writes.
int64 TakeSerialWriteLimit();

// The directory that stands for /sys/class/tty when the device list is taken.
std::string SerialDeviceDirectory();

// The directory in which Open looks up a bare device name ("ttyUSB0"): /dev.
std::string SerialDeviceNodeDirectory();

} // namespace BPrivate
