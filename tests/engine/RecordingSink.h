#pragma once

// A log sink for the engine tests: records every byte written, from any thread, and lets a test
// wait (with a hard time-out) until a text has appeared.

#include <DataIO.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

class RecordingSink : public BDataIO {
public:
	ssize_t Write(const void* buffer, size_t size) override
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fText.append(static_cast<const char*>(buffer), size);
		fWrites++;
		fChanged.notify_all();
		return static_cast<ssize_t>(size);
	}

	std::string Text() const
	{
		std::lock_guard<std::mutex> hold(fMutex);
		return fText;
	}

	int Writes() const
	{
		std::lock_guard<std::mutex> hold(fMutex);
		return fWrites;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fText.clear();
		fWrites = 0;
	}

	// True once text occurs in what was written; false after the time-out.
	bool WaitFor(const std::string& text, std::chrono::milliseconds timeout)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		return fChanged.wait_for(hold, timeout,
			[&] { return fText.find(text) != std::string::npos; });
	}

private:
	mutable std::mutex fMutex;
	std::condition_variable fChanged;
	std::string fText;
	int fWrites = 0;
};
