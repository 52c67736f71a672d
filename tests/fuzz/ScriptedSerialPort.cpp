// BSerialPort over the scripted line (see ScriptedLine.h). Opening any name succeeds; the
// settings are kept and checked like the real port's, but apply to nothing.

#include "ScriptedLine.h"

#include <SerialPort.h>

#include <termios.h>

#include <cstring>
#include <deque>
#include <mutex>

namespace {

struct ScriptedRead {
	bool silent = false;
	bool hangUp = false;
	bool begun = false; // a Read took part of it: the rest has arrived too
	std::string bytes;
};

std::mutex sLock;
std::deque<ScriptedRead> sReads; // guarded by sLock
std::string sWritten;			 // guarded by sLock
std::string sDeviceBytes;		 // guarded by sLock
size_t sReadCalls = 0;			 // guarded by sLock
bool sHungUp = false;			 // guarded by sLock

constexpr int kScriptedDescriptor = 1000;

} // namespace

namespace ScriptedLine {

void
Load(const std::string& prologue, const uint8_t* input, size_t size)
{
	std::lock_guard<std::mutex> hold(sLock);
	sReads.clear();
	sWritten.clear();
	sDeviceBytes = prologue;
	sReadCalls = 0;
	sHungUp = false;
	if (!prologue.empty()) {
		ScriptedRead first;
		first.bytes = prologue;
		sReads.push_back(std::move(first));
	}
	size_t offset = 0;
	while (offset < size) {
		const uint8_t length = input[offset++];
		ScriptedRead read;
		if (length == kSilence) {
			read.silent = true;
		} else if (length == kHangUp) {
			read.hangUp = true;
		} else {
			const size_t count = length < size - offset ? length : size - offset;
			if (count == 0)
				break;
			read.bytes.assign(reinterpret_cast<const char*>(input + offset), count);
			sDeviceBytes += read.bytes;
			offset += count;
		}
		sReads.push_back(std::move(read));
	}
}

std::string
Written()
{
	std::lock_guard<std::mutex> hold(sLock);
	return sWritten;
}

std::string
DeviceBytes()
{
	std::lock_guard<std::mutex> hold(sLock);
	return sDeviceBytes;
}

bool
HungUp()
{
	std::lock_guard<std::mutex> hold(sLock);
	return sHungUp;
}

size_t
Reads()
{
	std::lock_guard<std::mutex> hold(sLock);
	return sReadCalls;
}

} // namespace ScriptedLine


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

status_t
BSerialPort::Open(const char* name)
{
	Close();
	if (name == NULL || name[0] == '\0')
		return B_BAD_VALUE;
	fFd = kScriptedDescriptor;
	return fFd;
}

void
BSerialPort::Close()
{
	// The scripted line has no exclusive or low-latency mode to give back.
	fFd = -1;
	fExclusive = false;
	fLowLatencySet = false;
}

status_t
BSerialPort::_ApplySettings(data_rate rate, data_bits dataBits, stop_bits stopBits,
	parity_mode parity, uint32 flow)
{
	if (rate < B_0_BPS || rate > B_31250_BPS)
		return B_BAD_VALUE;
	if (rate == B_31250_BPS)
		return B_UNSUPPORTED;
	if (dataBits != B_DATA_BITS_7 && dataBits != B_DATA_BITS_8)
		return B_BAD_VALUE;
	if (stopBits != B_STOP_BITS_1 && stopBits != B_STOP_BITS_2)
		return B_BAD_VALUE;
	if (parity != B_NO_PARITY && parity != B_ODD_PARITY && parity != B_EVEN_PARITY)
		return B_BAD_VALUE;
	if ((flow & ~uint32(B_HARDWARE_CONTROL | B_SOFTWARE_CONTROL)) != 0)
		return B_BAD_VALUE;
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
BSerialPort::Timeout() const
{
	return fTimeout;
}

// The scripted line has no time of its own: a span of the line's time is the same span here.
bigtime_t
BSerialPort::SystemDuration(bigtime_t lineTime)
{
	return lineTime;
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
	std::lock_guard<std::mutex> hold(sLock);
	sReadCalls++;
	if (sHungUp)
		return B_IO_ERROR;
	if (sReads.empty())
		return 0;
	ScriptedRead& next = sReads.front();
	if (next.silent) {
		sReads.pop_front();
		return 0;
	}
	if (next.hangUp) {
		sReads.pop_front();
		sHungUp = true;
		return B_IO_ERROR;
	}
	const size_t count = next.bytes.size() < size ? next.bytes.size() : size;
	memcpy(buffer, next.bytes.data(), count);
	next.bytes.erase(0, count);
	next.begun = true;
	if (next.bytes.empty())
		sReads.pop_front();
	return static_cast<ssize_t>(count);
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
	std::lock_guard<std::mutex> hold(sLock);
	if (sHungUp)
		return B_IO_ERROR;
	sWritten.append(static_cast<const char*>(buffer), size);
	return static_cast<ssize_t>(size);
}

int32
BSerialPort::WaitForInput()
{
	if (fFd < 0)
		return B_NO_INIT;
	// What has arrived: the rest of a read that a Read took only part of. A read not yet begun
	// is what the device sends next, in answer to what is written next; it has not come yet.
	// Nothing is taken.
	std::lock_guard<std::mutex> hold(sLock);
	if (sHungUp || sReads.empty() || !sReads.front().begun)
		return 0;
	return static_cast<int32>(sReads.front().bytes.size());
}

void
BSerialPort::ClearInput()
{
}

void
BSerialPort::ClearOutput()
{
}

void
BSerialPort::_ScanDevices()
{
	fDevices.assign(1, "scripted");
	fScanned = true;
}

int32
BSerialPort::CountDevices()
{
	_ScanDevices();
	return static_cast<int32>(fDevices.size());
}

status_t
BSerialPort::GetDeviceName(int32 index, char* name, size_t bufSize)
{
	if (name == NULL || bufSize == 0)
		return B_BAD_VALUE;
	name[0] = '\0';
	if (!fScanned)
		_ScanDevices();
	if (index < 0 || static_cast<size_t>(index) >= fDevices.size())
		return B_BAD_INDEX;
	const std::string& device = fDevices[index];
	if (device.size() >= bufSize)
		return B_NAME_TOO_LONG;
	memcpy(name, device.c_str(), device.size() + 1);
	return B_OK;
}
