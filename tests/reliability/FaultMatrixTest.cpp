// The fault matrix of the link engine, end to end against wwsim over real pseudo-terminals: every
// operation (connect, listing, download, upload) crossed with every fault the simulator injects at
// every phase where it can strike. Each case checks the outcome the engine is built to give (the
// final status, the result messages, the log words), that it came within the time-outs that
// outcome allows, what the fault left of the device, and that the engine then accepts and
// completes the next request: a reconnect to the same device when it still answers, or to a
// fresh one when it hung up or went silent, followed by the same operation done right.
//
// Cases run side by side, each with its own simulator, engine and result looper. Every case
// writes its row of the matrix (see MatrixFile.h); a case whose outcome differs from the one
// expected says so in its row and fails.

#include "LinkRig.h"
#include "MatrixFile.h"

#include <SimulatorProcess.h>
#include <TempDir.h>
#include <TerminalClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// The engine's 10 s serial time-out in this suite ("T" in the matrix).
constexpr milliseconds kT{500};
// Slack on top of the time-outs an outcome allows: process start, scheduling under a loaded
// machine. A request that hangs overshoots it by far.
constexpr milliseconds kSlack{2500};

enum class Op { kConnect, kList, kGet, kPut };

// What the fault leaves of the device.
enum class After {
	kAlive, // answers the next command
	kMute,	// silent for good (stop, silent) or busy for ever (chatter)
	kGone,	// hung up: the process has ended and its pseudo-terminal is gone
};

struct FaultCase {
	Op op;
	std::vector<std::string> faults; // wwsim --fault values
	// Accepted final statuses: the first is the designed one; a second only where a hang-up
	// races the engine's own write (which of the two notices first decides the status).
	std::vector<int32> statuses;
	std::vector<std::string> log; // fragments of the request's log, in this order
	int timeouts;				  // scaled time-outs the outcome may wait
	After after;
	int entries = -1; // listing: entries delivered before the end
	const char* note = "";
	bool linkUp = true;				// connect: a console answered (the link stays up)
	bool waitsWhileSending = false; // no bound while the device keeps sending
	// A consequence of the designed outcome that the user feels (reported, not mended here).
	const char* gap = "";
	// The device is left mid-transfer: the first reconnect reads its abort text and fails,
	// the one after it succeeds.
	bool nextConnectFails = false;
};

const char*
OpName(Op op)
{
	switch (op) {
		case Op::kConnect:
			return "connect";
		case Op::kList:
			return "listing";
		case Op::kGet:
			return "download";
		case Op::kPut:
			return "upload";
	}
	return "?";
}

int8
OpCmd(Op op)
{
	switch (op) {
		case Op::kConnect:
			return kVizCmdConnect;
		case Op::kList:
			return kVizCmdList;
		case Op::kGet:
			return kVizCmdGet;
		case Op::kPut:
			return kVizCmdPut;
	}
	return -1;
}

const After kAlive = After::kAlive;
const After kMute = After::kMute;
const After kGone = After::kGone;
const int32 kNone = 1; // no final result at all

// Log words the engine writes.
const std::string kConnectOk = "connect ... ok\n";
const std::string kConnectFailed = "connect ... failed\n";
const std::string kOk = " ... ok\n";
const std::string kFailed = " ... FAILED\n";
const std::string kCanceled = " ... canceled by remote\n";
const std::string kUnknown = " ... unknown response\n";

// The device's files: a.fx is eight blocks; the upload is six.
const size_t kDownloadSize = 1000;
const size_t kUploadSize = 700;


// A chatter text long enough that the connect handshake reaches its 64 KiB limit quickly.
const std::string kLongChatter = "chatter=" + std::string(200, 'c');

std::vector<FaultCase>
Cases()
{
	const int32 OK = B_OK;
	const int32 ERR = B_ERROR;
	const int32 UNS = B_UNSUPPORTED;
	const int32 BAD = B_BAD_VALUE;
	const int32 TMO = B_TIMED_OUT;
	const int32 INT = B_INTERRUPTED;
	const int32 LOST = kVizLineLost;
	const int32 UNR = kVizUnreadable;
	const Op C = Op::kConnect, L = Op::kList, G = Op::kGet, P = Op::kPut;

	std::vector<FaultCase> cases = {
		// Connect: the fault strikes the wake-up (CR LF alone) of the first connect.
		{C, {}, {OK}, {kConnectOk, "200 "}, 0, kAlive},
		{C, {"wake#1:silent"}, {ERR}, {kConnectFailed}, 1, kMute, -1, "", false},
		{C, {"wake#1:stop:echo"}, {ERR}, {kConnectFailed}, 1, kMute, -1, "", false},
		{C, {"wake#1:stop:status"}, {ERR}, {kConnectFailed}, 1, kMute, -1, "200 line, no prompt",
			false},
		{C, {"wake#1:stop:prompt"}, {ERR}, {kConnectFailed}, 1, kMute, -1, "", false},
		{C, {"wake#1:hangup:echo"}, {ERR}, {kConnectFailed}, 0, kGone, -1,
			"the hang-up ends the read at once", false},
		{C, {"wake#1:hangup:status"}, {ERR}, {kConnectFailed}, 0, kGone, -1, "", false},
		{C, {"wake#1:hangup:prompt"}, {ERR}, {kConnectFailed}, 0, kGone, -1, "", false},
		{C, {"wake#1:garbage:echo"}, {ERR}, {kConnectFailed, "arbage"}, 0, kAlive, -1,
			"no digit in the first five bytes: status read from the sixth", true},
		{C, {"wake#1:garbage:status"}, {ERR}, {kConnectFailed, "garbage"}, 0, kAlive, -1,
			"console answered: link up", true},
		{C, {"wake#1:garbage:prompt"}, {ERR}, {kConnectFailed}, 1, kAlive, -1, "no prompt ever",
			false},
		{C, {"wake#1:no-prompt"}, {ERR}, {kConnectFailed}, 1, kAlive, -1, "", false},
		{C, {"wake#1:chatter:1", "--text", kLongChatter}, {ERR}, {kConnectFailed}, 0, kMute, -1,
			"given up after 64 KiB without a prompt", false},
		{C, {"wake#1:chatter:prompt:20"}, {ERR}, {kConnectFailed}, 1, kMute, -1,
			"a program prints lines in place of the prompt: given up at the connect's time bound",
			false},
		{C, {"chunks:1:0"}, {OK}, {kConnectOk}, 0, kAlive},
		{C, {"chunks:1:0", "wake#1:garbage:status"}, {ERR}, {kConnectFailed}, 0, kAlive, -1, "",
			true},
		{C, {"chunks:1:0", "wake#1:stop:prompt"}, {ERR}, {kConnectFailed}, 1, kMute, -1, "", false},

		// Listing of the root (two entries: a.fx, games/).
		{L, {}, {OK}, {"ls -l /\r\n", "200 "}, 0, kAlive, 2},
		{L, {"ls#1:silent"}, {ERR}, {}, 1, kMute, 0},
		{L, {"ls#1:stop:echo"}, {ERR}, {"ls -l /\r\n"}, 1, kMute, 0},
		{L, {"ls#1:stop:status"}, {ERR}, {"125 "}, 1, kMute, 0},
		{L, {"ls#1:stop:closing"}, {ERR}, {"a.fx"}, 1, kMute, 2, "entries sent are not withdrawn"},
		{L, {"ls#1:stop:prompt"}, {ERR}, {"200 "}, 1, kMute, 2, "200 seen, prompt awaited"},
		{L, {"ls#1:hangup:echo"}, {LOST}, {}, 0, kGone, 0},
		{L, {"ls#1:hangup:status"}, {LOST}, {}, 0, kGone, 0},
		{L, {"ls#1:hangup:closing"}, {LOST}, {}, 0, kGone, 2},
		{L, {"ls#1:hangup:prompt"}, {LOST}, {}, 0, kGone, 2},
		{L, {"ls#1:garbage:echo"}, {OK}, {"garbage"}, 0, kAlive, 2,
			"the echo line is skipped whatever it holds"},
		{L, {"ls#1:garbage:status"}, {UNR}, {"garbage"}, 0, kAlive, 0,
			"no status line where 125 is due: the answer cannot be read"},
		{L, {"ls#1:garbage:closing"}, {UNR}, {"garbage"}, 0, kAlive, 2},
		{L, {"ls#1:garbage:prompt"}, {ERR}, {"200 "}, 1, kAlive, 2},
		{L, {"ls#1:refuse"}, {ERR}, {"450 "}, 0, kAlive, 0},
		{L, {"ls#1:no-prompt"}, {ERR}, {"200 "}, 1, kAlive, 2},
		{L, {"ls#1:chatter:20"}, {UNR}, {}, 0, kMute, 0, "the line after the echo is not 125"},
		{L, {"ls#1:chatter:prompt:20"}, {ERR}, {"200 "}, 6, kMute, 2,
			"a program prints lines in place of the prompt"},
		{L, {"chunks:1:0"}, {OK}, {"200 "}, 0, kAlive, 2},
		{L, {"chunks:1:0", "ls#1:refuse"}, {ERR}, {"450 "}, 0, kAlive, 0},
		{L, {"chunks:1:0", "ls#1:garbage:closing"}, {UNR}, {}, 0, kAlive, 2},
		{L, {"chunks:1:0", "ls#1:stop:prompt"}, {ERR}, {}, 1, kMute, 2},
		{L, {"--baud", "38400"}, {OK}, {"200 "}, 0, kAlive, 2, "paced like the real line"},
		{L, {"--baud", "38400", "ls#1:stop:closing"}, {ERR}, {"a.fx"}, 1, kMute, 2},

		// Download of a.fx (eight blocks).
		{G, {}, {OK}, {"oooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:silent"}, {UNS}, {kFailed}, 2, kMute, -1, "no 125: NAK anyway, then no block"},
		{G, {"get#1:stop:echo"}, {UNS}, {kFailed}, 2, kMute},
		{G, {"get#1:stop:status"}, {UNS}, {kFailed}, 1, kMute},
		{G, {"get#1:stop:block:1"}, {UNS}, {"o" + kFailed}, 1, kMute},
		{G, {"get#1:stop:block:4"}, {UNS}, {"oooo" + kFailed}, 1, kMute},
		{G, {"get#1:stop:eot"}, {ERR}, {"oooooooo" + kOk, kFailed}, 1, kMute, -1,
			"no closing line: the data is dropped"},
		{G, {"get#1:stop:closing"}, {ERR}, {kOk, kFailed}, 1, kMute},
		{G, {"get#1:stop:prompt"}, {OK}, {kOk, "200 "}, 0, kMute, -1, "the prompt is not awaited"},
		{G, {"get#1:hangup:echo"}, {LOST}, {kFailed}, 0, kGone, -1, "the line is gone"},
		{G, {"get#1:hangup:status"}, {LOST}, {kFailed}, 0, kGone},
		{G, {"get#1:hangup:block:4"}, {LOST}, {"oooo" + kFailed}, 0, kGone},
		{G, {"get#1:hangup:eot"}, {LOST}, {kOk, kFailed}, 0, kGone},
		{G, {"get#1:hangup:closing"}, {LOST}, {kOk, kFailed}, 0, kGone},
		{G, {"get#1:hangup:prompt"}, {OK}, {kOk, "200 "}, 0, kGone},
		{G, {"get#1:garbage:echo"}, {OK}, {kOk}, 0, kAlive, -1, "the echo line is skipped"},
		{G, {"get#1:garbage:status"}, {UNS}, {kFailed}, 0, kAlive},
		{G, {"get#1:garbage:closing"}, {UNS}, {kOk, kFailed}, 0, kAlive},
		{G, {"get#1:garbage:prompt"}, {OK}, {kOk}, 0, kAlive},
		{G, {"get#1:refuse"}, {UNS}, {"450 ", kFailed}, 0, kAlive},
		{G, {"get#1:corrupt:2:checksum"}, {OK}, {"oxooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:corrupt:2:number"}, {OK}, {"oxooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:corrupt:2:complement"}, {OK}, {"oxooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:corrupt:2:header"}, {OK}, {"oxooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:corrupt:2:checksum:5"}, {OK}, {"oxxxxxooooooo" + kOk}, 0, kAlive, -1,
			"fifth refusal in a row still asked again"},
		{G, {"get#1:corrupt:2:checksum:6"}, {BAD}, {"oxxxxx" + kFailed}, 0, kAlive},
		{G, {"get#1:corrupt:2:number:6"}, {BAD}, {"oxxxxx" + kFailed}, 0, kAlive},
		{G, {"get#1:corrupt:2:complement:6"}, {BAD}, {"oxxxxx" + kFailed}, 0, kAlive},
		{G, {"get#1:corrupt:2:header:6"}, {BAD}, {"oxxxxx" + kFailed}, 0, kAlive},
		{G, {"get#1:corrupt:2:short"}, {UNS}, {"o" + kFailed}, 1, kAlive, -1,
			"100 bytes then silence: final, no NAK"},
		{G, {"get#1:corrupt:2:long"}, {OK}, {"oxooooooo" + kOk}, 0, kAlive, -1,
			"133 bytes: out of frame, refused once and sent again"},
		{G, {"get#1:corrupt:8:short"}, {UNS}, {"ooooooo" + kFailed}, 1, kAlive},
		{G, {"get#1:twice:2"}, {OK}, {"oooooooo" + kOk}, 0, kAlive, -1,
			"a repeat of the last block is ACKed and dropped"},
		{G, {"get#1:twice:8"}, {OK}, {"oooooooo" + kOk}, 0, kAlive, -1, "repeat of the last block"},
		{G, {"get#1:no-prompt"}, {OK}, {kOk}, 0, kAlive},
		{G, {"get#1:chatter:20"}, {UNS}, {kFailed}, 0, kMute, -1,
			"the line after the echo is not 125"},
		{G, {"get#1:stray:1"}, {OK}, {"oooooooo" + kOk}, 0, kAlive, -1,
			"a stray byte before block 1 is skipped"},
		{G, {"get#1:stray:4"}, {OK}, {"oooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:stray:8:0x01"}, {OK}, {"oooooooxo" + kOk}, 0, kAlive, -1,
			"a stray SOH before the last block frames a wrong block: refused once, sent again"},
		{G, {"chunks:1:0"}, {OK}, {"oooooooo" + kOk}, 0, kAlive},
		{G, {"chunks:1:0", "get#1:corrupt:3:checksum"}, {OK}, {"ooxoooooo" + kOk}, 0, kAlive},
		{G, {"chunks:1:0", "get#1:refuse"}, {UNS}, {kFailed}, 0, kAlive},
		{G, {"chunks:1:0", "get#1:stop:closing"}, {ERR}, {kOk, kFailed}, 1, kMute},
		{G, {"--baud", "38400"}, {OK}, {"oooooooo" + kOk}, 0, kAlive, -1,
			"blocks arrive in several reads"},
		{G, {"--baud", "38400", "get#1:corrupt:2:checksum"}, {OK}, {"oxooooooo" + kOk}, 0, kAlive},
		{G, {"--baud", "38400", "get#1:corrupt:2:short"}, {UNS}, {"o" + kFailed}, 1, kAlive},
		{G, {"--baud", "38400", "get#1:twice:2"}, {OK}, {"oooooooo" + kOk}, 0, kAlive},
		{G, {"get#1:resend-eot"}, {OK}, {"oooooooo" + kOk, "200 "}, 0, kAlive, -1,
			"the EOT sent again is answered"},
		{G, {"get#1:resend-eot:3"}, {OK}, {"oooooooo" + kOk, "200 "}, 0, kAlive},
		{G, {"get#1:cancel:3"}, {INT}, {"ooo" + kCanceled, "426 "}, 0, kAlive, -1,
			"two CANs in place of a block"},
		{G, {"get#1:repeat:2"}, {BAD}, {"oo" + kFailed}, 0, kAlive, -1,
			"the sixth repeat in a row ends it"},
		{G, {"get#1:endless:echo"}, {UNS}, {kFailed}, 0, kMute, -1,
			"no line end: given up after 64 KiB"},
		{G, {"get#1:endless:closing"}, {UNS}, {"oooooooo" + kOk, kFailed}, 0, kMute, -1,
			"no line end: given up after 64 KiB"},
		{G, {"get#1:corrupt:2:checksum:6", "get#1:late-cancel:5"}, {BAD},
			{"oxxxxx" + kFailed, "426 "}, 0, kAlive, -1,
			"the answer to the cancel comes 5 ms (100 ms at the program's scale) later"},
		{G, {"--keep-control", "get#1:corrupt:2:checksum:6"}, {BAD}, {"oxxxxx" + kFailed, "426 "},
			0, kAlive, -1, "console keeps control bytes: the CAN is erased"},
		{G, {"--keep-control", "get#1:refuse"}, {UNS}, {"450 ", kFailed}, 0, kAlive, -1,
			"console keeps control bytes, the device was not sending"},

		// Upload of a six-block .fx image into the root.
		{P, {}, {OK}, {"350 ", "oooooo" + kOk, "> "}, 0, kAlive},
		{P, {"--answer-eot", "every"}, {OK}, {"350 ", "oooooo" + kOk, "> "}, 0, kAlive, -1,
			"a console that answers every EOT"},
		{P, {"put#1:silent"}, {UNS}, {}, 1, kMute},
		{P, {"put#1:stop:echo"}, {UNS}, {"put /\r\n"}, 1, kMute},
		{P, {"put#1:stop:status"}, {UNS}, {"350 "}, 1, kMute, -1, "350 but no NAK"},
		{P, {"put#1:stop:block:1"}, {TMO}, {}, 2, kMute, -1, "then the drain times out"},
		{P, {"put#1:stop:block:4"}, {TMO}, {"ooo"}, 2, kMute},
		{P, {"put#1:stop:eot"}, {TMO}, {"oooooo"}, 11, kMute, -1,
			"each of the ten EOTs waits its time-out, then the drain"},
		{P, {"put#1:stop:prompt"}, {ERR}, {"oooooo" + kOk}, 1, kMute},
		{P, {"put#1:hangup:echo"}, {LOST}, {}, 0, kGone},
		{P, {"put#1:hangup:status"}, {LOST}, {"350 "}, 0, kGone},
		{P, {"put#1:hangup:block:1"}, {LOST}, {}, 0, kGone},
		{P, {"put#1:hangup:block:4"}, {LOST}, {"ooo"}, 0, kGone},
		{P, {"put#1:hangup:eot"}, {LOST}, {"oooooo"}, 0, kGone},
		{P, {"put#1:hangup:prompt"}, {LOST}, {"oooooo" + kOk}, 0, kGone},
		{P, {"put#1:garbage:echo"}, {UNS}, {"garbage", kFailed, "426 "}, 0, kAlive, -1,
			"no 350 behind the echo, but a NAK: cancelled"},
		{P, {"put#1:garbage:status"}, {UNS}, {"garbage", kFailed, "426 "}, 0, kAlive},
		{P, {"put#1:garbage:block:1"}, {UNS}, {kUnknown, "426 "}, 0, kAlive, -1,
			"cancelled, then the drain reads to the prompt"},
		{P, {"put#1:garbage:block:4"}, {UNS}, {"ooo" + kUnknown, "426 "}, 0, kAlive},
		{P, {"put#1:garbage:eot"}, {OK}, {"oooooo" + kOk}, 0, kAlive, -1,
			"a byte other than ACK after the EOT begins the console's reply"},
		{P, {"put#1:garbage:prompt"}, {ERR}, {"oooooo" + kOk}, 1, kAlive},
		{P, {"put#1:refuse"}, {UNS}, {"450 "}, 1, kAlive, -1, "no NAK comes last"},
		{P, {"put#1:cancel:0"}, {INT}, {kCanceled, "426 "}, 0, kAlive, -1, "drained to the prompt"},
		{P, {"put#1:cancel:3"}, {INT}, {"ooo" + kCanceled, "426 "}, 0, kAlive},
		{P, {"put#1:nak:2:1"}, {OK}, {"oxooooo" + kOk}, 0, kAlive},
		{P, {"put#1:nak:2:10"}, {OK}, {"o" + std::string(10, 'x') + "ooooo" + kOk}, 0, kAlive},
		{P, {"put#1:nak:2:11"}, {BAD}, {"o" + std::string(11, 'x') + kFailed, "426 "}, 0, kAlive,
			-1, "the eleventh NAK in a row ends it; cancelled, the device answers at once"},
		{P, {"put#1:no-prompt"}, {ERR}, {"oooooo" + kOk}, 1, kAlive},
		{P, {"put#1:chatter:1", "--text", kLongChatter}, {UNS}, {}, 0, kMute, -1,
			"given up after 64 KiB without a start request"},
		{P, {"chunks:1:0"}, {OK}, {"oooooo" + kOk}, 0, kAlive},
		{P, {"chunks:1:0", "put#1:cancel:2"}, {INT}, {"oo" + kCanceled}, 0, kAlive},
		{P, {"chunks:1:0", "put#1:refuse"}, {UNS}, {"450 "}, 1, kAlive},
		{P, {"chunks:1:0", "put#1:garbage:status"}, {UNS}, {kFailed, "426 "}, 0, kAlive},
		{P, {"--baud", "38400"}, {OK}, {"oooooo" + kOk}, 0, kAlive, -1, "answers paced"},
		{P, {"--baud", "38400", "put#1:cancel:3"}, {INT}, {"ooo" + kCanceled, "426 "}, 0, kAlive},
		{P, {"--baud", "38400", "put#1:nak:2:3"}, {OK}, {"oxxxooooo" + kOk}, 0, kAlive},
		{P, {"put#1:refuse-store"}, {kVizStoreRefused}, {"oooooo" + kOk, "452 ", kFailed}, 0,
			kAlive, -1, "the device's error status before its prompt"},
		{P, {"put#1:endless:prompt"}, {UNS}, {"oooooo" + kOk, "zzz"}, 0, kMute, -1,
			"no prompt: given up after 64 KiB"},
		{P, {"put#1:endless:block:2"}, {UNS}, {"o" + kUnknown, "zzz"}, 0, kMute, -1,
			"the drain is given up after 64 KiB"},
		{P, {"put#1:nak:2:11", "put#1:late-cancel:5"}, {BAD},
			{std::string(11, 'x') + kFailed, "426 "}, 0, kAlive, -1,
			"the answer to the cancel comes 5 ms later"},
		{P, {"--keep-control", "put#1:nak:2:11"}, {BAD}, {std::string(11, 'x') + kFailed, "426 "},
			0, kAlive, -1, "console keeps control bytes"},
		{P, {"--keep-control", "put#1:cancel:3"}, {INT}, {"ooo" + kCanceled, "426 "}, 0, kAlive, -1,
			"console keeps control bytes: the CAN after the device's cancel is erased"},
	};
	return cases;
}

// The engine locks its port (flock) when it opens it. A child process being spawned for another
// case holds copies of this process's descriptors until it executes wwsim, and with them the
// lock of a port that an engine here has just closed: a reconnect to that port in that window
// would find it busy. Spawning and connecting therefore take turns; nothing else waits for it.
std::shared_mutex sSpawnLock;

bool
StartSimulator(SimulatorProcess& sim, const std::string& root,
	const std::vector<std::string>& arguments)
{
	std::unique_lock<std::shared_mutex> hold(sSpawnLock);
	return sim.Start(root, arguments);
}

Outcome
ConnectTo(LinkRig& rig, const std::string& port, milliseconds watchdog = kWait)
{
	std::shared_lock<std::shared_mutex> hold(sSpawnLock);
	return rig.Connect(port, watchdog);
}

// wwsim keeps its own XMODEM time-outs (10 s, twenty times the engine's scaled one), as a
// device nobody here wrote would: a broken transfer must end through the engine's cancel, not
// through the device giving up. Only the quiet time after an upload's EOTs is short, so that
// the prompt of a good upload does not wait 300 ms of real time.
std::vector<std::string>
SimArguments(const FaultCase& c)
{
	std::vector<std::string> arguments;
	if (c.op == Op::kPut)
		arguments = {"--eot-linger", "30"};
	for (size_t i = 0; i < c.faults.size(); i++) {
		if (c.faults[i] == "--keep-control") {
			arguments.push_back(c.faults[i]);
		} else if (c.faults[i] == "--text" || c.faults[i] == "--baud"
			|| c.faults[i] == "--answer-eot") {
			arguments.push_back(c.faults[i]);
			arguments.push_back(c.faults[++i]);
		} else {
			arguments.push_back("--fault");
			arguments.push_back(c.faults[i]);
		}
	}
	return arguments;
}

std::string
FaultText(const FaultCase& c)
{
	std::string text;
	for (size_t i = 0; i < c.faults.size(); i++) {
		if (c.faults[i] == "--text") {
			i++;
			text += " (long chatter line)";
			continue;
		}
		if (c.faults[i] == "--baud") {
			text += (text.empty() ? "" : " + ") + ("at " + c.faults[++i] + " bps");
			continue;
		}
		if (c.faults[i] == "--keep-control") {
			text += (text.empty() ? "" : " + ") + std::string("console keeps control bytes");
			continue;
		}
		if (c.faults[i] == "--answer-eot") {
			text += (text.empty() ? "" : " + ")
				+ ("console answers "
					+ std::string(c.faults[++i] == "every" ? "every EOT" : "the first EOT only"));
			continue;
		}
		text += text.empty() ? "" : " + ";
		text += "`" + c.faults[i] + "`";
	}
	return text.empty() ? "none" : text;
}

std::string
StatusList(const std::vector<int32>& statuses)
{
	std::string text;
	for (int32 s : statuses)
		text += (text.empty() ? "" : " or ") + StatusName(s);
	return text;
}

// Whether the fragments occur in the text in this order.
bool
InOrder(const std::string& text, const std::vector<std::string>& fragments)
{
	size_t at = 0;
	for (const std::string& f : fragments) {
		const size_t found = text.find(f, at);
		if (found == std::string::npos)
			return false;
		at = found + f.size();
	}
	return true;
}

std::string
Fragments(const std::vector<std::string>& fragments)
{
	std::string text;
	for (const std::string& f : fragments)
		text += (text.empty() ? "" : " … ") + ("`" + Printable(f, 60) + "`");
	return text;
}

std::string
InT(milliseconds elapsed)
{
	char text[32];
	snprintf(text, sizeof(text), "%.1f T", double(elapsed.count()) / double(kT.count()));
	return text;
}

class Tree {
public:
	Tree()
	{
		EXPECT_TRUE(fRoot.IsValid() && fHost.IsValid());
		EXPECT_TRUE(fRoot.WriteFile("a.fx", Pattern(kDownloadSize)));
		EXPECT_TRUE(fRoot.MakeDirectory("games"));
		EXPECT_TRUE(fRoot.WriteFile("games/b.fx", Pattern(128, 3)));
		EXPECT_TRUE(fHost.WriteFile("up.fx", Upload()));
	}

	static std::string Upload() { return FxImage("up.fx", kUploadSize); }

	TempDir fRoot{"kv-faults"};
	TempDir fHost{"kv-faults-host"};
};

// The operation done right, on a connected engine: what went wrong, or "".
std::string
DoneRight(Op op, LinkRig& rig, Tree& tree)
{
	switch (op) {
		case Op::kConnect:
		case Op::kList: {
			const Outcome o = rig.List();
			const std::vector<std::string> want = {"a.fx", "games/"};
			if (!o.finished || o.Final(kVizCmdList) != B_OK || o.Entries() != want)
				return "listing " + StatusName(o.Final(kVizCmdList)) + " with "
					+ std::to_string(o.Entries().size()) + " entries";
			return "";
		}
		case Op::kGet: {
			const Outcome o = rig.Get("a.fx");
			const std::string want = Padded(Pattern(kDownloadSize), 0x1a);
			if (!o.finished || o.Final(kVizCmdGet) != B_OK || o.results.size() != 1
				|| o.results[0].data != want)
				return "download " + StatusName(o.Final(kVizCmdGet));
			return "";
		}
		case Op::kPut: {
			unlink(tree.fRoot.File("up.fx").c_str());
			const Outcome o = rig.Put(tree.fHost.File("up.fx"));
			std::string stored;
			if (!o.finished || o.Final(kVizCmdPut) != B_OK || !tree.fRoot.ReadFile("up.fx", &stored)
				|| stored != Padded(Tree::Upload(), 0x00))
				return "upload " + StatusName(o.Final(kVizCmdPut));
			return "";
		}
	}
	return "?";
}

// The log with the device's path replaced by PORT (it differs from run to run).
std::string
WithoutPort(std::string log, const std::string& port)
{
	for (size_t at = log.find(port); !port.empty() && at != std::string::npos;
		 at = log.find(port, at))
		log.replace(at, port.size(), "PORT");
	return log;
}

std::string
Observed(const FaultCase& c, const Outcome& o)
{
	std::ostringstream text;
	const int8 cmd = OpCmd(c.op);
	if (c.op == Op::kList)
		text << o.Entries().size() << " entries, end ";
	else if (o.Count(cmd) != 1)
		text << o.Count(cmd) << " results, ";
	text << StatusName(o.Final(cmd));
	return text.str();
}

void
RunCase(const FaultCase& c, int index, MatrixFile& matrix)
{
	std::vector<std::string> differences;
	auto differ = [&](const std::string& what) { differences.push_back(what); };

	Tree tree;
	SimulatorProcess sim;
	if (!StartSimulator(sim, tree.fRoot.Path(), SimArguments(c))) {
		ADD_FAILURE() << "case " << index << ": " << sim.Error();
		return;
	}
	LinkRig rig;
	const int8 cmd = OpCmd(c.op);
	if (c.op != Op::kConnect) {
		const Outcome connected = ConnectTo(rig, sim.Path());
		if (connected.Final(kVizCmdConnect) != B_OK) {
			ADD_FAILURE() << "case " << index << ": no connect before the fault: " << connected.log;
			return;
		}
	}

	// The faulted request.
	const milliseconds watchdog = c.waitsWhileSending
		? 8 * kT
		: (c.timeouts + 1) * kT + kSlack + milliseconds(10000);
	Outcome o;
	switch (c.op) {
		case Op::kConnect:
			o = ConnectTo(rig, sim.Path(), watchdog);
			break;
		case Op::kList:
			o = rig.List(watchdog);
			break;
		case Op::kGet:
			o = rig.Get("a.fx", watchdog);
			break;
		case Op::kPut:
			o = rig.Put(tree.fHost.File("up.fx"), watchdog);
			break;
	}

	std::string observed;
	if (c.waitsWhileSending) {
		if (o.finished) {
			differ("ended while the device kept sending");
			observed = Observed(c, o);
		} else {
			// The device goes away: the engine must notice and end the request.
			sim.Stop();
			o = rig.Resume(cmd, (c.timeouts + 1) * kT + kSlack + milliseconds(10000));
			observed = "no result for 8 T while the device sends; "
				+ (o.finished ? Observed(c, o) + " once it went away" : "none after it went away");
		}
	} else {
		observed = Observed(c, o);
	}

	if (!o.finished)
		differ("no final result within " + InT(watchdog));
	const int32 final = o.Final(cmd);
	if (std::find(c.statuses.begin(), c.statuses.end(), final) == c.statuses.end())
		differ("status " + StatusName(final));
	if (c.op != Op::kList && o.Count(cmd) != 1)
		differ(std::to_string(o.Count(cmd)) + " results");
	if (c.op == Op::kList && c.entries >= 0) {
		const std::vector<std::string> entries = o.Entries();
		const std::vector<std::string> all = {"a.fx", "games/"};
		if (entries.size() != size_t(c.entries)
			|| !std::equal(entries.begin(), entries.end(), all.begin()))
			differ(std::to_string(entries.size()) + " entries");
	}
	if (o.results.size() != o.Count(cmd))
		differ("results of another kind");
	if (!InOrder(o.log, c.log))
		differ("log lacks " + Fragments(c.log));
	if (final == B_OK && c.op == Op::kGet
		&& (o.results.empty() || o.results.back().data != Padded(Pattern(kDownloadSize), 0x1a)))
		differ("downloaded bytes differ");
	if (final != B_OK && c.op == Op::kGet && !o.results.empty() && o.results.back().hasData)
		differ("a failed download carries data");
	if (c.op == Op::kPut) {
		std::string hostFile;
		if (!tree.fHost.ReadFile("up.fx", &hostFile) || hostFile != Tree::Upload())
			differ("the host file of the upload changed");
	}
	const milliseconds bound = (c.timeouts + 1) * kT + kSlack;
	if (o.finished && !c.waitsWhileSending && o.elapsed > bound)
		differ("took " + InT(o.elapsed) + ", more than " + std::to_string(c.timeouts)
			+ " time-outs allow");

	// What the fault left of the device.
	const bool exited = sim.WaitForExit(c.after == kGone ? 5000 : 0);
	if (c.after == kGone && !exited)
		differ("the device did not hang up");
	if (c.after != kGone && exited && !c.waitsWhileSending)
		differ("the device ended");

	// A device that still answers: the window's next request would go straight to it. A
	// listing on the same link shows whether what the device sent after the failure (its
	// abort text, the rest of a reply) spoils that request. The design leaves it open, so it
	// is recorded, not checked; where it fails, the row names the gap.
	const bool same = c.after == kAlive && !exited;
	std::string sameLink = "—";
	bool sameLinkFailed = false;
	std::string gap = c.gap;
	if (same && c.op != Op::kConnect && !c.nextConnectFails) {
		// An upload may have stored its file at the root, whatever its outcome.
		unlink(tree.fRoot.File("up.fx").c_str());
		const Outcome l = rig.List();
		const std::vector<std::string> want = {"a.fx", "games/"};
		if (l.finished && l.Final(kVizCmdList) == B_OK && l.Entries() == want) {
			sameLink = "listing ok";
		} else {
			sameLinkFailed = true;
			sameLink = "listing " + StatusName(l.Final(kVizCmdList)) + ", "
				+ std::to_string(l.Entries().size()) + " entries; reply began `"
				+ Printable(l.log.substr(0, 32), 40) + "`";
			if (gap.empty())
				gap = "the next listing on the same link fails: the device's output after the "
					  "failure is read as the start of its reply";
		}
	}

	// The next request: a reconnect, to the same device when it still answers.
	SimulatorProcess fresh;
	std::string port = sim.Path();
	if (!same) {
		if (!StartSimulator(fresh, tree.fRoot.Path(),
				SimArguments({c.op, {}, {}, {}, 0, kAlive}))) {
			ADD_FAILURE() << "case " << index << ": " << fresh.Error();
			return;
		}
		port = fresh.Path();
	}
	const bool linkUp = c.op == Op::kConnect ? c.linkUp : true;
	Outcome again = ConnectTo(rig, port);
	std::string next = same ? "same device: " : "fresh device: ";
	if (c.nextConnectFails) {
		const bool failedAsExpected = again.finished && again.Final(kVizCmdConnect) == B_ERROR
			&& again.log.find("426 ") != std::string::npos;
		next += "connect " + StatusName(again.Final(kVizCmdConnect)) + " (426 read), again: ";
		if (!failedAsExpected)
			differ("the first reconnect did not fail on the device's abort text");
		again = ConnectTo(rig, port);
	} else if (same && (sameLinkFailed || again.Final(kVizCmdConnect) != B_OK)) {
		// Output the device is still sending (the rest of a reply the failed request did not
		// read, slow on a paced line) can end the handshake with a prompt that was not the
		// answer to its wake-up; that answer then arrives behind it, out of step with the next
		// request. Recorded, not checked: the reconnect right after. Then the line is left to go
		// quiet (read by a plain client until it stays silent), and the reconnect after that and
		// the operation must work.
		const bool firstOk = again.Final(kVizCmdConnect) == B_OK;
		next += firstOk ? "connect ok"
						: "connect " + StatusName(again.Final(kVizCmdConnect))
				+ " (ended by the prompt of output still arriving)";
		next += "; once the line was quiet: ";
		if (!firstOk) {
			gap += std::string(gap.empty() ? "" : "; ")
				+ "a reconnect right after it reads the device's output still arriving and fails";
		}
		TerminalClient line;
		if (line.Open(port)) {
			for (int quiet = 0; quiet < 100 && !line.ReadSome(100).empty(); quiet++) {
			}
		}
		line.Close();
		again = ConnectTo(rig, port);
	}
	bool nextOk = again.finished && again.Final(kVizCmdConnect) == B_OK
		&& again.Count(kVizCmdConnect) == 1 && again.Count(kVizCmdDisconnect) == (linkUp ? 1u : 0u)
		&& again.results.size() == again.Count(kVizCmdConnect) + again.Count(kVizCmdDisconnect);
	if (!nextOk) {
		next += "connect " + StatusName(again.Final(kVizCmdConnect));
		if (again.Count(kVizCmdDisconnect) != (linkUp ? 1u : 0u))
			next += ", " + std::to_string(again.Count(kVizCmdDisconnect)) + " disconnect results";
		differ("next connect: " + Printable(WithoutPort(again.log, port), 80));
	} else {
		const std::string wrong = DoneRight(c.op, rig, tree);
		next += std::string("connect ok, ") + OpName(c.op == Op::kConnect ? Op::kList : c.op)
			+ (wrong.empty() ? " ok" : ": " + wrong);
		if (!wrong.empty())
			differ("next request: " + wrong);
	}

	std::string verdict = "as designed";
	if (!gap.empty())
		verdict += "; **gap**: " + gap;
	std::string detail;
	for (const std::string& d : differences)
		detail += (detail.empty() ? "" : "; ") + d;
	if (!differences.empty()) {
		verdict = "**DIFFERS**: " + detail;
		ADD_FAILURE() << "case " << index << " " << OpName(c.op) << " " << FaultText(c) << ": "
					  << detail << "\nlog: " << Printable(o.log, 400);
	}

	std::string design = StatusList(c.statuses);
	if (c.op == Op::kList && c.entries >= 0)
		design = std::to_string(c.entries) + " entries, end " + design;
	if (c.op == Op::kConnect)
		design += c.linkUp ? ", link up" : ", link down";
	if (!c.log.empty())
		design += "; log " + Fragments(c.log);
	if (c.waitsWhileSending)
		design += "; waits while the device sends";
	else
		design += "; ≤ " + std::to_string(c.timeouts) + " T";
	if (c.note[0] != '\0')
		design += " (" + std::string(c.note) + ")";

	const char* device = c.after == kAlive ? "answers" : c.after == kMute ? "mute" : "hung up";
	std::ostringstream row;
	row << "| " << index << " | " << OpName(c.op) << " | " << FaultText(c) << " | " << design
		<< " | " << observed << " | `" << Printable(WithoutPort(o.log, sim.Path()), 40) << "` | "
		<< (o.finished && !c.waitsWhileSending ? InT(o.elapsed) : "—") << " | " << device << " | "
		<< sameLink << " | " << next << " | " << verdict << " |";
	matrix.AddRow(index, row.str());
}

TEST(FaultMatrixTest, EveryOperationUnderEveryFault)
{
	SetTimeScale(kT);
	MatrixFile matrix("1-engine");
	matrix.WriteHead(
		"## Link engine: every operation under every fault\n\n"
		"Each row is one wwsim started with the faults shown, one engine connected to it (for\n"
		"the listing, download and upload rows) and the faulted request. *Designed* is the outcome\n"
		"the engine is built to give: the final status, the log words in order, and how many of\n"
		"its serial time-outs (T, 10 s in the program, 0.5 s in this run) the request may wait.\n"
		"The simulator keeps its own XMODEM time-outs (10 s of real time, 20 T here), so no\n"
		"row's time rests on the device giving up before the engine.\n"
		"*Took* is from queuing to the final result. *Device* is what the fault left of the\n"
		"simulator: answers, mute (silent for good, or chattering for ever) or hung up (the\n"
		"process ended with its pseudo-terminal). *Same link* is a listing sent right after the\n"
		"failure to a device that still answers, on the same link, as the window's next request\n"
		"would be (the design does not say what it should give; a failure is named as a gap).\n"
		"*Next* is then the request after the fault: a\n"
		"reconnect (to the same device when it still answers, else to a fresh one), then the same\n"
		"operation done right and checked (entries, bytes). Every row also checks that only the\n"
		"request's own results came, one final result (entries before it for a listing), no data\n"
		"in a failed download, and an upload's host file unchanged. Faults with `#1` strike the first command of their kind only.\n\n"
		"| # | operation | fault | designed | result | log ends | took | device | same link | next "
		"| verdict |\n"
		"|---|---|---|---|---|---|---|---|---|---|---|\n");

	// KV_FAULT_CASES=3,17 runs only those rows (to look at one case by hand).
	std::vector<FaultCase> cases = Cases();
	std::vector<int> numbers;
	if (const char* only = getenv("KV_FAULT_CASES")) {
		std::istringstream list(only);
		for (std::string item; std::getline(list, item, ',');)
			numbers.push_back(atoi(item.c_str()));
	}
	std::atomic<size_t> next{0};
	const unsigned workers = std::min<unsigned>(12,
		std::max(4u, std::thread::hardware_concurrency()));
	std::vector<std::thread> threads;
	for (unsigned w = 0; w < workers; w++) {
		threads.emplace_back([&] {
			for (size_t i = next++; i < cases.size(); i = next++) {
				if (numbers.empty()
					|| std::find(numbers.begin(), numbers.end(), int(i + 1)) != numbers.end())
					RunCase(cases[i], int(i + 1), matrix);
			}
		});
	}
	for (std::thread& t : threads)
		t.join();
}

} // namespace
