#pragma once

// What the engine's source files share and nobody else sees: the failure raised inside a command
// handler, and the two templates through which every serial call and every console reply go.

#include "VizProtocol.h"
#include "VizProtocolDefs.h"

namespace VizEngine {

// Request field, int32: the engine's count of cancels when a get or put was queued.
inline constexpr char kVizFieldCancels[] = "cancels";

// Whether a failure has already logged the word that ends the marks of its transfer.
enum FailureLog { kFailureUnlogged, kFailureLogged };

// An internal failure: raised in a command handler or in one of its phases and caught at the end
// of the handler, where it becomes the handler's result. Never leaves the handler.
class VizFailure {
public:
	explicit VizFailure(status_t status, FailureLog log = kFailureUnlogged) :
		fStatus(status),
		fLog(log)
	{
	}
	status_t Status() const { return fStatus; }
	bool Logged() const { return fLog == kFailureLogged; }

private:
	status_t fStatus;
	FailureLog fLog;
};

// The failure of a serial write that did not take everything: the line lost when the port
// failed, B_BUSY when it took fewer bytes than written.
inline status_t
WriteFailure(ssize_t written)
{
	return written < 0 ? kVizLineLost : B_BUSY;
}

// The failure of a serial read that brought nothing: the line lost when the port failed,
// silence otherwise.
inline status_t
ReadFailure(ssize_t got, status_t silence)
{
	return got < 0 ? kVizLineLost : silence;
}

} // namespace VizEngine

template <typename Call>
auto
VizProtocol::_Unlocked(Call call) -> decltype(call())
{
	fLock.Unlock();
	auto result = call();
	fLock.Lock();
	return result;
}

// The system time by which a wait that begins now must end, for a bound in the line's time.
inline bigtime_t
LineDeadline(bigtime_t limit)
{
	return system_time() + BSerialPort::SystemDuration(limit);
}

template <typename Take>
VizProtocol::ReplyEnd
VizProtocol::_ReadReply(Take take, bigtime_t deadline)
{
	const bool bounded = deadline != B_INFINITE_TIMEOUT;
	const bigtime_t timeout = fPort.Timeout();
	const bigtime_t timeoutSpan = BSerialPort::SystemDuration(timeout);
	char chunk[kVizChunkSize];
	ReplyEnd end = kReplyQuiet;
	for (;;) {
		if (bounded) {
			const bigtime_t left = deadline - system_time();
			if (left <= 0) {
				end = kReplyTimeUp;
				break;
			}
			// The read that would pass the bound waits only for what is left of it.
			if (timeout != B_INFINITE_TIMEOUT && left < timeoutSpan && timeoutSpan > 0)
				fPort.SetTimeout(timeout * left / timeoutSpan + 1);
		}
		const ssize_t got = _Read(chunk, sizeof(chunk));
		if (got < 0) {
			end = kReplyLost;
			break;
		}
		if (got == 0) {
			end = bounded && system_time() >= deadline ? kReplyTimeUp : kReplyQuiet;
			break;
		}
		if (take(static_cast<const char*>(chunk), static_cast<size_t>(got))) {
			end = kReplyComplete;
			break;
		}
	}
	if (bounded)
		fPort.SetTimeout(timeout);
	return end;
}
