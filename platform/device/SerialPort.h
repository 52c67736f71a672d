#pragma once

// BSerialPort: one serial line, opened by name.
//
// The port is a terminal device driven through termios. Open takes a name that CountDevices
// and GetDeviceName list ("ttyUSB0", taken from /dev) or a path ("/dev/pts/3",
// "/dev/serial/by-id/usb-FTDI_..."). It opens the device without becoming its controlling
// terminal and without waiting for a carrier, takes an exclusive lock on it (another program
// holding the port makes Open fail with B_BUSY) and sets the terminal's exclusive mode, so that
// no other program's plain open(2) gets the device while it is ours. Where the driver supports
// it (USB serial adapters, most UARTs; not pseudo-terminals) it turns the line's low-latency mode
// on. It saves the line settings it finds, flushes both directions and puts the line into raw
// mode with the object's settings. Close restores the saved settings and the low-latency mode
// found at Open, and leaves exclusive mode. The settings default to 9600 bps, 8
// data bits, no parity, one stop bit, no flow control, and an infinite read time-out; each
// setter applies at once when the port is open and is remembered for the next Open otherwise.
//
// Read waits at most the time-out for the first byte and returns as soon as at least one byte
// is there; Write waits as long for the line to take more bytes. A port object is used by one
// thread at a time. Read and Write hold no lock and own nothing while they wait, so a thread
// blocked in them can be stopped with kill_thread.
//
// Modem-control lines (DTR, RTS, ...) are not touched; pseudo-terminals have none.
//
// The device list: when the application has named its ports (SetDeviceList), exactly those are
// listed (in that order), each under its full name however long. Otherwise the machine's serial
// devices are listed: every terminal with a driver behind it, without the legacy UART slots that
// have no hardware; USB serial adapters (ttyUSB*) and CDC ACM devices (ttyACM*) first, then the
// built-in ports, each group in natural order. The kit reads no environment variable.

#include <OS.h>
#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

struct termios;

enum data_rate {
	B_0_BPS = 0,
	B_50_BPS,
	B_75_BPS,
	B_110_BPS,
	B_134_BPS,
	B_150_BPS,
	B_200_BPS,
	B_300_BPS,
	B_600_BPS,
	B_1200_BPS,
	B_1800_BPS,
	B_2400_BPS,
	B_4800_BPS,
	B_9600_BPS,
	B_19200_BPS,
	B_38400_BPS,
	B_57600_BPS,
	B_115200_BPS,
	B_230400_BPS,
	B_31250_BPS,
};

enum data_bits {
	B_DATA_BITS_7 = 0,
	B_DATA_BITS_8,
};

enum stop_bits {
	B_STOP_BITS_1 = 0,
	B_STOP_BITS_2,
};

enum parity_mode {
	B_NO_PARITY = 0,
	B_ODD_PARITY,
	B_EVEN_PARITY,
};

// Flow control bits for SetFlowControl.
enum {
	B_NOFLOW_CONTROL = 0,
	B_HARDWARE_CONTROL = 1,
	B_SOFTWARE_CONTROL = 2,
};

class BSerialPort {
public:
	BSerialPort();
	// Closes the port if it is open.
	virtual ~BSerialPort();

	// Opens the device; a port already open on this object is closed first. Returns the
	// descriptor (>= 0) or a negative status, one per cause: B_BAD_VALUE for NULL or "";
	// B_PERMISSION_DENIED when the user may not open the device; B_BUSY when another program
	// holds the port (its lock or its exclusive mode); B_ENTRY_NOT_FOUND when there is no such
	// device (no node, or a node with no device behind it); B_DEV_INVALID_IOCTL when the name is
	// not a serial device (not a terminal); other errors of the host as status codes. On
	// failure the port is closed.
	status_t Open(const char* name);

	// Restores the line settings found at Open and closes the device. Nothing when closed.
	void Close();

	// B_BAD_VALUE for a value outside the enum (the setting is then unchanged); the error of
	// the host when an open line refuses it (the setting is then unchanged too).
	status_t SetDataRate(data_rate rate);
	data_rate DataRate() const;
	status_t SetDataBits(data_bits bits);
	data_bits DataBits() const;
	status_t SetStopBits(stop_bits bits);
	stop_bits StopBits() const;
	status_t SetParityMode(parity_mode mode);
	parity_mode ParityMode() const;
	// B_BAD_VALUE for bits other than B_HARDWARE_CONTROL and B_SOFTWARE_CONTROL.
	status_t SetFlowControl(uint32 method);
	uint32 FlowControl() const;

	// The longest wait of a Read for its first byte (and of a Write for the line to take
	// more): 0 for none, B_INFINITE_TIMEOUT for no limit. B_BAD_VALUE for a negative value.
	status_t SetTimeout(bigtime_t microseconds);
	bigtime_t Timeout() const;

	// How long a span of the line's time lasts on the system clock: the span itself, except
	// under the test seam that scales every port's time-outs (SerialPortTesting.h), which
	// scales it alike. For a bound a caller keeps over several reads (a deadline on
	// system_time()), so that it keeps its proportion to the time-out of each read.
	// B_INFINITE_TIMEOUT stays infinite.
	static bigtime_t SystemDuration(bigtime_t lineTime);

	// Bytes stored into buffer (1 to size) as soon as at least one is there; 0 when none came
	// within the time-out (or size is 0). Negative status: B_NO_INIT when closed, B_BAD_VALUE
	// for a NULL buffer, B_IO_ERROR (or another error of the host) when the line failed or the
	// other side hung up; a hung-up line fails every Read at once, it never looks like silence.
	ssize_t Read(void* buffer, size_t size);

	// Writes all bytes, waiting for the line to take them. Returns size, or the bytes the line
	// took before the time-out ran out or an error struck (possibly 0), or a negative status
	// when it failed before taking any: B_NO_INIT when closed, B_BAD_VALUE for a NULL buffer,
	// B_IO_ERROR or another error of the host.
	ssize_t Write(const void* buffer, size_t size);

	// The number of bytes received and not yet read, looked at once: it never waits, whatever
	// the time-out. Negative status: B_NO_INIT when closed, the error of the host (B_IO_ERROR,
	// B_FILE_ERROR, ...) when the line cannot tell.
	int32 WaitForInput();

	// Discard bytes received and not yet read / written and not yet sent. Nothing when closed.
	void ClearInput();
	void ClearOutput();

	// The number of devices listed now (see above); the list is taken again at each call.
	int32 CountDevices();

	// The ports every BSerialPort of the process lists from now on in place of the machine's
	// devices (empty names are left out; an empty list lists nothing); NULL gives the machine's
	// devices back. The application calls it once at start, before any port lists its devices;
	// it may be called from any thread.
	static void SetDeviceList(const std::vector<std::string>* paths);

	// Copies the name of device index (from the last CountDevices, or a fresh list when there
	// was none) into name, NUL-terminated. B_BAD_VALUE for a NULL name or bufSize 0,
	// B_BAD_INDEX for an index outside the list, B_NAME_TOO_LONG when the name does not fit:
	// the name is never cut, and on every failure name is left empty (when bufSize > 0).
	status_t GetDeviceName(int32 index, char* name, size_t bufSize = B_OS_NAME_LENGTH);

private:
	BSerialPort(const BSerialPort&) = delete;
	BSerialPort& operator=(const BSerialPort&) = delete;

	status_t _ApplySettings(data_rate rate, data_bits dataBits, stop_bits stopBits,
		parity_mode parity, uint32 flow);
	void _ScanDevices();

	int fFd;
	data_rate fDataRate;
	data_bits fDataBits;
	stop_bits fStopBits;
	parity_mode fParityMode;
	uint32 fFlow;
	bigtime_t fTimeout;
	std::unique_ptr<struct termios> fSavedSettings;
	bool fExclusive;	 // TIOCEXCL set by Open, to be cleared by Close
	bool fLowLatencySet; // ASYNC_LOW_LATENCY turned on by Open, to be turned off by Close
	std::vector<std::string> fDevices;
	bool fScanned;
};
