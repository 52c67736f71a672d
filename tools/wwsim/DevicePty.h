#pragma once

// The device's end of the line: a pseudo-terminal whose master side the simulator reads and writes
// and whose slave side (the path printed on standard output) the client opens as a serial port.
//
// The simulator keeps a descriptor of the slave side open itself. Without it the master would see
// a hang-up (reads fail with EIO) each time a client closes the port, and stay that way until the
// next client opened it; with it, clients may open and close the port as often as they like. The
// slave is put into raw mode (no echo, no line editing, no output processing), so that every byte
// crosses unchanged; the client sets its own mode on top.

#include <string>

namespace wwsim {

class DevicePty {
public:
	DevicePty() = default;
	~DevicePty();
	DevicePty(const DevicePty&) = delete;
	DevicePty& operator=(const DevicePty&) = delete;

	// Creates the pseudo-terminal. On failure returns false and sets *error.
	bool Open(std::string* error);

	// Closes both sides: the client sees a hang-up. Safe to call more than once.
	void Close();

	// Bytes written to the master that the client has not read yet.
	size_t Unread() const;

	bool IsOpen() const { return fMaster >= 0; }
	int MasterFd() const { return fMaster; }
	const std::string& SlavePath() const { return fSlavePath; }

private:
	int fMaster = -1;
	int fSlave = -1;
	std::string fSlavePath;
};

} // namespace wwsim
