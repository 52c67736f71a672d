#pragma once

// Test seams of BSerialPort. For tests only: the program never calls these. They act on every
// port of the process at once and may be called from any thread.

#include <SupportDefs.h>

#include <sys/types.h>

namespace BPrivate {

// Multiplies the time-out of every port's Read and Write by scale, so that a test sees a
// 10-second silence in 50 ms while the code under test keeps its 10 seconds (scale 0.005).
// 1.0 restores real time. An infinite time-out stays infinite. Values <= 0 are taken as 1.0.
void SetSerialTimeScale(double scale);
double SerialTimeScale();

// The next count Writes of any port each hand at most maxBytesPerWrite bytes to the line and
// return what the line took, as a device that accepts fewer bytes than written would. count
// < 0 limits every Write until this is called again with count 0, which removes the limit.
// maxBytesPerWrite < 0 is taken as 0. Only in test builds that link kv_serial_write_limit
// (tests/fixtures), which replaces the Device Kit's write allowance at link time: the program's
// Write never reads it.
void SetSerialWriteLimit(ssize_t maxBytesPerWrite, int32 count);

// The directory that stands for /sys/class/tty when the device list is taken, so that a test
// can list a made-up set of devices; NULL restores the real one. A list the application named
// (BSerialPort::SetDeviceList) still wins.
void SetSerialDeviceDirectory(const char* path);

// The directory that stands for /dev when Open is given a bare name ("ttyUSB0"), so that the
// names of a made-up device list can lead to pseudo-terminals; NULL restores /dev. Paths (names
// with a '/') are opened as they are.
void SetSerialDeviceNodeDirectory(const char* path);

} // namespace BPrivate
