#pragma once

// KVSettingsWindow: a window of its own where the user chooses the serial port and the speed
// for the next connect.
//
// The port list starts with "try every port" and then names each serial port of the machine
// as a person recognises it: the USB product, maker and serial number, and the port's stable
// /dev/serial/by-id name where udev made one (a port is chosen, and stored, by that name, so
// the choice survives replugging; a port without one by its /dev path). A chosen port that is
// not there now is still listed, marked as missing. The list is read when the window is made,
// so each opening shows the ports as they are. The speed list holds 38,400 and 9,600 bps. The
// button sends kMsgSettingsChosen ("port": string, "" for every port; "speed": int32) to the
// target and closes the window.
//
// Like every window, it runs on the GUI thread.

#include <Messenger.h>
#include <String.h>
#include <Window.h>

#include <SerialPortList.h>

#include <vector>

class BListView;

class KVSettingsWindow : public BWindow {
public:
	// port and speed are the current choice; sysfsRoot and devRoot are where the machine's
	// ports are read ("/sys" and "/dev").
	KVSettingsWindow(BMessenger target, const char* port, int32 speed, const char* sysfsRoot,
		const char* devRoot);
	virtual ~KVSettingsWindow();

	virtual void MessageReceived(BMessage* message);

	// The text a port is listed under.
	static BString PortLabel(const serial_port_info& port);
	// The name a port is chosen and stored by.
	static BString PortName(const serial_port_info& port);

private:
	void _Choose();

	BMessenger fTarget;
	BListView* fPortList;
	BListView* fSpeedList;
	// The stored name of each entry of the port list after the first ("" for every port).
	std::vector<BString> fPortNames;
};
