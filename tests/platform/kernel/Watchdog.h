#pragma once

// Ends the test program with a message when a step takes far longer than it ever should, so that
// a deadlock shows as a failure instead of a hang. Armed for the lifetime of the object.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
	explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(10)) :
		fWhat(std::move(what)),
		fThread([this, limit] {
			std::unique_lock<std::mutex> lock(fMutex);
			if (!fCondition.wait_for(lock, limit, [this] { return fDisarmed; })) {
				std::fprintf(stderr, "watchdog: \"%s\" did not finish within %lld s\n",
					fWhat.c_str(), static_cast<long long>(limit.count()));
				std::fflush(stderr);
				std::_Exit(3);
			}
		})
	{
	}

	~Watchdog()
	{
		{
			std::lock_guard<std::mutex> lock(fMutex);
			fDisarmed = true;
		}
		fCondition.notify_all();
		fThread.join();
	}

	Watchdog(const Watchdog&) = delete;
	Watchdog& operator=(const Watchdog&) = delete;

private:
	std::string fWhat;
	std::mutex fMutex;
	std::condition_variable fCondition;
	bool fDisarmed = false;
	std::thread fThread;
};
