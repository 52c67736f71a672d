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
#include <SerialPortList.h>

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

// The serial devices of a tty class directory, USB first, each group in natural order.
std::vector<ListedDevice>
ListDevices(const std::string& directory)
{
	std::vector<ListedDevice> found;
	DIR* dir = opendir(directory.c_str());
	if (dir == NULL)
		return found;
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
	return found;
}


// A device's text attribute (one line), cut and with control bytes replaced; "" when absent.
const size_t kMaxAttributeLength = 128;

std::string
ReadAttribute(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return std::string();
	char text[kMaxAttributeLength + 1];
	ssize_t length = read(fd, text, kMaxAttributeLength);
	close(fd);
	if (length <= 0)
		return std::string();
	std::string value(text, size_t(length));
	while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
		value.pop_back();
	for (char& c : value) {
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
			c = '?';
	}
	return value;
}


// The USB device a port belongs to: the nearest directory above the port's device that has an
// idVendor attribute (the interface, then the device itself), at most a few levels up.
std::string
UsbDeviceDirectory(const std::string& portDevice)
{
	char resolved[PATH_MAX];
	if (realpath(portDevice.c_str(), resolved) == NULL)
		return std::string();
	std::string directory = resolved;
	for (int level = 0; level < 4 && directory.size() > 1; level++) {
		struct stat st;
		if (stat((directory + "/idVendor").c_str(), &st) == 0)
			return directory;
		size_t slash = directory.rfind('/');
		if (slash == std::string::npos || slash == 0)
			break;
		directory.erase(slash);
	}
	return std::string();
}


// The ports the application named (SetDeviceList), for every port of the process.
std::mutex sNamedLock;
bool sNamed = false;
std::vector<std::string> sNamedDevices;

} // namespace


status_t
get_serial_ports(const char* sysfsRoot, const char* devRoot, std::vector<serial_port_info>* ports)
{
	if (ports == NULL)
		return B_BAD_VALUE;
	ports->clear();
	if (sysfsRoot == NULL || devRoot == NULL)
		return B_BAD_VALUE;
	const std::string classDirectory = std::string(sysfsRoot) + "/class/tty";
	struct stat st;
	if (stat(classDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
		return B_ENTRY_NOT_FOUND;

	// The stable names: each link in by-id names the port its target ends in.
	const std::string byId = std::string(devRoot) + "/serial/by-id";
	std::vector<std::pair<std::string, std::string>> links; // port name, link path
	if (DIR* dir = opendir(byId.c_str())) {
		while (struct dirent* entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			std::string link = byId + "/" + entry->d_name;
			char target[PATH_MAX];
			ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
			if (length <= 0)
				continue;
			target[length] = '\0';
			const char* leaf = strrchr(target, '/');
			links.emplace_back(leaf != NULL ? leaf + 1 : target, link);
		}
		closedir(dir);
		std::sort(links.begin(), links.end());
	}

	for (const ListedDevice& device : ListDevices(classDirectory)) {
		serial_port_info port;
		port.name = device.name;
		port.path = std::string(devRoot) + "/" + device.name;
		port.usb = device.usb;
		for (const auto& link : links) {
			if (link.first == device.name) {
				port.byIdPath = link.second;
				break;
			}
		}
		std::string usb = UsbDeviceDirectory(classDirectory + "/" + device.name + "/device");
		if (!usb.empty()) {
			port.product = ReadAttribute(usb + "/product");
			port.manufacturer = ReadAttribute(usb + "/manufacturer");
			port.serial = ReadAttribute(usb + "/serial");
		}
		ports->push_back(std::move(port));
	}
	return B_OK;
}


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

	std::vector<ListedDevice> found = ListDevices(BPrivate::SerialDeviceDirectory());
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
