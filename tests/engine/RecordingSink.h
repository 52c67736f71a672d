#pragma once

// A log sink for the engine tests: records every byte written, from any thread, and lets a test
// wait (with a hard time-out) until a text has appeared. A test may also act at the moment a
// text appears (OnText), on the writing thread, which is how the engine's own progress is
// caught at an exact point of a conversation.

#include <DataIO.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class RecordingSink : public BDataIO {
public:
	ssize_t Write(const void* buffer, size_t size) override
	{
		std::function<void()> act;
		{
			std::lock_guard<std::mutex> hold(fMutex);
			fText.append(static_cast<const char*>(buffer), size);
			fWrites++;
			fChanged.notify_all();
			if (fAction && fText.find(fTrigger) != std::string::npos)
				act.swap(fAction);
		}
		if (act)
			act();
		return static_cast<ssize_t>(size);
	}

	// Runs action once, on the writing thread, right after the write that makes text occur in
	// what was written (at once in the next write when it occurs already).
	void OnText(const std::string& text, std::function<void()> action)
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fTrigger = text;
		fAction = std::move(action);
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
	std::string fTrigger;
	std::function<void()> fAction;
};
