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
	explicit VizFailure(status_t status, FailureLog log = kFailureUnlogged)
		:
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

} // namespace VizEngine

template <typename Call>
auto VizProtocol::_Unlocked(Call call) -> decltype(call())
{
	fLock.Unlock();
	auto result = call();
	fLock.Lock();
	return result;
}

template <typename Take>
bool VizProtocol::_ReadReply(Take take, bigtime_t deadline)
{
	char chunk[kVizChunkSize];
	while (deadline == B_INFINITE_TIMEOUT || system_time() < deadline) {
		const ssize_t got = _Read(chunk, sizeof(chunk));
		if (got <= 0)
			return false;
		if (take(static_cast<const char*>(chunk), static_cast<size_t>(got)))
			return true;
	}
	return false;
}
