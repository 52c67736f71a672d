#pragma once

// Waiting helpers for the Application Kit tests: every wait has a hard limit, so a lost message
// or a deadlock fails (or ends) the test instead of hanging it.

#include <Looper.h>
#include <Message.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr std::chrono::seconds kWaitLimit(20);

// Counts events; WaitFor(n) is true once n have happened, false after the limit.
class EventCounter {
public:
	void Add()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fCount++;
		fCondition.notify_all();
	}
	bool WaitFor(int count)
	{
		std::unique_lock<std::mutex> guard(fMutex);
		return fCondition.wait_for(guard, kWaitLimit, [&] { return fCount >= count; });
	}
	int Count()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fCount;
	}

private:
	std::mutex fMutex;
	std::condition_variable fCondition;
	int fCount = 0;
};

// Ends the process when a step that cannot be given a time-out itself (BApplication::Run,
// BLooper::Quit from another thread) takes far too long.
class Watchdog {
public:
	explicit Watchdog(const char* what) :
		fWhat(what),
		fThread([this] {
			std::unique_lock<std::mutex> guard(fMutex);
			if (!fCondition.wait_for(guard, kWaitLimit, [this] { return fDone; })) {
				fprintf(stderr, "watchdog: %s did not finish\n", fWhat.c_str());
				fflush(stderr);
				std::_Exit(3);
			}
		})
	{
	}
	~Watchdog()
	{
		{
			std::lock_guard<std::mutex> guard(fMutex);
			fDone = true;
		}
		fCondition.notify_all();
		fThread.join();
	}

private:
	std::string fWhat;
	std::mutex fMutex;
	std::condition_variable fCondition;
	bool fDone = false;
	std::thread fThread;
};

// What a recording looper saw of one message.
struct Delivery {
	uint32 what;
	int32 sender;
	int32 sequence;
	thread_id thread;
	bool locked;
	int64 postOrder; // BPrivate::PostOrder of the delivered message
	int64 before;	 // field "before" if present
};

// A looper that records every message it receives (fields "sender" and "seq" if present).
// Free-standing by default; the bound variant is below.
template <typename Base>
class RecordingBase : public Base {
public:
	using Base::Base;

	void MessageReceived(BMessage* message) override
	{
		Delivery delivery{message->what, -1, -1, find_thread(NULL), this->IsLocked(),
			BPrivate::PostOrder(message), -1};
		message->FindInt64("before", &delivery.before);
		message->FindInt32("sender", &delivery.sender);
		message->FindInt32("seq", &delivery.sequence);
		{
			std::lock_guard<std::mutex> guard(fMutex);
			fDeliveries.push_back(delivery);
		}
		fCounter.Add();
	}

	std::vector<Delivery> Deliveries()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fDeliveries;
	}

	EventCounter& Counter() { return fCounter; }

private:
	std::mutex fMutex;
	std::vector<Delivery> fDeliveries;
	EventCounter fCounter;
};

typedef RecordingBase<BLooper> RecordingLooper;

class BoundLooperBase : public BLooper {
public:
	BoundLooperBase(const char* name = "bound") : BLooper(name, BPrivate::bind_to_application) {}
};

typedef RecordingBase<BoundLooperBase> BoundRecordingLooper;

// Signals when the object is destroyed, and on which thread.
struct DestructionProbe {
	std::atomic<bool> destroyed{false};
	std::atomic<thread_id> thread{-1};
	EventCounter counter;

	void Mark()
	{
		thread = find_thread(NULL);
		destroyed = true;
		counter.Add();
	}
};
