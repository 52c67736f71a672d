#pragma once

// What the fuzz targets that drive the whole engine share: a looper on its own thread that
// collects the engine's results, and one engine per input wired to it and to a log, over the
// scripted line. Every wait has a hard limit; an engine that gives no result within it is a
// hang and stops the fuzzer.

#include "StringSink.h"

#include <VizProtocol.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EngineResult {
	int8 cmd = -1;
	int32 error = 0;
	bool hasName = false;
	std::string name;
	bool hasData = false;
	std::string data;
};

// The device's answer to the wake-up line (CR LF): echo, status, prompt.
inline const std::string kWakeReply = "\r\n200 WonderWitch console\r\n> ";

class EngineSession {
public:
	// A fresh engine over the scripted line, which must be loaded already.
	EngineSession();
	// Destroys the engine (killing a worker that still runs) and waits until its worker thread
	// is gone; aborts after the hard limit.
	~EngineSession();

	VizProtocol& Engine() { return *fEngine; }
	std::string Log() const { return fLog.Text(); }

	// Waits for the result that ends a request of this cmd (errno not B_WOULD_BLOCK) and
	// returns every result of this session so far; aborts after the hard limit.
	std::vector<EngineResult> WaitForEnd(int8 cmd);

private:
	StringSink fLog;
	int32 fRun;
	size_t fThreadsBefore;
	std::unique_ptr<VizProtocol> fEngine;
};
