#pragma once

// A log sink that keeps every byte written to it, from any thread.

#include <DataIO.h>

#include <mutex>
#include <string>

class StringSink : public BDataIO {
public:
	ssize_t Write(const void* buffer, size_t size) override
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fText.append(static_cast<const char*>(buffer), size);
		return static_cast<ssize_t>(size);
	}

	std::string Text() const
	{
		std::lock_guard<std::mutex> hold(fMutex);
		return fText;
	}

private:
	mutable std::mutex fMutex;
	std::string fText;
};
