// BSerialPort over termios: opening and closing the line, its settings, Read and Write. The
// device list is in SerialPortDevicesPosix.cpp, the test seams in SerialPortTestingPosix.cpp.
//
// The descriptor stays non-blocking for its whole life: every wait is a poll() bounded by the
// port's time-out, so a read or write never blocks beyond it and a hung-up line is seen as an
// event rather than as an endless stream of empty reads.
//
// While the port is open it is ours alone: an exclusive flock keeps out programs that lock the
// way we do, and the terminal's exclusive mode (TIOCEXCL) makes every further open(2) of the
// device fail with EBUSY, whoever tries (except a privileged process, which the kernel lets
// through). Where the driver offers it, the line is also put into low-latency mode, so that a
// USB adapter hands each received byte on at once instead of holding it for its latency timer.
// Close undoes all of it, in reverse order, before it closes the descriptor.

#include "SerialPortPrivate.h"

#include <SerialPort.h>
#include <SerialPortTesting.h>

#include <linux/serial.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Keeps a thread from being cancelled while it changes the port's state, so that the
// descriptor and the saved settings never get out of step.
class CancelGuard {
public:
	CancelGuard() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &fOldState); }
	~CancelGuard() { pthread_setcancelstate(fOldState, NULL); }

private:
	int fOldState;
};


// A deadline on the monotonic clock; "none" waits for ever.
class Deadline {
public:
	explicit Deadline(bigtime_t timeout) : fInfinite(timeout == B_INFINITE_TIMEOUT)
	{
		if (fInfinite)
			return;
		double scaled = double(timeout) * BPrivate::SerialTimeScale();
		fEnd = Now() + (scaled > 1e15 ? bigtime_t(1e15) : bigtime_t(std::ceil(scaled)));
	}

	// Milliseconds for poll(): -1 for ever, 0 when the deadline has passed. Rounded up, so a
	// wait never ends before the deadline.
	int PollTimeout() const
	{
		if (fInfinite)
			return -1;
		bigtime_t left = fEnd - Now();
		if (left <= 0)
			return 0;
		bigtime_t ms = (left + 999) / 1000;
		return ms > 1000000 ? 1000000 : int(ms);
	}

	bool Passed() const { return !fInfinite && Now() >= fEnd; }

private:
	static bigtime_t Now()
	{
		struct timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
	}

	bool fInfinite;
	bigtime_t fEnd = 0;
};


bool
SpeedFor(data_rate rate, speed_t* speed)
{
	static const speed_t kSpeeds[] = {
		B0,
		B50,
		B75,
		B110,
		B134,
		B150,
		B200,
		B300,
		B600,
		B1200,
		B1800,
		B2400,
		B4800,
		B9600,
		B19200,
		B38400,
		B57600,
		B115200,
		B230400,
	};
	if (rate < 0 || size_t(rate) >= sizeof(kSpeeds) / sizeof(kSpeeds[0]))
		return false;
	*speed = kSpeeds[rate];
	return true;
}


} // namespace


BSerialPort::BSerialPort() :
	fFd(-1),
	fDataRate(B_9600_BPS),
	fDataBits(B_DATA_BITS_8),
	fStopBits(B_STOP_BITS_1),
	fParityMode(B_NO_PARITY),
	fFlow(B_NOFLOW_CONTROL),
	fTimeout(B_INFINITE_TIMEOUT),
	fExclusive(false),
	fLowLatencySet(false),
	fScanned(false)
{
}


BSerialPort::~BSerialPort()
{
	Close();
}


// The status of a failed open(2) of a device, one per cause the user can act on.
static status_t
OpenStatus(int error)
{
	switch (error) {
		case EACCES:
		case EPERM:
			return B_PERMISSION_DENIED;
		case EBUSY:
			return B_BUSY;
		case ENOENT:
		case ENOTDIR:
		case ENXIO:
		case ENODEV:
			// No node, or a node with no device behind it (an adapter that has gone).
			return B_ENTRY_NOT_FOUND;
		case EISDIR:
		case ENOTTY:
			return B_DEV_INVALID_IOCTL;
		default:
			return status_from_errno(error);
	}
}


status_t
BSerialPort::Open(const char* name)
{
	Close();
	if (name == NULL || name[0] == '\0')
		return B_BAD_VALUE;

	CancelGuard guard;
	std::string path = strchr(name, '/') != NULL
		? std::string(name)
		: BPrivate::SerialDeviceNodeDirectory() + "/" + name;

	int fd;
	do {
		fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	} while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return OpenStatus(errno);

	status_t status = B_OK;
	auto saved = std::make_unique<struct termios>();
	if (!isatty(fd))
		status = B_DEV_INVALID_IOCTL;
	else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
		status = errno == EWOULDBLOCK ? B_BUSY : status_from_errno(errno);
	else if (tcgetattr(fd, saved.get()) != 0)
		status = errno == ENOTTY ? B_DEV_INVALID_IOCTL : status_from_errno(errno);
	if (status != B_OK) {
		close(fd);
		return status;
	}

	fFd = fd;
	fSavedSettings = std::move(saved);
	// Both are best effort: a terminal that refuses them is still a usable line.
	fExclusive = ioctl(fd, TIOCEXCL) == 0;
	fLowLatencySet = false;
	struct serial_struct serial;
	if (ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) == 0) {
		serial.flags |= ASYNC_LOW_LATENCY;
		fLowLatencySet = ioctl(fd, TIOCSSERIAL, &serial) == 0;
	}

	status = _ApplySettings(fDataRate, fDataBits, fStopBits, fParityMode, fFlow);
	if (status != B_OK) {
		Close();
		return status;
	}
	// Whatever arrived or waited to be sent before the line was ours is not part of our
	// conversation.
	tcflush(fd, TCIOFLUSH);
	return fd;
}


void
BSerialPort::Close()
{
	if (fFd < 0)
		return;
	CancelGuard guard;
	if (fSavedSettings)
		tcsetattr(fFd, TCSANOW, fSavedSettings.get());
	if (fLowLatencySet) {
		struct serial_struct serial;
		if (ioctl(fFd, TIOCGSERIAL, &serial) == 0) {
			serial.flags &= ~ASYNC_LOW_LATENCY;
			ioctl(fFd, TIOCSSERIAL, &serial);
		}
	}
	if (fExclusive)
		ioctl(fFd, TIOCNXCL);
	close(fFd);
	fFd = -1;
	fSavedSettings.reset();
	fExclusive = false;
	fLowLatencySet = false;
}


status_t
BSerialPort::_ApplySettings(data_rate rate, data_bits dataBits, stop_bits stopBits,
	parity_mode parity, uint32 flow)
{
	speed_t speed;
	if (!SpeedFor(rate, &speed))
		return rate == B_31250_BPS ? B_UNSUPPORTED : B_BAD_VALUE;
	if (dataBits != B_DATA_BITS_7 && dataBits != B_DATA_BITS_8)
		return B_BAD_VALUE;
	if (stopBits != B_STOP_BITS_1 && stopBits != B_STOP_BITS_2)
		return B_BAD_VALUE;
	if (parity != B_NO_PARITY && parity != B_ODD_PARITY && parity != B_EVEN_PARITY)
		return B_BAD_VALUE;
	if ((flow & ~uint32(B_HARDWARE_CONTROL | B_SOFTWARE_CONTROL)) != 0)
		return B_BAD_VALUE;
	if (fFd < 0)
		return B_OK;

	struct termios settings;
	if (tcgetattr(fFd, &settings) != 0)
		return status_from_errno(errno);
	cfmakeraw(&settings);
	settings.c_cflag |= CLOCAL | CREAD;
	settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
	settings.c_cflag |= dataBits == B_DATA_BITS_7 ? CS7 : CS8;
	if (parity != B_NO_PARITY)
		settings.c_cflag |= PARENB | (parity == B_ODD_PARITY ? PARODD : 0);
	if (stopBits == B_STOP_BITS_2)
		settings.c_cflag |= CSTOPB;
	if ((flow & B_HARDWARE_CONTROL) != 0)
		settings.c_cflag |= CRTSCTS;
	settings.c_iflag &= ~(IXON | IXOFF | IXANY);
	if ((flow & B_SOFTWARE_CONTROL) != 0)
		settings.c_iflag |= IXON | IXOFF;
	settings.c_cc[VMIN] = 1;
	settings.c_cc[VTIME] = 0;
	if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
		return B_BAD_VALUE;

	if (tcsetattr(fFd, TCSANOW, &settings) != 0)
		return status_from_errno(errno);
	// tcsetattr succeeds when any part of the change was made; the rate is what matters.
	struct termios check;
	if (tcgetattr(fFd, &check) != 0)
		return status_from_errno(errno);
	if (cfgetospeed(&check) != speed)
		return B_UNSUPPORTED;
	return B_OK;
}


status_t
BSerialPort::SetDataRate(data_rate rate)
{
	status_t status = _ApplySettings(rate, fDataBits, fStopBits, fParityMode, fFlow);
	if (status == B_OK)
		fDataRate = rate;
	return status;
}


data_rate
BSerialPort::DataRate() const
{
	return fDataRate;
}


status_t
BSerialPort::SetDataBits(data_bits bits)
{
	status_t status = _ApplySettings(fDataRate, bits, fStopBits, fParityMode, fFlow);
	if (status == B_OK)
		fDataBits = bits;
	return status;
}


data_bits
BSerialPort::DataBits() const
{
	return fDataBits;
}


status_t
BSerialPort::SetStopBits(stop_bits bits)
{
	status_t status = _ApplySettings(fDataRate, fDataBits, bits, fParityMode, fFlow);
	if (status == B_OK)
		fStopBits = bits;
	return status;
}


stop_bits
BSerialPort::StopBits() const
{
	return fStopBits;
}


status_t
BSerialPort::SetParityMode(parity_mode mode)
{
	status_t status = _ApplySettings(fDataRate, fDataBits, fStopBits, mode, fFlow);
	if (status == B_OK)
		fParityMode = mode;
	return status;
}


parity_mode
BSerialPort::ParityMode() const
{
	return fParityMode;
}


status_t
BSerialPort::SetFlowControl(uint32 method)
{
	status_t status = _ApplySettings(fDataRate, fDataBits, fStopBits, fParityMode, method);
	if (status == B_OK)
		fFlow = method;
	return status;
}


uint32
BSerialPort::FlowControl() const
{
	return fFlow;
}


status_t
BSerialPort::SetTimeout(bigtime_t microseconds)
{
	if (microseconds < 0)
		return B_BAD_VALUE;
	fTimeout = microseconds;
	return B_OK;
}


bigtime_t
BSerialPort::SystemDuration(bigtime_t lineTime)
{
	if (lineTime == B_INFINITE_TIMEOUT)
		return B_INFINITE_TIMEOUT;
	const double scaled = double(lineTime) * BPrivate::SerialTimeScale();
	return scaled > 1e15 ? bigtime_t(1e15) : bigtime_t(std::ceil(scaled));
}


bigtime_t
BSerialPort::Timeout() const
{
	return fTimeout;
}


ssize_t
BSerialPort::Read(void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == NULL && size > 0)
		return B_BAD_VALUE;
	if (size == 0)
		return 0;

	Deadline deadline(fTimeout);
	bool hungUp = false;
	for (;;) {
		ssize_t result = read(fFd, buffer, size);
		if (result > 0)
			return result;
		// A terminal in raw mode with VMIN 1 never reads 0 bytes while its line is up.
		if (result == 0)
			return B_IO_ERROR;
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			return status_from_errno(errno);
		if (hungUp)
			return B_IO_ERROR;

		struct pollfd pfd = {fFd, POLLIN, 0};
		int ready = poll(&pfd, 1, deadline.PollTimeout());
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			return status_from_errno(errno);
		}
		if (ready == 0) {
			if (deadline.Passed())
				return 0;
			continue;
		}
		if ((pfd.revents & POLLNVAL) != 0)
			return B_FILE_ERROR;
		// Bytes still buffered are read first; the read after that reports the error.
		if ((pfd.revents & (POLLHUP | POLLERR)) != 0)
			hungUp = true;
	}
}


ssize_t
BSerialPort::Write(const void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == NULL && size > 0)
		return B_BAD_VALUE;
	if (size == 0)
		return 0;

	size_t wanted = BPrivate::SerialWriteAllowance(size);
	const char* bytes = static_cast<const char*>(buffer);
	Deadline deadline(fTimeout);
	size_t written = 0;
	status_t error = B_OK;
	while (written < wanted) {
		ssize_t result = write(fFd, bytes + written, wanted - written);
		if (result > 0) {
			written += result;
			continue;
		}
		if (result < 0 && errno == EINTR)
			continue;
		if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
			error = status_from_errno(errno);
			break;
		}

		struct pollfd pfd = {fFd, POLLOUT, 0};
		int ready = poll(&pfd, 1, deadline.PollTimeout());
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			error = status_from_errno(errno);
			break;
		}
		if (ready == 0) {
			if (deadline.Passed())
				break;
			continue;
		}
		if ((pfd.revents & POLLOUT) == 0) {
			error = (pfd.revents & POLLNVAL) != 0 ? B_FILE_ERROR : B_IO_ERROR;
			break;
		}
	}
	if (written == 0 && error != B_OK)
		return error;
	return written;
}


int32
BSerialPort::WaitForInput()
{
	if (fFd < 0)
		return B_NO_INIT;
	int count = 0;
	if (ioctl(fFd, FIONREAD, &count) != 0)
		return status_from_errno(errno);
	return count < 0 ? 0 : int32(count);
}


void
BSerialPort::ClearInput()
{
	if (fFd >= 0)
		tcflush(fFd, TCIFLUSH);
}


void
BSerialPort::ClearOutput()
{
	if (fFd >= 0)
		tcflush(fFd, TCOFLUSH);
}
