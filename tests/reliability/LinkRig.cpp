/*
 * Queues one engine request at a time and gathers what it produced into an Outcome. Connect, List,
 * Get, Put and ChDir each hand Run a lambda that queues the request. Run empties the looper and
 * the log, notes the start time and passes on to Resume, which waits and copies out both. Resume
 * clears nothing, so a second call after a time-out still sees the earlier results. The free
 * functions below build test bytes and turn results into text.
 */
#include "LinkRig.h"

#include <AppDefs.h>
#include <Errors.h>
#include <SerialPortTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {
std::atomic<long long> sScaledTimeoutMs{10000};
}

void
SetTimeScale(std::chrono::milliseconds scaledTimeout)
{
	sScaledTimeoutMs = scaledTimeout.count();
	// The factor is relative to ten seconds: 300 ms gives 0.03, 2000 ms gives 0.2.
	BPrivate::SetSerialTimeScale(double(scaledTimeout.count()) / 10000.0);
}

std::chrono::milliseconds
ScaledTimeout()
{
	return std::chrono::milliseconds(sScaledTimeoutMs.load());
}

int32
Outcome::Final(int8 cmd) const
{
	// Searched from the back so that the latest final result wins; list entries carry
	// B_WOULD_BLOCK and are passed over.
	for (auto it = results.rbegin(); it != results.rend(); ++it) {
		if (it->cmd == cmd && it->error != B_WOULD_BLOCK)
			return it->error;
	}
	return 1;
}

std::vector<std::string>
Outcome::Entries() const
{
	std::vector<std::string> names;
	for (const Result& r : results) {
		if (r.cmd == kVizCmdList && r.error == B_WOULD_BLOCK)
			names.push_back(r.name);
	}
	return names;
}

size_t
Outcome::Count(int8 cmd) const
{
	return std::count_if(results.begin(), results.end(),
		[cmd](const Result& r) { return r.cmd == cmd; });
}

Outcome
LinkRig::Run(int8 cmd, const std::function<status_t()>& queue, std::chrono::milliseconds watchdog)
{
	// Cleared before queuing, since a quick result could otherwise be wiped along with the old
	// ones.
	Looper().Clear();
	Log().Clear();
	fStart = std::chrono::steady_clock::now();
	const status_t queued = queue();
	EXPECT_EQ(queued, B_WOULD_BLOCK) << "request not queued";
	if (queued != B_WOULD_BLOCK)
		return Outcome();
	return Resume(cmd, watchdog);
}

Outcome
LinkRig::Resume(int8 cmd, std::chrono::milliseconds watchdog)
{
	Outcome outcome;
	outcome.finished = Looper().WaitForEnd(cmd, watchdog);
	// Taken before Sync, so the marker's trip through the looper is not counted.
	outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now() - fStart);
	// Whatever the worker sent before its final result has been handled by now; a marker
	// makes sure of the rest of the looper's queue too.
	Looper().Sync();
	outcome.results = Looper().Results();
	outcome.log = Log().Text();
	return outcome;
}

Outcome
LinkRig::Connect(const std::string& port, std::chrono::milliseconds watchdog)
{
	return Run(
		kVizCmdConnect, [&] { return Engine().Connect(port.c_str()); }, watchdog);
}

Outcome
LinkRig::List(std::chrono::milliseconds watchdog)
{
	return Run(
		kVizCmdList, [&] { return Engine().List(); }, watchdog);
}

Outcome
LinkRig::Get(const char* name, std::chrono::milliseconds watchdog)
{
	return Run(
		kVizCmdGet, [&] { return Engine().Get(name); }, watchdog);
}

Outcome
LinkRig::Put(const std::string& path, std::chrono::milliseconds watchdog)
{
	return Run(
		kVizCmdPut, [&] { return Engine().Put(path.c_str()); }, watchdog);
}

Outcome
LinkRig::ChDir(const char* path, std::chrono::milliseconds watchdog)
{
	return Run(
		kVizCmdChDir, [&] { return Engine().ChDir(path); }, watchdog);
}

std::string
Pattern(size_t size, unsigned seed)
{
	std::string data(size, '\0');
	// The i / 251 term keeps the bytes from repeating every 256: with seed 7, byte 0 is 7 but byte
	// 256 is 8.
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * seed + i / 251 + seed) & 0xff);
	return data;
}

std::string
FxImage(const std::string& name, size_t size)
{
	std::string bytes = Pattern(size, 31);
	// The name field ends at 0x50, so a smaller image stays plain pattern.
	if (size >= 0x50) {
		bytes.replace(0, 4, "#!ws");
		std::string field = name;
		// Exactly 16 bytes, cut or zero-filled, so the replacement leaves the image size
		// unchanged.
		field.resize(16, '\0');
		bytes.replace(0x40, 16, field);
	}
	return bytes;
}

std::string
Padded(const std::string& data, char pad)
{
	std::string padded = data;
	// The outer modulo adds nothing to whole blocks: 1000 bytes get 24 more, 1024 get none.
	padded.append((128 - data.size() % 128) % 128, pad);
	return padded;
}

std::string
Printable(const std::string& bytes, size_t max)
{
	const std::string tail = bytes.size() > max ? bytes.substr(bytes.size() - max) : bytes;
	std::string out = bytes.size() > max ? "…" : "";
	char item[8];
	// Unsigned, so that 0x80 prints as \x80 and not sign-extended.
	for (unsigned char c : tail) {
		if (c == '\r') {
			out += "\\r";
		} else if (c == '\n') {
			out += "\\n";
		} else if (c == '|') {
			out += "\\|";
		} else if (c == '`') {
			out += "\\`";
		} else if (c < 0x20 || c >= 0x7f) {
			snprintf(item, sizeof(item), "\\x%02x", c);
			out += item;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out;
}

std::string
StatusName(int32 status)
{
	// Outcome::Final returns 1 when there was no final result.
	if (status == 1)
		return "none";
	if (const char* name = status_name(status))
		return name;
	return std::to_string(status);
}

std::vector<std::string>
FilesIn(const std::string& directory)
{
	std::vector<std::string> names;
	if (DIR* dir = opendir(directory.c_str())) {
		while (dirent* entry = readdir(dir)) {
			const std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(dir);
	}
	// readdir promises no order, and callers compare whole lists.
	std::sort(names.begin(), names.end());
	return names;
}

bool
ReadWhole(const std::string& path, std::string* data)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	std::ostringstream all;
	// An empty file still yields true with empty data; only a failed open leaves *data untouched.
	all << in.rdbuf();
	*data = all.str();
	return true;
}
