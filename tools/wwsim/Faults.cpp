/*
 * Turns fault options such as "put#2:cancel:5" into Fault records and looks them up again for the
 * caller. Add splits the text at the colons, takes an optional command off the front, finds the
 * kind in the kKinds table and lets that row decide which commands and arguments fit. CommandFits
 * and TakeSlot interpret the rows, so a kind that reuses their rules needs just a new row. A fault
 * joins the list after all checks have passed, and Find and Chunks scan that list in the order of
 * adding, so the first match wins.
 */
#include "Faults.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <climits>
#include <cstdint>

namespace wwsim {

namespace {

// Empty pieces are kept: "a::b" gives "a", "" and "b", and empty text gives one empty piece. The
// result therefore has at least one element, which lets Add read parts[0] unchecked.
std::vector<std::string>
Split(const std::string& text, char separator)
{
	std::vector<std::string> parts;
	std::string::size_type start = 0;
	for (;;) {
		std::string::size_type end = text.find(separator, start);
		// For the last piece end is npos; the count then reaches past the text and substr cuts it
		// to what is left.
		parts.push_back(text.substr(start, end - start));
		if (end == std::string::npos)
			return parts;
		start = end + 1;
	}
}


// The whole text must be one decimal number: "3x", " 3" and "+3" fail, as does a value too large
// for int. A number below minimum has already been stored when this returns false, so *value means
// nothing after a failure.
bool
ParseNumber(const std::string& text, int minimum, int* value)
{
	const char* end = text.data() + text.size();
	auto [last, error] = std::from_chars(text.data(), end, *value);
	return error == std::errc() && last == end && !text.empty() && *value >= minimum;
}


// Takes NAME or NAME#N and leaves *occurrence at 0 when there is no '#'. Both "get#0" and
// "silent#2" fail; Add tells these from a plain kind name by the '#'.
bool
ParseCommand(const std::string& text, Command* command, int* occurrence)
{
	std::string name = text;
	*occurrence = 0;
	std::string::size_type hash = text.find('#');
	if (hash != std::string::npos) {
		name = text.substr(0, hash);
		if (!ParseNumber(text.substr(hash + 1), 1, occurrence))
			return false;
	}
	// Add tries the first part as a command before it tries it as a kind, so a new kind must not
	// share one of these names.
	static const struct {
		const char* name;
		Command command;
	} kCommands[] = {
		{"any", Command::kAny},
		{"wake", Command::kWake},
		{"ls", Command::kList},
		{"get", Command::kGet},
		{"put", Command::kPut},
	};
	for (const auto& entry : kCommands) {
		if (name == entry.name) {
			*command = entry.command;
			return true;
		}
	}
	return false;
}


// Phase::kNone has no word, so it cannot be written in an option. "block" is accepted here without
// its index, which TakeSlot reads from the next argument.
bool
ParsePhase(const std::string& text, Phase* phase)
{
	static const struct {
		const char* name;
		Phase phase;
	} kPhases[] = {
		{"echo", Phase::kEcho},
		{"status", Phase::kStatus},
		{"block", Phase::kBlock},
		{"eot", Phase::kEot},
		{"closing", Phase::kClosing},
		{"prompt", Phase::kPrompt},
	};
	for (const auto& entry : kPhases) {
		if (text == entry.name) {
			*phase = entry.phase;
			return true;
		}
	}
	return false;
}


// The same words stand in the error text of the corrupt row and in Usage(), and have to be kept in
// step by hand.
bool
ParseCorruption(const std::string& text, Corruption* corruption)
{
	static const struct {
		const char* name;
		Corruption corruption;
	} kKinds[] = {
		{"checksum", Corruption::kChecksum},
		{"number", Corruption::kNumber},
		{"complement", Corruption::kComplement},
		{"header", Corruption::kHeader},
		{"short", Corruption::kShort},
		{"long", Corruption::kLong},
	};
	for (const auto& entry : kKinds) {
		if (text == entry.name) {
			*corruption = entry.corruption;
			return true;
		}
	}
	return false;
}


// The wildcard works on the fault's side alone: a fault for get does not match a query for kAny. A
// fault for "any" also covers kOther, which ParseCommand has no name for.
bool
CommandMatches(Command faultCommand, Command command)
{
	return faultCommand == Command::kAny || faultCommand == command;
}


// What may follow a kind's name, one colon-separated argument (a phase at a block: two) each.
enum class Slot : uint8_t {
	// Must stay the first enumerator: rows leave unused slots zero-initialized, and TakeArguments
	// stops at the first kNone.
	kNone,
	kPhase,	   // echo, status, block:N, eot, closing or prompt
	kBlock,	   // a block index from 1
	kAccepted, // blocks accepted first, from 0: the fault strikes the one after them
	kHow,	   // how a block is spoilt
	kCount,	   // K, from 1
	kInterval, // milliseconds, from 1
	kDelay,	   // milliseconds, from 0
	kSize,	   // bytes, from 1
	kByte	   // a byte value, 0 to 255 (0x.. and 0... as in C)
};

// Which COMMAND a kind may be given, and what "any" (or none) then means.
enum class Commands : uint8_t {
	kEvery,			  // any command
	kNotWake,		  // ls, get and put
	kGet,			  // get only; none named means get
	kPut,			  // put only; none named means put
	kGetOrPut,		  // get or put; none named means either
	kGetOrPutElsePut, // get or put; none named means put
	kPutForAnswers,	  // any command, but at a block or the EOT (an answer byte) put only
	kGlobal			  // no command at all: the fault applies to all output
};

struct KindEntry {
	const char* name;
	FaultKind kind;
	Commands commands;
	// May be null for kEvery, which CommandFits does not reject; under another rule Add would
	// append a null pointer to a string.
	const char* commandError;	// when the command named does not fit
	Slot slots[3];				// the arguments, in order
	// Counted from the front, so required slots must come before optional ones.
	int required;				// how many of the slots must be given; the rest are optional
	const char* argumentError;	// when the arguments do not fit (a phase has its own errors)
	Phase phase = Phase::kNone; // the phase when none is given
	int milliseconds = 0;		// the interval or gap when none is given
	uint8_t byte = 0;			// the stray byte when none is given
};

constexpr char kTakesNone[] = "takes no arguments";
// Reported when the phase was good but something follows it, as in "stop:echo:5". A missing or
// unknown phase gets kNeedsPhase instead.
constexpr char kPhaseOnly[] = "too many arguments";

const KindEntry kKinds[] = {
	{"silent", FaultKind::kSilent, Commands::kEvery, nullptr, {}, 0, kTakesNone},
	{"no-prompt", FaultKind::kNoPrompt, Commands::kEvery, nullptr, {}, 0, kTakesNone},
	{"refuse", FaultKind::kRefuse, Commands::kNotWake, "only ls, get and put can be refused", {}, 0,
		kTakesNone},
	{"stop", FaultKind::kStop, Commands::kEvery, nullptr, {Slot::kPhase}, 1, kPhaseOnly},
	{"hangup", FaultKind::kHangUp, Commands::kEvery, nullptr, {Slot::kPhase}, 1, kPhaseOnly},
	{"endless", FaultKind::kEndless, Commands::kEvery, nullptr, {Slot::kPhase}, 1, kPhaseOnly},
	{"garbage", FaultKind::kGarbage, Commands::kPutForAnswers,
		"garbage at a block or the EOT is an answer byte of put", {Slot::kPhase}, 1, kPhaseOnly},
	{"corrupt", FaultKind::kCorrupt, Commands::kGet, "only blocks of get can be corrupted",
		{Slot::kBlock, Slot::kHow, Slot::kCount}, 2,
		"needs N:HOW[:K], HOW one of checksum, number, complement, header, short, long"},
	{"twice", FaultKind::kTwice, Commands::kGet, "only blocks of get can be sent twice",
		{Slot::kBlock}, 1, "needs a block index from 1"},
	{"cancel", FaultKind::kCancel, Commands::kGetOrPutElsePut,
		"only get and put can be cancelled by the device", {Slot::kAccepted}, 1,
		"needs the number of blocks to accept first"},
	{"nak", FaultKind::kNak, Commands::kPut, "only blocks of put are answered by the device",
		{Slot::kBlock, Slot::kCount}, 1, "needs N[:K]"},
	{"chatter", FaultKind::kChatter, Commands::kEvery, nullptr, {Slot::kPhase, Slot::kInterval}, 0,
		"takes an optional phase and an optional interval in milliseconds", Phase::kEcho, 100},
	{"resend-eot", FaultKind::kResendEot, Commands::kGet, "only the EOT of get is resent",
		{Slot::kCount}, 0, "takes an optional count"},
	{"late-cancel", FaultKind::kLateCancel, Commands::kGetOrPut,
		"only get and put can be cancelled", {Slot::kDelay}, 1, "needs the delay in milliseconds"},
	{"refuse-store", FaultKind::kRefuseStore, Commands::kPut, "only put stores a file", {}, 0,
		kTakesNone},
	{"repeat", FaultKind::kRepeat, Commands::kGet, "only blocks of get can be repeated",
		{Slot::kBlock}, 1, "needs a block index from 1"},
	{"chunks", FaultKind::kChunks, Commands::kGlobal,
		"chunks applies to all output; it takes no command", {Slot::kSize, Slot::kDelay}, 1,
		"needs SIZE[:GAP_MS]", Phase::kNone, 10},
	{"stray", FaultKind::kStray, Commands::kGet, "only blocks of get are sent by the device",
		{Slot::kBlock, Slot::kByte}, 1, "needs N[:BYTE], BYTE from 0 to 255", Phase::kNone, 0,
		0xff},
};


constexpr char kNeedsPhase[] = "needs a phase: echo, status, block:N, eot, closing or prompt";
constexpr char kNeedsBlock[] = "block needs a block index from 1";


const KindEntry*
FindKind(const std::string& name)
{
	for (const KindEntry& entry : kKinds) {
		if (name == entry.name)
			return &entry;
	}
	return nullptr;
}


// Whether the fault's command fits the kind; narrows "any" where the kind says what it means.
bool
CommandFits(Commands commands, Fault* fault)
{
	Command& command = fault->command;
	// Turns "any" into the one command the kind works with, then tests for it. The change goes
	// through the reference into the fault, so a second call sees the narrowed command and agrees
	// with the first.
	auto only = [&](Command one) {
		if (command == Command::kAny)
			command = one;
		return command == one;
	};
	switch (commands) {
		case Commands::kEvery:
			return true;
		case Commands::kNotWake:
			return command != Command::kWake;
		case Commands::kGet:
			return only(Command::kGet);
		case Commands::kPut:
			return only(Command::kPut);
		// "any" stays as it is, because a Fault holds a single command and cannot say "get or
		// put".
		case Commands::kGetOrPut:
			return command == Command::kAny || command == Command::kGet || command == Command::kPut;
		case Commands::kGetOrPutElsePut:
			// Get is tested first so that it survives; "cancel:5" becomes a put fault, while
			// "ls:cancel:5" fails.
			return command == Command::kGet || only(Command::kPut);
		case Commands::kPutForAnswers:
			// On Add's first call the phase is still kNone, so the test passes and "any" is kept.
			// On the second, "garbage:block:3" becomes a put fault, "garbage:echo" stays "any" and
			// "get:garbage:eot" is rejected.
			return (fault->phase != Phase::kBlock && fault->phase != Phase::kEot)
				|| only(Command::kPut);
		case Commands::kGlobal:
			// "any:chunks:1" passes, but "any#2:chunks:1" does not, since a global fault has no
			// N-th command.
			return command == Command::kAny && fault->occurrence == 0;
	}
	return false;
}


// Takes one slot's argument from args[*next] (a phase at a block takes two). On failure sets *why
// when the slot has a message of its own.
bool
TakeSlot(Slot slot, const std::vector<std::string>& args, size_t* next, Fault* fault,
	const char** why)
{
	// The caller must have checked that an argument is left.
	const std::string& text = args[(*next)++];
	switch (slot) {
		case Slot::kPhase:
			if (!ParsePhase(text, &fault->phase)) {
				*why = kNeedsPhase;
				return false;
			}
			if (fault->phase != Phase::kBlock)
				return true;
			// "stop:block:4" uses two arguments and sets block to 4. The size test comes first
			// because the index may be missing, as in "stop:block".
			if (*next < args.size() && ParseNumber(args[*next], 1, &fault->block)) {
				(*next)++;
				return true;
			}
			*why = kNeedsBlock;
			return false;
		case Slot::kBlock:
			return ParseNumber(text, 1, &fault->block);
		case Slot::kAccepted:
			// INT_MAX is refused so that the increment cannot overflow. "cancel:5" stores block 6
			// and "cancel:0" stores 1, which keeps 0 free to mean any block.
			if (!ParseNumber(text, 0, &fault->block) || fault->block == INT_MAX)
				return false;
			fault->block++;
			return true;
		case Slot::kHow:
			return ParseCorruption(text, &fault->corruption);
		case Slot::kCount:
			return ParseNumber(text, 1, &fault->count);
		case Slot::kInterval:
			return ParseNumber(text, 1, &fault->milliseconds);
		case Slot::kDelay:
			return ParseNumber(text, 0, &fault->milliseconds);
		case Slot::kSize:
			return ParseNumber(text, 1, &fault->size);
		case Slot::kByte: {
			char* end = nullptr;
			// strtol sets errno on overflow but does not clear it on success, so an old value
			// would look like a failure.
			errno = 0;
			long value = strtol(text.c_str(), &end, 0);
			// Empty text needs its own test: strtol returns 0 with end at the terminator, which
			// would pass for the byte 0.
			if (text.empty() || errno != 0 || *end != '\0' || value < 0 || value > 255)
				return false;
			fault->byte = static_cast<uint8_t>(value);
			return true;
		}
		case Slot::kNone:
			break;
	}
	return false;
}


// Fills *fault from the arguments after the kind's name, as the kind's slots say.
bool
TakeArguments(const KindEntry& entry, const std::vector<std::string>& args, Fault* fault,
	const char** why)
{
	// Arguments and slots are counted apart, because a phase at a block takes two arguments and a
	// skipped phase takes none. For "chatter:50" the phase slot is passed over, the default echo
	// stays and 50 becomes the interval.
	size_t next = 0;
	for (int i = 0; i < 3 && entry.slots[i] != Slot::kNone; i++) {
		if (next == args.size()) {
			if (i < entry.required && entry.slots[i] == Slot::kPhase)
				*why = kNeedsPhase;
			// "nak:3" runs out at slot 1 with one required and passes, keeping the count of 1;
			// "corrupt:3" runs out there with two required and fails.
			return i >= entry.required;
		}
		// An optional phase that is not given leaves its argument to the next slot.
		Phase phase;
		if (i >= entry.required && entry.slots[i] == Slot::kPhase
			&& !ParsePhase(args[next], &phase))
			continue;
		if (!TakeSlot(entry.slots[i], args, &next, fault, why))
			return false;
	}
	// Leftovers are an error: "silent:" carries one empty argument and fails, as does
	// "chatter:50:echo", whose phase comes too late.
	return next == args.size();
}

} // namespace


bool
FaultPlan::Add(const std::string& written, std::string* error)
{
	std::vector<std::string> parts = Split(written, ':');
	Fault fault;
	fault.written = written;
	size_t next = 0;
	// A first part that is no command is left to be read as the kind, so "silent" and "any:silent"
	// mean the same. With a '#' it is reported as a bad command.
	if (ParseCommand(parts[0], &fault.command, &fault.occurrence))
		next = 1;
	else if (parts[0].find('#') != std::string::npos) {
		*error = "bad command in fault '" + written + "'";
		return false;
	}
	// "get" ends here, while "get:" has an empty second part and fails below as an unknown kind.
	if (next >= parts.size()) {
		*error = "fault '" + written + "' names no kind";
		return false;
	}
	const KindEntry* entry = FindKind(parts[next]);
	if (entry == nullptr) {
		*error = "fault '" + written + "': unknown kind '" + parts[next] + "'";
		return false;
	}
	fault.kind = entry->kind;
	// The row's defaults go in before the arguments are read, so that given arguments overwrite
	// them.
	fault.phase = entry->phase;
	fault.milliseconds = entry->milliseconds;
	fault.byte = entry->byte;
	// The general message, which TakeArguments replaces when the phase is at fault.
	const char* why = entry->argumentError;
	std::vector<std::string> args(parts.begin() + next + 1, parts.end());
	// The command is checked before the arguments and again after them, for the kinds whose
	// rule depends on the phase.
	bool fits = CommandFits(entry->commands, &fault);
	if (fits && TakeArguments(*entry, args, &fault, &why)) {
		fits = CommandFits(entry->commands, &fault);
		if (fits) {
			fFaults.push_back(fault);
			return true;
		}
	}
	// fits is still true when the arguments failed, so their message stands. A wrong command is
	// found first: "ls:corrupt" is told about the command, not about the missing arguments.
	if (!fits)
		why = entry->commandError;
	*error = "fault '" + written + "': " + why;
	return false;
}


// Zero and kNone are wildcards in the stored fault, not in the query: a fault for block 3 is not
// found when block is left at 0. The count is not consulted and nothing is marked as used, so
// striking K times is up to the caller. The pointer leads into fFaults, and a later Add may
// invalidate it.
const Fault*
FaultPlan::Find(FaultKind kind, Command command, int occurrence, Phase phase, int block) const
{
	for (const Fault& fault : fFaults) {
		if (fault.kind != kind || !CommandMatches(fault.command, command))
			continue;
		if (fault.occurrence != 0 && fault.occurrence != occurrence)
			continue;
		if (fault.phase != Phase::kNone && fault.phase != phase)
			continue;
		// The block is compared whatever the phase: "put#2:cancel:5" has no phase and strikes at
		// block 6 of the second put.
		if (fault.block != 0 && fault.block != block)
			continue;
		return &fault;
	}
	return nullptr;
}


// No command is compared, since CommandFits lets chunks through only with "any" and no number. Of
// several chunks faults the first one counts.
const Fault*
FaultPlan::Chunks() const
{
	for (const Fault& fault : fFaults) {
		if (fault.kind == FaultKind::kChunks)
			return &fault;
	}
	return nullptr;
}


// Kept by hand beside the tables: a new kind or phase, or a changed default such as the 100 ms of
// chatter, has to be repeated here.
const char*
FaultPlan::Usage()
{
	return "Faults (--fault FAULT, repeatable; FAULT is [COMMAND[#N]:]KIND[:ARG...]):\n"
		   "  COMMAND is wake (CR LF alone), ls, get, put or any (the default); #N picks the\n"
		   "  N-th command of that kind only (counting from 1), otherwise every one matches.\n"
		   "  PHASE is one of\n"
		   "    echo       right after the echo of the command line\n"
		   "    status     right after the 125/350 line (wake: after the 200 banner line)\n"
		   "    block:N    get: after block N went out; put: after block N arrived, unanswered\n"
		   "    eot        get: after the EOT went out; put: after the first EOT, unanswered\n"
		   "    closing    before the closing 200 line (ls, get)\n"
		   "    prompt     before the prompt\n"
		   "  Kinds:\n"
		   "    silent              never answer (from the matching command on, say nothing)\n"
		   "    stop:PHASE          go silent for good at PHASE (input is read and dropped)\n"
		   "    hangup:PHASE        close the pseudo-terminal at PHASE and exit\n"
		   "    garbage:PHASE       send garbage instead of the echo, the status line, the\n"
		   "                        closing line or the prompt; put:garbage:block:N and\n"
		   "                        put:garbage:eot answer with a garbage byte\n"
		   "    refuse              answer ls/get/put with an error line instead of 125/350\n"
		   "    corrupt:N:HOW[:K]   get: spoil block N the first K times (default 1); HOW is\n"
		   "                        checksum, number, complement, header, short (100 bytes)\n"
		   "                        or long (133 bytes)\n"
		   "    twice:N             get: send block N again after it was acknowledged\n"
		   "    cancel:N            put: accept N blocks, answer the next one with CAN;\n"
		   "                        get: after N blocks, send CAN CAN instead of the next\n"
		   "    nak:N[:K]           put: answer block N with NAK K times (default 1)\n"
		   "    chatter[:PHASE][:MS]\n"
		   "                        from PHASE on (default echo), send a text line every MS\n"
		   "                        ms (default 100) for ever, never a prompt; chatter:prompt\n"
		   "                        is a program running on the device in place of the prompt\n"
		   "    no-prompt           leave out the prompt\n"
		   "    resend-eot[:K]      get: send the EOT K more times (default 1) after its ACK,\n"
		   "                        as a device that did not hear the ACK does\n"
		   "    late-cancel:MS      answer a cancel from the client (426 and the prompt) only\n"
		   "                        after MS ms\n"
		   "    refuse-store        put: answer the end of file with 452 and store nothing\n"
		   "    endless:PHASE       from PHASE on, send text without a line end for ever,\n"
		   "                        never a prompt (put:endless:block:N instead of the answer)\n"
		   "    repeat:N            get: after block N was acknowledged, send it again for\n"
		   "                        every answer, for ever\n"
		   "    stray:N[:BYTE]      get: one BYTE (default 0xff) on the line before block N\n"
		   "                        goes out the first time, as line noise\n"
		   "    chunks:SIZE[:GAP]   write all output in pieces of at most SIZE bytes, GAP ms\n"
		   "                        (default 10) apart; piece boundaries fall at multiples of\n"
		   "                        SIZE counted over the whole output\n"
		   "  Examples: --fault get:corrupt:3:checksum:2  --fault put#2:cancel:5\n"
		   "            --fault wake:garbage:status  --fault ls:stop:closing  --fault chunks:1:2\n";
}

} // namespace wwsim
