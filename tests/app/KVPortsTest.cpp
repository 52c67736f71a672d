// The port list the program reads from KELPVANE_PORTS and hands to the Device Kit.

#include <KVPorts.h>

#include <SerialPort.h>
#include <SerialPortTesting.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

std::vector<std::string>
Listed()
{
	BSerialPort port;
	std::vector<std::string> names;
	int32 count = port.CountDevices();
	for (int32 i = 0; i < count; i++) {
		char name[256];
		EXPECT_EQ(port.GetDeviceName(i, name, sizeof(name)), B_OK);
		names.push_back(name);
	}
	return names;
}

} // namespace


TEST(KVPorts, TheListIsSplitAtColonsWithoutEmptyNames)
{
	static const struct {
		const char* list;
		std::vector<std::string> paths;
	} kCases[] = {
		{"/dev/pts/7", {"/dev/pts/7"}},
		{"/a:/b/c::/d:", {"/a", "/b/c", "/d"}},
		{"ttyUSB0:/dev/serial/by-id/usb-x", {"ttyUSB0", "/dev/serial/by-id/usb-x"}},
		{"", {}},
		{":", {}},
		{nullptr, {}},
	};
	for (const auto& c : kCases)
		EXPECT_EQ(KVParsePortList(c.list), c.paths) << (c.list != nullptr ? c.list : "NULL");
}


TEST(KVPorts, TheKitListsWhatTheProgramNamedAndTheMachinesDevicesWithoutAList)
{
	// A machine without serial devices, so that its list is known to be empty.
	TempDir sysfs("kv-ports-sysfs");
	ASSERT_TRUE(sysfs.IsValid());
	BPrivate::SetSerialDeviceDirectory(sysfs.Path().c_str());

	KVUsePortList("/dev/pts/7::/x");
	EXPECT_EQ(Listed(), (std::vector<std::string>{"/dev/pts/7", "/x"}));
	KVUsePortList("");
	EXPECT_EQ(Listed(), std::vector<std::string>{});
	// Unset: the machine's devices, whatever the environment says now (only the program reads
	// it, once).
	setenv("KELPVANE_PORTS", "/not/read/by/the/kit", 1);
	KVUsePortList(nullptr);
	EXPECT_EQ(Listed(), std::vector<std::string>{});
	BPrivate::SetSerialDeviceDirectory(nullptr);
}
