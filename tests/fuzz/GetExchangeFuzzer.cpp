// The download as the engine runs it, against a device whose every byte after the wake-up is
// the fuzzer's: the reply to "get", the XMODEM blocks (good, spoilt, repeated, short, long, cut
// into any reads), silences, a hang-up, the closing status.
//
// Whatever the device sends, the engine must end the request with exactly one result; a
// download reported good carries the file name and whole 128-byte blocks, each of them sent by
// the device as a sound block with the right number, and nothing else; a
// failed one carries no data and ends with a CAN on the line; and the engine must take the next
// request afterwards.

#include "EngineHarness.h"
#include "FuzzChunks.h"
#include "ScriptedLine.h"

#include <VizConsole.h>
#include <VizProtocolDefs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kFileName[] = "hello.fx";

size_t
CountEnds(const std::vector<EngineResult>& results, int8 cmd)
{
	size_t count = 0;
	for (const EngineResult& r : results)
		count += r.cmd == cmd && r.error != B_WOULD_BLOCK;
	return count;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	ScriptedLine::Load(kWakeReply, data, size);
	EngineSession session;
	// Queued together, so that one worker handles the three of them in order.
	FUZZ_EXPECT(session.Engine().Connect("scripted") == B_WOULD_BLOCK);
	FUZZ_EXPECT(session.Engine().Get(kFileName) == B_WOULD_BLOCK);
	FUZZ_EXPECT(session.Engine().ChDir("..") == B_WOULD_BLOCK);
	// The engine is still there for the request after the download.
	std::vector<EngineResult> results = session.WaitForEnd(kVizCmdChDir);
	FUZZ_EXPECT(CountEnds(results, kVizCmdConnect) == 1);
	FUZZ_EXPECT(CountEnds(results, kVizCmdChDir) == 1);
	FUZZ_EXPECT(CountEnds(results, kVizCmdGet) == 1);
	FUZZ_EXPECT(results[0].cmd == kVizCmdConnect && results[0].error == B_OK);
	FUZZ_EXPECT(results.size() == 3 && results[1].cmd == kVizCmdGet);
	const EngineResult& get = results[1];
	FUZZ_EXPECT(get.cmd == kVizCmdGet);
	if (get.error == B_OK) {
		FUZZ_EXPECT(get.hasName && get.name == kFileName);
		FUZZ_EXPECT(get.hasData && get.data.size() % kXmodemDataSize == 0);
		// Block k of the file came from the device as one sound block numbered k: SOH, k,
		// its complement, the 128 bytes, their checksum, in a row.
		const std::string sent = ScriptedLine::DeviceBytes();
		for (size_t k = 0; k < get.data.size() / kXmodemDataSize; k++) {
			uint8 block[kXmodemBlockSize];
			memcpy(block + kXmodemDataOffset, get.data.data() + k * kXmodemDataSize,
				kXmodemDataSize);
			VizConsole::SealBlock(block, static_cast<uint8>(k + 1));
			FUZZ_EXPECT(sent.find(reinterpret_cast<const char*>(block), 0, sizeof(block))
				!= std::string::npos);
		}
	} else {
		FUZZ_EXPECT(!get.hasData);
		// A hung-up line takes no CAN; every other failure sends one last, with its erase.
		const std::string written = ScriptedLine::Written();
		if (!ScriptedLine::HungUp()) {
			FUZZ_EXPECT(written.size() >= 2
				&& static_cast<uint8>(written[written.size() - 2]) == kXmodemCAN
				&& static_cast<uint8>(written.back()) == kConsoleErase);
		}
	}

	return 0;
}
