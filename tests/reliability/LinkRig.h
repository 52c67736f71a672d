#pragma once

// The engine suites' rig (one engine wired as the program's window wires it) with what the
// reliability suites ask of a request: its outcome with the time it took. It leaves the serial
// time scale alone: several of these run side by side in one process, and the scale is the
// process's. The suite sets the scale once (SetTimeScale).
//
// Every wait has a hard time-out; a request that produced no final result within it is reported
// as such (Outcome::finished false), never waited for without bound.

#include "EngineRig.h"
#include "RecordingSink.h"

#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How long the engine's 10-second serial time-out lasts in these suites, and sets it.
void SetTimeScale(std::chrono::milliseconds scaledTimeout);
std::chrono::milliseconds ScaledTimeout();

// What one request produced.
struct Outcome {
	bool finished = false;				  // its final result arrived within the watchdog
	std::vector<Result> results;		  // every result from the request on (entries included)
	std::string log;					  // what the engine logged from the request on
	std::chrono::milliseconds elapsed{0}; // from queuing to the final result

	// The errno of the final result (the last one with the request's cmd and not
	// B_WOULD_BLOCK); 1 when there is none.
	int32 Final(int8 cmd) const;
	// The names of the list entries (cmd 2, B_WOULD_BLOCK) among the results.
	std::vector<std::string> Entries() const;
	// The results of this cmd.
	size_t Count(int8 cmd) const;
};

class LinkRig {
public:
	LinkRig() = default;
	LinkRig(const LinkRig&) = delete;
	LinkRig& operator=(const LinkRig&) = delete;

	VizProtocol& Engine() { return fRig.Engine(); }
	RecordingSink& Log() { return fRig.Log(); }
	ResultLooper& Looper() { return fRig.Results(); }

	// Queues one request (queue() must return its status) and waits at most watchdog for the
	// final result of cmd. The log and the collected results are cleared first.
	Outcome Run(int8 cmd, const std::function<status_t()>& queue,
		std::chrono::milliseconds watchdog);
	// Waits (after a Run that did not finish) at most watchdog more for the same final result;
	// the elapsed time still counts from the Run.
	Outcome Resume(int8 cmd, std::chrono::milliseconds watchdog);

	Outcome Connect(const std::string& port, std::chrono::milliseconds watchdog = kWait);
	Outcome List(std::chrono::milliseconds watchdog = kWait);
	Outcome Get(const char* name, std::chrono::milliseconds watchdog = kWait);
	Outcome Put(const std::string& path, std::chrono::milliseconds watchdog = kWait);
	Outcome ChDir(const char* path, std::chrono::milliseconds watchdog = kWait);

	// Destroys the engine (its destructor kills a worker that is still blocked).
	void DestroyEngine() { fRig.DestroyEngine(); }

private:
	EngineRig fRig{EngineRig::kSharedTimeScale};
	std::chrono::steady_clock::time_point fStart;
};

// Byte helpers shared by the suites.
std::string Pattern(size_t size, unsigned seed = 7);
// An .fx image of size bytes whose header names it `name` (the device stores uploads under it).
std::string FxImage(const std::string& name, size_t size);
// Whole 128-byte blocks, the last filled with pad.
std::string Padded(const std::string& data, char pad);
// Printable form of device bytes for a table cell: \r \n \xNN, '|' escaped, cut to max bytes
// from the end.
std::string Printable(const std::string& bytes, size_t max = 48);
// "B_UNSUPPORTED" and the like; a number when the status has no name.
std::string StatusName(int32 status);
// The names of the regular files in a directory, sorted.
std::vector<std::string> FilesIn(const std::string& directory);
bool ReadWhole(const std::string& path, std::string* data);
