#pragma once

// get_serial_ports: the machine's serial ports as a person recognises them.
//
// The ports are those BSerialPort lists from the machine (see SerialPort.h: a driver behind
// each, no empty legacy UART slots, USB adapters and CDC ACM devices first), read from the
// sysfs and /dev trees under the roots given, so that a made-up tree stands for a machine in a
// test. For a USB device the product, maker and serial number are read from the USB device
// above the port in sysfs; the stable name is the link in <dev>/serial/by-id that udev made for
// the port, when there is one. Texts read from a device are cut at 128 bytes and have their
// control bytes replaced by '?': they are the device's, not ours.

#include <SupportDefs.h>

#include <string>
#include <vector>

struct serial_port_info {
	std::string name;	  // the kernel's name: "ttyUSB0"
	std::string path;	  // its node: "<dev>/ttyUSB0"
	std::string byIdPath; // "<dev>/serial/by-id/usb-FTDI_..._A50285BI-if00-port0", or ""
	std::string product;  // USB only, each "" when the device does not say
	std::string manufacturer;
	std::string serial;
	bool usb;
};

// Fills ports with the serial ports under sysfsRoot ("/sys") and devRoot ("/dev"), in the order
// given above. B_OK (also for none), B_BAD_VALUE for a NULL argument, B_ENTRY_NOT_FOUND when
// sysfsRoot has no class/tty directory; ports is emptied first in every case.
status_t get_serial_ports(const char* sysfsRoot, const char* devRoot,
	std::vector<serial_port_info>* ports);
