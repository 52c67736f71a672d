// The device list of BSerialPort: CountDevices and GetDeviceName.
//
// With a list set by the application (SetDeviceList), its paths are the list, in their order,
// whatever their length. Otherwise the list is taken from /sys/class/tty: a name is a serial
// device when a driver stands behind it (a device/driver link), except the legacy UART slots that
// report type 0 (no hardware). USB serial adapters and CDC ACM devices come first, then every other
// port (the built-in UARTs): a built-in port often has nothing on it and would keep the
// engine waiting for its whole time-out before the adapter the device is really on is tried.
// Within each group the names go in natural order, ttyUSB2 before ttyUSB10.

#include "SerialPortPrivate.h"

#include <SerialPort.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a driver stands behind the name, and for ports of the serial core whether a UART is
// there: type 0 is a legacy slot with no hardware behind it.
bool
IsSerialDevice(const std::string& directory, const char* name)
{
	std::string base = directory + "/" + name;
	struct stat st;
	if (stat((base + "/device/driver").c_str(), &st) != 0)
		return false;

	int fd = open((base + "/type").c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return true;
	char text[16];
	ssize_t length = read(fd, text, sizeof(text) - 1);
	close(fd);
	if (length <= 0)
		return true;
	text[length] = '\0';
	return strtol(text, NULL, 10) != 0;
}


bool
HasPrefix(const char* name, const char* prefix)
{
	return strncmp(name, prefix, strlen(prefix)) == 0;
}


// A USB adapter or a CDC ACM device: by the names their drivers give them, or, for other USB
// serial drivers, by the bus the device sits on.
bool
IsUsbDevice(const std::string& directory, const char* name)
{
	if (HasPrefix(name, "ttyUSB") || HasPrefix(name, "ttyACM"))
		return true;
	char target[PATH_MAX];
	std::string link = directory + "/" + name + "/device/subsystem";
	ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
	if (length <= 0)
		return false;
	target[length] = '\0';
	const char* bus = strrchr(target, '/');
	bus = bus != NULL ? bus + 1 : target;
	return strcmp(bus, "usb") == 0 || strcmp(bus, "usb-serial") == 0;
}


// "ttyS2" before "ttyS10": names compare by their text before the trailing number, then by
// the number.
bool
DeviceNameLess(const std::string& a, const std::string& b)
{
	size_t aDigits = a.find_last_not_of("0123456789") + 1;
	size_t bDigits = b.find_last_not_of("0123456789") + 1;
	int prefix = a.compare(0, aDigits, b, 0, bDigits);
	if (prefix != 0)
		return prefix < 0;
	std::string aNumber = a.substr(aDigits);
	std::string bNumber = b.substr(bDigits);
	if (aNumber.size() != bNumber.size())
		return aNumber.size() < bNumber.size();
	return aNumber < bNumber;
}


struct ListedDevice {
	std::string name;
	bool usb;
};

// The ports the application named (SetDeviceList), for every port of the process.
std::mutex sNamedLock;
bool sNamed = false;
std::vector<std::string> sNamedDevices;

} // namespace


void
BSerialPort::_ScanDevices()
{
	fDevices.clear();
	fScanned = true;

	{
		std::lock_guard<std::mutex> lock(sNamedLock);
		if (sNamed) {
			fDevices = sNamedDevices;
			return;
		}
	}

	std::string directory = BPrivate::SerialDeviceDirectory();
	DIR* dir = opendir(directory.c_str());
	if (dir == NULL)
		return;
	std::vector<ListedDevice> found;
	while (struct dirent* entry = readdir(dir)) {
		if (entry->d_name[0] == '.')
			continue;
		if (IsSerialDevice(directory, entry->d_name))
			found.push_back({entry->d_name, IsUsbDevice(directory, entry->d_name)});
	}
	closedir(dir);
	std::sort(found.begin(), found.end(), [](const ListedDevice& a, const ListedDevice& b) {
		if (a.usb != b.usb)
			return a.usb;
		return DeviceNameLess(a.name, b.name);
	});
	for (ListedDevice& device : found)
		fDevices.push_back(std::move(device.name));
}


void
BSerialPort::SetDeviceList(const std::vector<std::string>* paths)
{
	std::lock_guard<std::mutex> lock(sNamedLock);
	sNamed = paths != NULL;
	sNamedDevices.clear();
	if (paths == NULL)
		return;
	for (const std::string& path : *paths) {
		if (!path.empty())
			sNamedDevices.push_back(path);
	}
}


int32
BSerialPort::CountDevices()
{
	_ScanDevices();
	return int32(std::min<size_t>(fDevices.size(), INT32_MAX));
}


status_t
BSerialPort::GetDeviceName(int32 index, char* name, size_t bufSize)
{
	if (name == NULL || bufSize == 0)
		return B_BAD_VALUE;
	name[0] = '\0';
	if (!fScanned)
		_ScanDevices();
	if (index < 0 || size_t(index) >= fDevices.size())
		return B_BAD_INDEX;
	const std::string& device = fDevices[index];
	if (device.size() >= bufSize)
		return B_NAME_TOO_LONG;
	memcpy(name, device.c_str(), device.size() + 1);
	return B_OK;
}
