// The listing as the engine runs it, against a device whose every byte after the wake-up is the
// fuzzer's: the echo, the status lines, entry lines of any shape, the terminating ".", the
// closing status and the prompt, cut into any reads, with silences and a hang-up.
//
// The engine must report, in order, exactly the entries that the listing decoder finds in what
// the device sent before the line went silent (each name converted to UTF-8, each as a result
// of its own), then exactly one final result: an error when the decoder failed on a status
// line, success only when the closing status had come; and it must take the next request.

#include "EngineHarness.h"
#include "FuzzChunks.h"
#include "ScriptedLine.h"
#include "Utf8Check.h"

#include <String.h>
#include <VizConsole.h>
#include <VizProtocolDefs.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace VizConsole;

namespace {

// The bytes the device sends before its first silent read or hang-up: all the engine reads
// during the listing.
std::string
BytesBeforeSilence(const uint8_t* data, size_t size)
{
	std::string bytes;
	size_t offset = 0;
	while (offset < size) {
		const uint8_t length = data[offset++];
		if (length == ScriptedLine::kSilence || length == ScriptedLine::kHangUp)
			break;
		const size_t count = length < size - offset ? length : size - offset;
		bytes.append(reinterpret_cast<const char*>(data + offset), count);
		offset += count;
	}
	return bytes;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	ScriptedLine::Load(kWakeReply, data, size);
	EngineSession session;
	// Queued together, so that one worker handles the three of them in order.
	FUZZ_EXPECT(session.Engine().Connect("scripted") == B_WOULD_BLOCK);
	FUZZ_EXPECT(session.Engine().List() == B_WOULD_BLOCK);
	FUZZ_EXPECT(session.Engine().ChDir("..") == B_WOULD_BLOCK);
	const std::vector<EngineResult> results = session.WaitForEnd(kVizCmdChDir);

	// What the decoder makes of the same bytes in one piece, made with the engine's command
	// line (the listing of the root), as the engine makes its own.
	const std::string sent = BytesBeforeSilence(data, size);
	ListingReply reply(BString("ls -l /\r\n"));
	FUZZ_EXPECT(reply.Append(sent.data(), sent.size()) == B_OK);
	std::vector<std::string> expected;
	ListingReply::Result last;
	ListedNames names;
	for (;;) {
		BString name;
		last = reply.Next(name);
		if (last != ListingReply::kEntry)
			break;
		BString shown;
		FUZZ_EXPECT(names.Add(name, shown) == B_OK);
		expected.emplace_back(shown.String(), shown.Length());
	}

	FUZZ_EXPECT(results.size() == expected.size() + 3);
	FUZZ_EXPECT(results[0].cmd == kVizCmdConnect && results[0].error == B_OK);
	for (size_t i = 0; i < expected.size(); i++) {
		const EngineResult& entry = results[1 + i];
		FUZZ_EXPECT(entry.cmd == kVizCmdList && entry.error == B_WOULD_BLOCK);
		FUZZ_EXPECT(entry.hasName && entry.name == expected[i]);
		FUZZ_EXPECT(IsWellFormedUtf8(reinterpret_cast<const uint8_t*>(entry.name.data()),
			entry.name.size()));
	}
	const EngineResult& final = results[1 + expected.size()];
	FUZZ_EXPECT(final.cmd == kVizCmdList && final.error != B_WOULD_BLOCK);
	if (last == ListingReply::kFailed)
		FUZZ_EXPECT(final.error != B_OK);
	if (final.error == B_OK)
		FUZZ_EXPECT(reply.State() == 5);
	FUZZ_EXPECT(results.back().cmd == kVizCmdChDir);
	return 0;
}
