#include "Link.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "DevicePty.h"
#include "Transcript.h"

namespace wwsim {

namespace {

constexpr int64_t kForever = INT64_MAX;
constexpr int64_t kMillisecond = 1000000;

} // namespace


int64_t
MonotonicNow()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}


Link::Link(DevicePty& pty, const Config& config) :
	fPty(pty),
	fConfig(config),
	fPacer(config.bytesPerSecond),
	fInputPacer(config.bytesPerSecond)
{
	fLastActivity = MonotonicNow();
}


void
Link::Send(const void* data, size_t size)
{
	if (IsClosed() || size == 0)
		return;
	if (Pending() == 0) {
		fOutput.clear();
		fOutputPosition = 0;
		// A new answer: it starts after the turnaround, and the line's clock with it. On a
		// paced line the answer is timed from the moment its cause was complete, the last input
		// byte received or the last output byte sent, not from the moment this process got
		// round to it: the simulator's own lateness, up to one byte time of it, is not part of
		// the line. So no byte ever leaves sooner than the line allows after its cause.
		const int64_t now = MonotonicNow();
		int64_t start = now;
		if (fPacer.IsPaced()) {
			const int64_t cause = std::max(fLastInputDue, fPacer.LastDue());
			start = std::clamp(cause, now - fPacer.ByteTime(), now);
		}
		start += fConfig.turnaroundMs * kMillisecond;
		fPacer.Restart(start);
		fAnswerResume = start;
	}
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	fOutput.insert(fOutput.end(), bytes, bytes + size);
}


LinkStatus
Link::Read(uint8_t* buffer, size_t max, size_t* count, int timeoutMs)
{
	*count = 0;
	int64_t deadline = timeoutMs < 0 ? kForever : MonotonicNow() + timeoutMs * kMillisecond;
	LinkStatus status = Pump(Until::kInput, deadline);
	if (status != LinkStatus::kOk)
		return status;
	size_t n = std::min(max, Available());
	std::copy_n(fInput.begin() + fInputPosition, n, buffer);
	fInputPosition += n;
	if (fInputPosition == fInput.size()) {
		fInput.clear();
		fInputPosition = 0;
		fInputReleased = 0;
	}
	*count = n;
	return LinkStatus::kOk;
}


LinkStatus
Link::ReadByte(uint8_t* byte, int timeoutMs)
{
	size_t count;
	return Read(byte, 1, &count, timeoutMs);
}


void
Link::Unread(uint8_t byte)
{
	if (fInputPosition > 0) {
		fInput[--fInputPosition] = byte;
	} else {
		fInput.insert(fInput.begin(), byte);
		fInputReleased++;
	}
}


LinkStatus
Link::Flush()
{
	return Pump(Until::kFlushed, kForever);
}


LinkStatus
Link::Pause(int ms)
{
	LinkStatus status = Pump(Until::kDeadline, MonotonicNow() + ms * kMillisecond);
	return status == LinkStatus::kTimedOut ? LinkStatus::kOk : status;
}


void
Link::DiscardInput()
{
	fInput.erase(fInput.begin(), fInput.begin() + fInputReleased);
	fInputPosition = 0;
	fInputReleased = 0;
}


void
Link::HangUp()
{
	Flush();
	// Bytes written to the master reach the slave's queue a little later; give them a moment,
	// then wait for the client to take them.
	Pause(5);
	int64_t deadline = MonotonicNow() + 1000 * kMillisecond;
	while (!IsClosed() && fPty.Unread() > 0 && MonotonicNow() < deadline)
		Pause(1);
	if (fConfig.transcript != nullptr)
		fConfig.transcript->Note("hang-up");
	Close(CloseReason::kHangUp);
}


void
Link::Close(CloseReason reason)
{
	if (fReason == CloseReason::kNone)
		fReason = reason;
	fPty.Close();
	fOutput.clear();
	fOutputPosition = 0;
}


bool
Link::WriteSome(int64_t now)
{
	size_t count = std::min(Pending(), fPacer.Budget(now));
	if (fConfig.chunkSize > 0)
		count = std::min(count, fConfig.chunkSize - fChunkUsed);
	if (count == 0)
		return false;
	ssize_t written = write(fPty.MasterFd(), fOutput.data() + fOutputPosition, count);
	if (written < 0) {
		if (errno != EAGAIN && errno != EINTR)
			Close(CloseReason::kError);
		return false;
	}
	if (fConfig.transcript != nullptr)
		fConfig.transcript->RecordOutput(fOutput.data() + fOutputPosition, written);
	fOutputPosition += written;
	fPacer.Consume(written);
	fLastActivity = now;
	if (fConfig.chunkSize > 0) {
		fChunkUsed += written;
		if (fChunkUsed == fConfig.chunkSize) {
			fChunkUsed = 0;
			fChunkResume = now + fConfig.chunkGapMs * kMillisecond;
		}
	}
	if (Pending() == 0) {
		fOutput.clear();
		fOutputPosition = 0;
	}
	return written > 0;
}


void
Link::ReadMaster()
{
	uint8_t buffer[65536];
	ssize_t count = read(fPty.MasterFd(), buffer, sizeof(buffer));
	if (count < 0) {
		if (errno != EAGAIN && errno != EINTR)
			Close(CloseReason::kError);
		return;
	}
	if (count == 0)
		return;
	if (fConfig.transcript != nullptr)
		fConfig.transcript->RecordInput(buffer, count);
	if (fInputPosition > 0 && fInputPosition == fInput.size()) {
		fInput.clear();
		fInputPosition = 0;
		fInputReleased = 0;
	}
	const int64_t now = MonotonicNow();
	// Bytes that find the line idle start its clock again.
	if (fInputReleased == fInput.size())
		fInputPacer.Restart(now);
	fInput.insert(fInput.end(), buffer, buffer + count);
	fLastActivity = now;
	ReleaseInput(now);
}


void
Link::ReleaseInput(int64_t now)
{
	const size_t inFlight = fInput.size() - fInputReleased;
	if (inFlight == 0)
		return;
	// Budget(t) counts the bytes whose time has come; a byte has crossed once its last bit
	// has, so the clock's first slot is the first byte's end.
	const size_t arrived = std::min(inFlight, fInputPacer.Budget(now));
	fInputReleased += arrived;
	fInputPacer.Consume(arrived);
	if (arrived > 0 && fInputPacer.IsPaced()) {
		fLastInputDue = fInputPacer.LastDue();
		// Bytes still crossing the line keep it busy for the idle time-out.
		fLastActivity = now;
	}
}


LinkStatus
Link::Pump(Until until, int64_t deadline)
{
	for (;;) {
		if (IsClosed())
			return LinkStatus::kClosed;
		int64_t now = MonotonicNow();
		ReleaseInput(now);
		if (until == Until::kInput && Available() > 0)
			return LinkStatus::kOk;
		if (until == Until::kFlushed && Pending() == 0)
			return LinkStatus::kOk;

		int64_t wake = deadline;
		if (fInputReleased < fInput.size())
			wake = std::min(wake, fInputPacer.NextTime(now));
		bool pollOut = false;
		if (Pending() > 0) {
			int64_t ready = std::max({fPacer.NextTime(now), fChunkResume, fAnswerResume});
			if (ready <= now) {
				if (WriteSome(now))
					continue;
				if (IsClosed())
					continue;
				pollOut = true;
			} else
				wake = std::min(wake, ready);
		}
		if (fConfig.idleTimeoutMs > 0) {
			int64_t expiry = fLastActivity + fConfig.idleTimeoutMs * kMillisecond;
			if (now >= expiry) {
				if (fConfig.transcript != nullptr)
					fConfig.transcript->Note("idle time-out");
				Close(CloseReason::kIdle);
				continue;
			}
			wake = std::min(wake, expiry);
		}
		if (now >= deadline)
			return LinkStatus::kTimedOut;

		pollfd fds[3];
		nfds_t count = 0;
		fds[count++] = {fPty.MasterFd(), static_cast<short>(POLLIN | (pollOut ? POLLOUT : 0)), 0};
		int stdinIndex = -1;
		int signalIndex = -1;
		if (fConfig.stdinFd >= 0) {
			stdinIndex = count;
			fds[count++] = {fConfig.stdinFd, POLLIN, 0};
		}
		if (fConfig.signalFd >= 0) {
			signalIndex = count;
			fds[count++] = {fConfig.signalFd, POLLIN, 0};
		}
		timespec timeout;
		timespec* timeoutPointer = nullptr;
		if (wake != kForever) {
			int64_t delta = std::max<int64_t>(wake - now, 0);
			timeout.tv_sec = delta / 1000000000;
			timeout.tv_nsec = delta % 1000000000;
			timeoutPointer = &timeout;
		}
		int ready = ppoll(fds, count, timeoutPointer, nullptr);
		if (ready < 0) {
			if (errno != EINTR)
				Close(CloseReason::kError);
			continue;
		}
		if (signalIndex >= 0 && fds[signalIndex].revents != 0) {
			signalfd_siginfo info;
			if (read(fConfig.signalFd, &info, sizeof(info)) > 0 && fConfig.transcript != nullptr)
				fConfig.transcript->Note("signal " + std::to_string(info.ssi_signo));
			Close(CloseReason::kSignal);
			continue;
		}
		if (stdinIndex >= 0 && fds[stdinIndex].revents != 0) {
			char scratch[256];
			ssize_t got = read(fConfig.stdinFd, scratch, sizeof(scratch));
			if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
				Close(CloseReason::kInputClosed);
				continue;
			}
		}
		if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
			ReadMaster();
		if (!IsClosed() && (fds[0].revents & POLLOUT) != 0)
			WriteSome(MonotonicNow());
	}
}

} // namespace wwsim
