// The upload as the engine runs it, against a device whose every byte after the wake-up is the
// fuzzer's: the reply to "put" up to its NAK, the answer byte to each block (ACK, NAK, CAN or
// anything else), the answers to the EOTs, the closing prompt, silences and a hang-up.
//
// Whatever the device answers, the engine must end the request with exactly one result; an
// upload reported good must have sent every block of the file in order, numbered from 1, each
// sealed with its complement and checksum, and at least one EOT; and the engine must take the next
// request afterwards.

#include "EngineHarness.h"
#include "FuzzChunks.h"
#include "ScriptedLine.h"

#include <VizConsole.h>
#include <VizProtocolDefs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the engine sends to wake the device.
const std::string kWakeLine = "\r\n";

// Three blocks, the last one partly filled, so numbering, padding and the end all matter.
constexpr size_t kFileSize = 300;

const std::string&
HostFile()
{
	static const std::string path = [] {
		std::string name = (std::filesystem::temp_directory_path() / "kv-fuzz-put-XXXXXX").string();
		std::vector<char> pattern(name.begin(), name.end());
		pattern.push_back('\0');
		const int fd = mkstemp(pattern.data());
		FUZZ_EXPECT(fd >= 0);
		std::string content;
		for (size_t i = 0; i < kFileSize; i++)
			content += static_cast<char>((i * 7 + 1) & 0xff);
		FUZZ_EXPECT(
			write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
		close(fd);
		return std::string(pattern.data());
	}();
	static const bool removedAtExit = [] {
		atexit([] { unlink(path.c_str()); });
		return true;
	}();
	(void)removedAtExit;
	return path;
}

size_t
CountEnds(const std::vector<EngineResult>& results, int8 cmd)
{
	size_t count = 0;
	for (const EngineResult& r : results)
		count += r.cmd == cmd && r.error != B_WOULD_BLOCK;
	return count;
}

// The blocks of a good upload, each sent once or more, in order, then the EOTs.
void
CheckSentFile(const std::string& written)
{
	BString command;
	FUZZ_EXPECT(VizConsole::PutCommand(BString("/"), command) == B_OK);
	FUZZ_EXPECT(written.compare(0, command.Length(), command.String()) == 0);
	size_t offset = command.Length();
	std::string file;
	std::ifstream in(HostFile(), std::ios::binary);
	file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	uint8 number = 1;
	size_t blockStart = 0;
	while (blockStart < file.size()) {
		uint8 expected[kXmodemBlockSize] = {};
		memcpy(expected + kXmodemDataOffset, file.data() + blockStart,
			std::min(kXmodemDataSize, file.size() - blockStart));
		VizConsole::SealBlock(expected, number);
		const std::string block(reinterpret_cast<const char*>(expected), sizeof(expected));
		// Sent at least once, and again after each NAK.
		FUZZ_EXPECT(written.compare(offset, block.size(), block) == 0);
		while (written.compare(offset, block.size(), block) == 0)
			offset += block.size();
		number++;
		blockStart += kXmodemDataSize;
	}
	// Then the EOTs: one, and another after each that was not answered with an ACK, up to
	// kPutEotCount.
	const std::string eots = written.substr(offset);
	FUZZ_EXPECT(!eots.empty() && eots.size() <= kPutEotCount);
	FUZZ_EXPECT(eots == std::string(eots.size(), static_cast<char>(kXmodemEOT)));
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string& path = HostFile();
	ScriptedLine::Load(kWakeReply, data, size);
	EngineSession session;
	// Queued together, so that one worker handles the three of them in order.
	FUZZ_EXPECT(session.Engine().Connect("scripted") == B_WOULD_BLOCK);
	FUZZ_EXPECT(session.Engine().Put(path.c_str()) == B_WOULD_BLOCK);
	FUZZ_EXPECT(session.Engine().ChDir("..") == B_WOULD_BLOCK);
	// The engine is still there for the request after the upload.
	std::vector<EngineResult> results = session.WaitForEnd(kVizCmdChDir);
	FUZZ_EXPECT(CountEnds(results, kVizCmdConnect) == 1);
	FUZZ_EXPECT(CountEnds(results, kVizCmdPut) == 1);
	FUZZ_EXPECT(CountEnds(results, kVizCmdChDir) == 1);
	FUZZ_EXPECT(results[0].cmd == kVizCmdConnect && results[0].error == B_OK);
	FUZZ_EXPECT(results.size() == 3 && results[1].cmd == kVizCmdPut);
	if (results[1].error == B_OK)
		CheckSentFile(ScriptedLine::Written().substr(kWakeLine.size()));
	return 0;
}
