#pragma once

// Deterministic faults: what the simulated device does wrong, and when.
//
// A fault is written as [COMMAND[#N]:]KIND[:ARGUMENT...] (see Usage() for the list). The console
// numbers the commands of each kind as they arrive; a fault whose COMMAND is "any" matches every
// command, and one with "#N" only the N-th command of its kind. The console asks the plan at fixed
// points of each command (its phases) whether a fault strikes there; the plan itself keeps no state
// beyond the parsed list, so the same options always give the same behaviour.

#include <cstdint>
#include <string>
#include <vector>

namespace wwsim {

enum class Command { kAny, kWake, kList, kGet, kPut, kOther };

// The points of a command at which a fault can strike.
enum class Phase {
	kNone,
	kEcho,	  // right after the echo of the command line
	kStatus,  // right after the 125/350 line (the 200 banner line for the wake-up)
	kBlock,	  // get: after block N went out; put: after block N arrived, before its answer
	kEot,	  // get: after the EOT went out; put: after the first EOT arrived, before its ACK
	kClosing, // before the closing 200 line of a listing or download
	kPrompt	  // before the prompt
};

enum class FaultKind {
	kSilent,	// never answer the command, nor anything after it
	kStop,		// go silent for good at a phase
	kHangUp,	// close the pseudo-terminal at a phase
	kGarbage,	// send garbage instead of what belongs at a phase
	kRefuse,	// answer ls/get/put with an error line instead of 125/350
	kCorrupt,	// get: spoil block N the first K times it is sent
	kTwice,		// get: send block N once more after it was acknowledged
	kCancel,	// put: answer the block after N accepted blocks with CAN; get: send CAN CAN
	kNak,		// put: answer block N with NAK K times before accepting it
	kChatter,	// from a phase on (the echo unless named), send text lines for ever, never a prompt
	kNoPrompt,	// leave out the prompt
	kChunks,	// deliver all output in pieces of SIZE bytes, GAP ms apart
	kResendEot, // get: send the EOT K more times after it was acknowledged
	kLateCancel,  // answer a client's cancel only after MS ms
	kRefuseStore, // put: answer the end of file with 452 instead of storing the file
	kEndless,	  // from a phase on, send text without a line end for ever, never a prompt
	kRepeat,	  // get: after block N was acknowledged, send it again for every answer
	kStray		  // get: one byte on the line before block N goes out the first time
};

enum class Corruption { kChecksum, kNumber, kComplement, kHeader, kShort, kLong };

struct Fault {
	FaultKind kind = FaultKind::kSilent;
	Command command = Command::kAny;
	int occurrence = 0; // 0: every command of the kind
	Phase phase = Phase::kNone;
	int block = 0; // block index in the transfer, from 1 (cancel: N + 1); 0: any
	Corruption corruption = Corruption::kChecksum;
	int count = 1;		  // K of corrupt, nak and resend-eot
	int size = 0;		  // chunk size
	int milliseconds = 0; // chunk gap, chatter interval, late-cancel delay
	uint8_t byte = 0;	  // the stray byte
	std::string written;  // as written, for the transcript
};

class FaultPlan {
public:
	// Parses one fault and adds it. On failure returns false, sets *error and adds nothing.
	bool Add(const std::string& written, std::string* error);

	// The first fault of this kind that matches the command (the occurrence-th of its kind), and
	// for faults with a phase also the phase and, for kBlock, the block index. NULL when none.
	const Fault* Find(FaultKind kind, Command command, int occurrence, Phase phase = Phase::kNone,
		int block = 0) const;

	// The chunking fault, which is global. NULL when output is not chunked.
	const Fault* Chunks() const;

	bool IsEmpty() const { return fFaults.empty(); }

	static const char* Usage();

private:
	std::vector<Fault> fFaults;
};

} // namespace wwsim
