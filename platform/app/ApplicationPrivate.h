#pragma once

// Private parts of the Application Kit shared by its files: the application state (the event
// loop, the application thread, the ready list of bound loopers) and the system calls of the
// application object (ApplicationPosix.cpp).
//
// Lock rules: AppState::mutex guards ready, every looper's fInReadyList, loop and factory. It is
// taken after a looper's queue lock has been released (never the other way round) and may be
// taken with the token-space lock held. Wake() is called with it held, so the loop cannot be
// destroyed during a wake; Wake() takes no lock of the kit.

#include <EventLoop.h>
#include <OS.h>
#include <SupportDefs.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class BLooper;

namespace BPrivate {

struct AppState {
	std::mutex mutex;
	std::deque<BLooper*> ready;
	EventLoop* loop = nullptr;
	EventLoop* (*factory)() = nullptr;
	std::atomic<thread_id> thread{-1};
	// Arguments set by SetArgumentsForTesting; used instead of the process's when set.
	bool testArguments = false;
	std::vector<std::string> arguments;
};

AppState& app_state();

// The number the next queued message takes (see PostOrder in Message.h).
int64 NextPostOrder();

class LooperAccess {
public:
	// Puts a bound looper on the ready list (once) and wakes the loop.
	static void MakeReady(BLooper* looper);
	// Takes a looper off the ready list (its destructor).
	static void Forget(BLooper* looper);
	// The first looper of the ready list, taken off it; NULL when the list is empty.
	static BLooper* TakeReady();
	static void Drain(BLooper* looper);
};

// The condition-variable loop used without a factory.
EventLoop* make_plain_event_loop();

// The process's command line, one string per argument. B_ERROR when it cannot be read.
status_t read_process_arguments(std::vector<std::string>* arguments);
// The full path of the running executable.
status_t get_executable_path(std::string* path);
int32 current_team();

} // namespace BPrivate
