/*
 * Splits the user's port list and hands it to BSerialPort, while an atomic flag keeps whether a
 * list was given at all, so an empty one still counts as named.
 */
#include "KVPorts.h"

#include <SerialPort.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> sNamed{false};

} // namespace


std::vector<std::string>
KVParsePortList(const char* list)
{
	std::vector<std::string> paths;
	if (list == NULL)
		return paths;
	for (const char* start = list;;) {
		const char* end = strchr(start, ':');
		size_t length = end != NULL ? size_t(end - start) : strlen(start);
		// "a::b:" gives a and b.
		if (length > 0)
			paths.emplace_back(start, length);
		if (end == NULL)
			return paths;
		start = end + 1;
	}
}


void
KVUsePortList(const char* list)
{
	sNamed = list != NULL;
	if (list == NULL) {
		BSerialPort::SetDeviceList(NULL);
		return;
	}
	std::vector<std::string> paths = KVParsePortList(list);
	BSerialPort::SetDeviceList(&paths);
}


bool
KVPortListNamed()
{
	return sNamed;
}
