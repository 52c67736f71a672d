#include <EventLoop.h>

#include <Looper.h>

#include "ApplicationPrivate.h"

#include <algorithm>
#include <condition_variable>
#include <new>

namespace BPrivate {

EventLoop::~EventLoop()
{
}

AppState&
app_state()
{
	// Never destroyed: loopers may post or die during static destruction.
	static AppState* sState = new AppState;
	return *sState;
}

void
SetEventLoopFactory(EventLoop* (*factory)())
{
	AppState& state = app_state();
	std::lock_guard<std::mutex> guard(state.mutex);
	state.factory = factory;
}

void
LooperAccess::MakeReady(BLooper* looper)
{
	AppState& state = app_state();
	std::lock_guard<std::mutex> guard(state.mutex);
	if (!looper->fInReadyList) {
		looper->fInReadyList = true;
		state.ready.push_back(looper);
	}
	if (state.loop != nullptr)
		state.loop->Wake();
}

void
LooperAccess::Forget(BLooper* looper)
{
	AppState& state = app_state();
	std::lock_guard<std::mutex> guard(state.mutex);
	if (looper->fInReadyList) {
		state.ready.erase(std::remove(state.ready.begin(), state.ready.end(), looper),
			state.ready.end());
		looper->fInReadyList = false;
	}
}

BLooper*
LooperAccess::TakeReady()
{
	AppState& state = app_state();
	std::lock_guard<std::mutex> guard(state.mutex);
	if (state.ready.empty())
		return nullptr;
	BLooper* looper = state.ready.front();
	state.ready.pop_front();
	looper->fInReadyList = false;
	return looper;
}

void
LooperAccess::Drain(BLooper* looper)
{
	looper->_DrainBatch();
}

void
DispatchApplicationLoopers()
{
	AppState& state = app_state();
	// Only the loopers that are ready now: one that gets new messages meanwhile is back on the
	// list with a new wake, and the loop sees its own events in between.
	size_t budget;
	{
		std::lock_guard<std::mutex> guard(state.mutex);
		budget = state.ready.size();
	}
	while (budget-- > 0) {
		BLooper* looper = LooperAccess::TakeReady();
		if (looper == nullptr)
			return;
		// Loopers are deleted on this thread only, and a deleted one leaves the list first, so
		// the looper taken here is alive.
		LooperAccess::Drain(looper);
	}
}

namespace {

// The loop without a toolkit: sleeps on a condition variable between wakes.
class PlainEventLoop : public EventLoop {
public:
	void Wake() override
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fWoken = true;
		fCondition.notify_one();
	}

	void Run() override
	{
		for (;;) {
			{
				std::lock_guard<std::mutex> guard(fMutex);
				fWoken = false;
			}
			DispatchApplicationLoopers();
			std::unique_lock<std::mutex> guard(fMutex);
			fCondition.wait(guard, [this] { return fWoken || fQuit; });
			if (fQuit)
				return;
		}
	}

	void Quit() override
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fQuit = true;
		fCondition.notify_one();
	}

private:
	std::mutex fMutex;
	std::condition_variable fCondition;
	bool fWoken = false;
	// Stays set: a quit asked for before Run() ends the Run() that follows.
	bool fQuit = false;
};

} // namespace

EventLoop*
make_plain_event_loop()
{
	return new (std::nothrow) PlainEventLoop;
}

} // namespace BPrivate
