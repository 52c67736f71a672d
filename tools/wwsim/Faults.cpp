#include "Faults.h"

#include <charconv>

namespace wwsim {

namespace {

std::vector<std::string>
Split(const std::string& text, char separator)
{
	std::vector<std::string> parts;
	std::string::size_type start = 0;
	for (;;) {
		std::string::size_type end = text.find(separator, start);
		parts.push_back(text.substr(start, end - start));
		if (end == std::string::npos)
			return parts;
		start = end + 1;
	}
}


bool
ParseNumber(const std::string& text, int minimum, int* value)
{
	const char* end = text.data() + text.size();
	auto [last, error] = std::from_chars(text.data(), end, *value);
	return error == std::errc() && last == end && !text.empty() && *value >= minimum;
}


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
	static const struct { const char* name; Command command; } kCommands[] = {
		{"any", Command::kAny}, {"wake", Command::kWake}, {"ls", Command::kList},
		{"get", Command::kGet}, {"put", Command::kPut},
	};
	for (const auto& entry : kCommands) {
		if (name == entry.name) {
			*command = entry.command;
			return true;
		}
	}
	return false;
}


bool
ParsePhase(const std::string& text, Phase* phase)
{
	static const struct { const char* name; Phase phase; } kPhases[] = {
		{"echo", Phase::kEcho}, {"status", Phase::kStatus}, {"block", Phase::kBlock},
		{"eot", Phase::kEot}, {"closing", Phase::kClosing}, {"prompt", Phase::kPrompt},
	};
	for (const auto& entry : kPhases) {
		if (text == entry.name) {
			*phase = entry.phase;
			return true;
		}
	}
	return false;
}


bool
ParseCorruption(const std::string& text, Corruption* corruption)
{
	static const struct { const char* name; Corruption corruption; } kKinds[] = {
		{"checksum", Corruption::kChecksum}, {"number", Corruption::kNumber},
		{"complement", Corruption::kComplement}, {"header", Corruption::kHeader},
		{"short", Corruption::kShort}, {"long", Corruption::kLong},
	};
	for (const auto& entry : kKinds) {
		if (text == entry.name) {
			*corruption = entry.corruption;
			return true;
		}
	}
	return false;
}


bool
CommandMatches(Command faultCommand, Command command)
{
	return faultCommand == Command::kAny || faultCommand == command;
}

}	// namespace


bool
FaultPlan::Add(const std::string& written, std::string* error)
{
	std::vector<std::string> parts = Split(written, ':');
	Fault fault;
	fault.written = written;
	size_t next = 0;
	if (ParseCommand(parts[0], &fault.command, &fault.occurrence))
		next = 1;
	else if (parts[0].find('#') != std::string::npos) {
		*error = "bad command in fault '" + written + "'";
		return false;
	}
	if (next >= parts.size()) {
		*error = "fault '" + written + "' names no kind";
		return false;
	}
	const std::string kind = parts[next++];
	std::vector<std::string> args(parts.begin() + next, parts.end());
	auto fail = [&](const std::string& why) {
		*error = "fault '" + written + "': " + why;
		return false;
	};
	auto needCommand = [&](Command only) {
		if (fault.command == Command::kAny) {
			fault.command = only;
			return true;
		}
		return fault.command == only;
	};

	if (kind == "silent" || kind == "no-prompt" || kind == "refuse") {
		if (!args.empty())
			return fail("takes no arguments");
		fault.kind = kind == "silent" ? FaultKind::kSilent
			: kind == "no-prompt" ? FaultKind::kNoPrompt : FaultKind::kRefuse;
		if (fault.kind == FaultKind::kRefuse && fault.command == Command::kWake)
			return fail("only ls, get and put can be refused");
	} else if (kind == "stop" || kind == "hangup" || kind == "garbage" || kind == "endless") {
		fault.kind = kind == "stop" ? FaultKind::kStop
			: kind == "hangup" ? FaultKind::kHangUp
			: kind == "garbage" ? FaultKind::kGarbage : FaultKind::kEndless;
		if (args.empty() || !ParsePhase(args[0], &fault.phase))
			return fail("needs a phase: echo, status, block:N, eot, closing or prompt");
		size_t expected = 1;
		if (fault.phase == Phase::kBlock) {
			if (args.size() < 2 || !ParseNumber(args[1], 1, &fault.block))
				return fail("block needs a block index from 1");
			expected = 2;
		}
		if (args.size() != expected)
			return fail("too many arguments");
		if (fault.kind == FaultKind::kGarbage
			&& (fault.phase == Phase::kBlock || fault.phase == Phase::kEot)
			&& !needCommand(Command::kPut))
			return fail("garbage at a block or the EOT is an answer byte of put");
	} else if (kind == "corrupt") {
		fault.kind = FaultKind::kCorrupt;
		if (!needCommand(Command::kGet))
			return fail("only blocks of get can be corrupted");
		if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[0], 1, &fault.block)
			|| !ParseCorruption(args[1], &fault.corruption)
			|| (args.size() == 3 && !ParseNumber(args[2], 1, &fault.count)))
			return fail("needs N:HOW[:K], HOW one of checksum, number, complement, header, short, "
				"long");
	} else if (kind == "twice") {
		fault.kind = FaultKind::kTwice;
		if (!needCommand(Command::kGet))
			return fail("only blocks of get can be sent twice");
		if (args.size() != 1 || !ParseNumber(args[0], 1, &fault.block))
			return fail("needs a block index from 1");
	} else if (kind == "cancel") {
		fault.kind = FaultKind::kCancel;
		if (fault.command != Command::kGet && !needCommand(Command::kPut))
			return fail("only get and put can be cancelled by the device");
		if (args.size() != 1 || !ParseNumber(args[0], 0, &fault.block))
			return fail("needs the number of blocks to accept first");
		fault.block++;		// the block that gets the CAN
	} else if (kind == "nak") {
		fault.kind = FaultKind::kNak;
		if (!needCommand(Command::kPut))
			return fail("only blocks of put are answered by the device");
		if (args.empty() || args.size() > 2 || !ParseNumber(args[0], 1, &fault.block)
			|| (args.size() == 2 && !ParseNumber(args[1], 1, &fault.count)))
			return fail("needs N[:K]");
	} else if (kind == "chatter") {
		fault.kind = FaultKind::kChatter;
		fault.milliseconds = 100;
		if (args.size() > 1 || (args.size() == 1 && !ParseNumber(args[0], 1, &fault.milliseconds)))
			return fail("takes an optional interval in milliseconds");
	} else if (kind == "resend-eot") {
		fault.kind = FaultKind::kResendEot;
		if (!needCommand(Command::kGet))
			return fail("only the EOT of get is resent");
		if (args.size() > 1 || (args.size() == 1 && !ParseNumber(args[0], 1, &fault.count)))
			return fail("takes an optional count");
	} else if (kind == "late-cancel") {
		fault.kind = FaultKind::kLateCancel;
		if (fault.command != Command::kAny && fault.command != Command::kGet
			&& fault.command != Command::kPut)
			return fail("only get and put can be cancelled");
		if (args.size() != 1 || !ParseNumber(args[0], 0, &fault.milliseconds))
			return fail("needs the delay in milliseconds");
	} else if (kind == "refuse-store") {
		fault.kind = FaultKind::kRefuseStore;
		if (!needCommand(Command::kPut))
			return fail("only put stores a file");
		if (!args.empty())
			return fail("takes no arguments");
	} else if (kind == "repeat") {
		fault.kind = FaultKind::kRepeat;
		if (!needCommand(Command::kGet))
			return fail("only blocks of get can be repeated");
		if (args.size() != 1 || !ParseNumber(args[0], 1, &fault.block))
			return fail("needs a block index from 1");
	} else if (kind == "chunks") {
		fault.kind = FaultKind::kChunks;
		fault.milliseconds = 10;
		if (fault.command != Command::kAny || fault.occurrence != 0)
			return fail("chunks applies to all output; it takes no command");
		if (args.empty() || args.size() > 2 || !ParseNumber(args[0], 1, &fault.size)
			|| (args.size() == 2 && !ParseNumber(args[1], 0, &fault.milliseconds)))
			return fail("needs SIZE[:GAP_MS]");
	} else
		return fail("unknown kind '" + kind + "'");

	fFaults.push_back(fault);
	return true;
}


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
		if (fault.block != 0 && fault.block != block)
			continue;
		return &fault;
	}
	return nullptr;
}


const Fault*
FaultPlan::Chunks() const
{
	for (const Fault& fault : fFaults) {
		if (fault.kind == FaultKind::kChunks)
			return &fault;
	}
	return nullptr;
}


const char*
FaultPlan::Usage()
{
	return
		"Faults (--fault FAULT, repeatable; FAULT is [COMMAND[#N]:]KIND[:ARG...]):\n"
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
		"    chatter[:MS]        after the echo, send a text line every MS ms (default\n"
		"                        100) for ever, never a prompt\n"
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
		"    chunks:SIZE[:GAP]   write all output in pieces of at most SIZE bytes, GAP ms\n"
		"                        (default 10) apart; piece boundaries fall at multiples of\n"
		"                        SIZE counted over the whole output\n"
		"  Examples: --fault get:corrupt:3:checksum:2  --fault put#2:cancel:5\n"
		"            --fault wake:garbage:status  --fault ls:stop:closing  --fault chunks:1:2\n";
}

}	// namespace wwsim
