// The serial ports as a person recognises them, from a made-up sysfs and /dev laid out as the
// kernel and udev lay them out: a USB adapter with product, maker and serial, a CDC ACM device,
// a built-in port, and devices whose texts are hostile or overlong.

#include <Errors.h>
#include <SerialPortList.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct FakeMachine {
	TempDir dir{"kv-ports"};
	fs::path sys;
	fs::path dev;

	FakeMachine()
	{
		sys = fs::path(dir.Path()) / "sys";
		dev = fs::path(dir.Path()) / "dev";
		fs::create_directories(sys / "class/tty");
		fs::create_directories(dev / "serial/by-id");
		for (const char* driver : {"ftdi_sio", "cdc_acm", "serial8250"})
			fs::create_directories(sys / "bus/drivers" / driver);
	}

	// A USB device at usbPath (under sys/devices) with its attributes, and the port's device
	// below its interface, as usb-serial (ttyUSB) or cdc_acm (ttyACM) put it.
	void AddUsbPort(const std::string& name, const std::string& usbPath, const char* driver,
		const std::vector<std::pair<std::string, std::string>>& attributes, bool portDirectory)
	{
		fs::path usb = sys / "devices" / usbPath;
		fs::path interface = usb / (usb.filename().string() + ":1.0");
		fs::path device = portDirectory ? interface / name : interface;
		fs::create_directories(device);
		std::ofstream(usb / "idVendor") << "0403\n";
		for (const auto& attribute : attributes)
			std::ofstream(usb / attribute.first) << attribute.second;
		AddClassEntry(name, device, driver);
	}

	void AddClassEntry(const std::string& name, const fs::path& device, const char* driver)
	{
		fs::create_directories(device);
		if (!fs::exists(device / "driver"))
			fs::create_directory_symlink(sys / "bus/drivers" / driver, device / "driver");
		fs::create_directories(sys / "class/tty" / name);
		fs::create_directory_symlink(device, sys / "class/tty" / name / "device");
		std::ofstream(dev / name) << "";
	}

	void AddById(const std::string& link, const std::string& name)
	{
		fs::create_symlink("../../" + name, dev / "serial/by-id" / link);
	}
};

TEST(SerialPortList, EachPortIsNamedAsTheMachineKnowsIt)
{
	FakeMachine machine;
	ASSERT_TRUE(machine.dir.IsValid());
	machine.AddUsbPort("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2", "ftdi_sio",
		{{"product", "FT232R USB UART\n"}, {"manufacturer", "FTDI\n"}, {"serial", "A50285BI\n"}},
		true);
	machine.AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
	machine.AddUsbPort("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-3", "cdc_acm",
		{{"product", "Arduino Uno"}, {"manufacturer", "Arduino (www.arduino.cc)\n"},
			{"serial", "75735303\n"}},
		false);
	machine.AddById("usb-Arduino__www.arduino.cc__0043_75735303-if00", "ttyACM0");
	// An adapter that says nothing about itself and has no stable name.
	machine.AddUsbPort("ttyUSB1", "pci0000:00/0000:00:14.0/usb1/1-4", "ftdi_sio", {}, true);
	// A device whose texts would act on a terminal, and one whose product runs on.
	machine.AddUsbPort("ttyUSB2", "pci0000:00/0000:00:14.0/usb2/2-1", "ftdi_sio",
		{{"product",
			 "\x1b]0;owned\x07"
			 "Evil\tBoard\n"},
			{"serial", std::string(300, 'S')}},
		true);
	machine.AddClassEntry("ttyS0", machine.sys / "devices/platform/serial8250/tty/ttyS0",
		"serial8250");
	// A by-id link to some other node names no listed port.
	machine.AddById("usb-Gone_Device_0-if00", "ttyUSB9");

	std::vector<serial_port_info> ports;
	ASSERT_EQ(get_serial_ports(machine.sys.c_str(), machine.dev.c_str(), &ports), B_OK);

	struct Expected {
		const char* name;
		std::string byId;
		const char* product;
		const char* manufacturer;
		std::string serial;
		bool usb;
	};
	const std::string byId = (machine.dev / "serial/by-id").string() + "/";
	const Expected expected[] = {
		{"ttyACM0", byId + "usb-Arduino__www.arduino.cc__0043_75735303-if00", "Arduino Uno",
			"Arduino (www.arduino.cc)", "75735303", true},
		{"ttyUSB0", byId + "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "FT232R USB UART",
			"FTDI", "A50285BI", true},
		{"ttyUSB1", "", "", "", "", true},
		{"ttyUSB2", "", "?]0;owned?Evil?Board", "", std::string(128, 'S'), true},
		{"ttyS0", "", "", "", "", false},
	};
	ASSERT_EQ(ports.size(), std::size(expected));
	for (size_t i = 0; i < ports.size(); i++) {
		const serial_port_info& port = ports[i];
		const Expected& want = expected[i];
		EXPECT_EQ(port.name, want.name) << i;
		EXPECT_EQ(port.path, (machine.dev / want.name).string()) << want.name;
		EXPECT_EQ(port.byIdPath, want.byId) << want.name;
		EXPECT_EQ(port.product, want.product) << want.name;
		EXPECT_EQ(port.manufacturer, want.manufacturer) << want.name;
		EXPECT_EQ(port.serial, want.serial) << want.name;
		EXPECT_EQ(port.usb, want.usb) << want.name;
	}
}

TEST(SerialPortList, AMachineWithoutPortsOrSysfs)
{
	FakeMachine machine;
	ASSERT_TRUE(machine.dir.IsValid());
	std::vector<serial_port_info> ports(3);
	EXPECT_EQ(get_serial_ports(machine.sys.c_str(), machine.dev.c_str(), &ports), B_OK);
	EXPECT_TRUE(ports.empty());
	ports.resize(2);
	EXPECT_EQ(get_serial_ports((machine.sys / "nothing").c_str(), machine.dev.c_str(), &ports),
		B_ENTRY_NOT_FOUND);
	EXPECT_TRUE(ports.empty());
	EXPECT_EQ(get_serial_ports(nullptr, machine.dev.c_str(), &ports), B_BAD_VALUE);
	EXPECT_EQ(get_serial_ports(machine.sys.c_str(), machine.dev.c_str(), nullptr), B_BAD_VALUE);
}

} // namespace
