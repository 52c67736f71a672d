/*
 * Serves a command line over the link. Run reads one line at a time, Handle classifies and echoes
 * it, and a handler per command sends the status line, data and prompt. Handle sets fCommand and
 * fOccurrence before anything is sent, because every fault lookup goes through Find, which adds
 * these two. Sending steps that return false mean that a fault has taken over the device, so the
 * handler must return at once without closing line or prompt.
 */
#include "Console.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "DeviceRoot.h"
#include "Transcript.h"

namespace wwsim {

namespace {

// Garbage: no digits in front, bytes that are not Shift-JIS, and never the prompt.
const char kGarbageLine[] = "\x80\xfd#%garbage\xff?\x7f~\r\n";
const char kGarbagePrompt[] = "?\x80";
constexpr size_t kMaximumLine = 4096;


std::string
EntryLine(const DeviceEntry& entry)
{
	std::string line = entry.name;
	// Pads names to 17 columns: "rom0" gets 13 spaces and a 16-byte name gets one. Longer names
	// also get one space, which shifts their columns right but keeps the fields apart.
	line.append(entry.name.size() < 16 ? 17 - entry.name.size() : 1, ' ');
	line += entry.isDirectory ? 'd' : '-';
	line += (entry.mode & 0400) != 0 ? 'r' : '-';
	line += (entry.mode & 0200) != 0 ? 'w' : '-';
	line += 'x'; // every device file is an executable image
	time_t modified = static_cast<time_t>(entry.modified);
	tm parts;
	// UTC, so the listing does not depend on the host's time zone.
	gmtime_r(&modified, &parts);
	char tail[64];
	snprintf(tail, sizeof(tail), " %8lld %04d/%02d/%02d %02d:%02d",
		static_cast<long long>(entry.size), parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
		parts.tm_hour, parts.tm_min);
	return line + tail;
}


// One line of a dot-terminated list, with the leading dot doubled.
std::string
DataLine(const std::string& text)
{
	return (!text.empty() && text[0] == '.' ? "." : "") + text + "\r\n";
}


// Drops the first word and the spaces after it: "ls  -l rom0" gives "-l rom0", and a text without
// a space gives an empty view. The result points into the caller's string, which must outlive it.
std::string_view
Rest(std::string_view text)
{
	size_t space = text.find(' ');
	if (space == std::string_view::npos)
		return std::string_view();
	text.remove_prefix(space);
	while (!text.empty() && text.front() == ' ')
		text.remove_prefix(1);
	return text;
}

} // namespace


Console::Console(Link& link, const DeviceRoot& root, const Texts& texts, const FaultPlan& faults,
	const XmodemTiming& timing, Transcript* transcript) :
	fLink(link),
	fRoot(root),
	fTexts(texts),
	fFaults(faults),
	fTiming(timing),
	fTranscript(transcript)
{
}


void
Console::Run()
{
	while (!fLink.IsClosed()) {
		// A silent device still consumes its input but answers nothing. Nothing here clears
		// fSilent, so this lasts until the link closes.
		if (fSilent) {
			uint8_t scratch[4096];
			size_t count;
			fLink.Read(scratch, sizeof(scratch), &count, -1);
			continue;
		}
		std::string line;
		if (ReadLine(&line) != LinkStatus::kOk)
			continue;
		Handle(line);
	}
}


// Collects bytes up to and including LF. The line ending stays in the line because Echo sends it
// back unchanged and Handle relies on it. On a failed read the partial line is lost, since Run
// starts the next one afresh.
LinkStatus
Console::ReadLine(std::string* line)
{
	line->clear();
	for (;;) {
		uint8_t byte;
		LinkStatus status = fLink.ReadByte(&byte, -1);
		if (status != LinkStatus::kOk)
			return status;
		if (fKeepControl && (byte == 0x08 || byte == 0x7f)) {
			if (!line->empty())
				line->pop_back();
			continue;
		}
		// Without this filter a leftover 0x15 before "ls" would become part of the word, and the
		// command would be answered as unknown.
		if (!fKeepControl && byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t')
			continue;
		if (!fKeepControl && byte == 0x7f)
			continue;
		// Tested before the append, so a line never exceeds 4096 bytes. The 4097th byte starts a
		// new line and the rest is taken as a command; if that byte is the LF, the line counts as
		// blank and wakes the console.
		if (line->size() >= kMaximumLine)
			line->clear(); // an overlong line overflows the device's buffer
		*line += static_cast<char>(byte);
		if (byte == '\n')
			return LinkStatus::kOk;
	}
}


void
Console::Handle(const std::string& line)
{
	std::string_view text(line);
	// Needs a line that ends with LF, as ReadLine guarantees on success; on an empty view this
	// would be undefined.
	text.remove_suffix(1);
	if (!text.empty() && text.back() == '\r')
		text.remove_suffix(1);
	// Without a space, find gives npos and the word is the whole text. A leading space makes the
	// word empty, so " ls" is neither blank nor a list command and gets the 500 line.
	std::string_view word = text.substr(0, text.find(' '));
	bool blank = text.find_first_not_of(' ') == std::string_view::npos;

	if (blank)
		fCommand = Command::kWake;
	else if (word == "ls")
		fCommand = Command::kList;
	else if (word == "get")
		fCommand = Command::kGet;
	else if (word == "put")
		fCommand = Command::kPut;
	else
		fCommand = Command::kOther;
	// Counted per command and before the first Find, so the first "get" is occurrence 1 even if it
	// is then refused or fails.
	fOccurrence = ++fCounts[static_cast<int>(fCommand)];

	// Comes before the echo, so a silent fault swallows the command without a single byte in
	// reply.
	if (Find(FaultKind::kSilent) != nullptr) {
		GoSilent();
		return;
	}
	if (!Echo(line))
		return;
	if (fCommand != Command::kWake && fCommand != Command::kOther
		&& Find(FaultKind::kRefuse) != nullptr) {
		ErrorLine("450", fTexts.refused);
		Prompt();
		return;
	}
	switch (fCommand) {
		case Command::kWake:
			Wake();
			break;
		case Command::kList:
			List(Rest(text));
			break;
		case Command::kGet:
			Get(Rest(text));
			break;
		case Command::kPut:
			Put(Rest(text));
			break;
		default:
			ErrorLine("500", fTexts.unknown);
			Prompt();
			break;
	}
}


void
Console::Wake()
{
	if (StatusLine("200", fTexts.banner))
		Prompt();
}


void
Console::List(std::string_view argument)
{
	// Accepts "-l" only as a whole word: "-l rom0" leaves "rom0", while "-la" keeps its dash and
	// gets the 501 line below. The option does not change the listing.
	if (argument.substr(0, 2) == "-l" && (argument.size() == 2 || argument[2] == ' '))
		argument = Rest(argument);
	if (!argument.empty() && argument[0] == '-') {
		ErrorLine("501", fTexts.syntax);
		Prompt();
		return;
	}
	std::string directory;
	Lookup lookup = fRoot.ResolveDirectory(argument.empty() ? "/" : argument, &directory);
	std::vector<DeviceEntry> entries;
	// The entries are read before the 125 line goes out, so a failure can still be reported as an
	// ordinary error reply.
	if (lookup == Lookup::kOk && !fRoot.List(directory, &entries))
		lookup = Lookup::kNotFound;
	if (lookup != Lookup::kOk) {
		LookupError(lookup);
		return;
	}
	if (!StatusLine("125", fTexts.listing))
		return;
	fLink.Send(DataLine(fTexts.listHeader));
	for (const DeviceEntry& entry : entries)
		fLink.Send(DataLine(EntryLine(entry)));
	// Sent without DataLine, which would double the dot and turn the end mark into data.
	fLink.Send(".\r\n");
	if (ClosingLine())
		Prompt();
}


void
Console::Get(std::string_view argument)
{
	if (argument.empty()) {
		ErrorLine("501", fTexts.syntax);
		Prompt();
		return;
	}
	std::string file;
	std::string data;
	// The argument is everything after the command word, so a path may contain spaces. The file is
	// loaded whole before the 125 line, while an error reply is still possible.
	Lookup lookup = fRoot.ResolveFile(argument, &file);
	if (lookup == Lookup::kOk && !fRoot.ReadFile(file, &data))
		lookup = Lookup::kNotFound;
	if (lookup != Lookup::kOk) {
		LookupError(lookup);
		return;
	}
	if (!StatusLine("125", fTexts.sending))
		return;
	// The console passes itself as the fault hooks, which gives the transfer code access to Strike
	// and Find for single blocks.
	Transfer result = SendFile(fLink, data, fTiming, *this);
	// A halted transfer ends without error line or prompt, unlike a cancelled or abandoned one.
	if (result == Transfer::kHalted)
		return;
	if (result != Transfer::kDone) {
		Note(result == Transfer::kCancelled ? "download cancelled by the client"
											: "download given up");
		if (result == Transfer::kCancelled)
			LateCancelAnswer();
		ErrorLine("426", fTexts.aborted);
		Prompt();
		return;
	}
	if (ClosingLine())
		Prompt();
}


void
Console::Put(std::string_view argument)
{
	if (argument.empty()) {
		ErrorLine("501", fTexts.syntax);
		Prompt();
		return;
	}
	std::string directory;
	Lookup lookup = fRoot.ResolveDirectory(argument, &directory);
	if (lookup != Lookup::kOk) {
		LookupError(lookup);
		return;
	}
	if (!StatusLine("350", fTexts.receiving))
		return;
	std::string data;
	Transfer result = ReceiveFile(fLink, &data, fTiming, *this);
	if (result == Transfer::kHalted)
		return;
	if (result != Transfer::kDone) {
		Note(result == Transfer::kCancelled ? "upload cancelled by the client"
											: "upload given up or cancelled by the device");
		if (result == Transfer::kCancelled)
			LateCancelAnswer();
		ErrorLine("426", fTexts.aborted);
		Prompt();
		return;
	}
	std::string name;
	bool stored = false;
	// Leaves stored false without touching the directory, so the client gets the same 452 line as
	// for a real storage failure.
	if (const Fault* refuse = Find(FaultKind::kRefuseStore)) {
		Note("fault " + refuse->written);
	} else {
		stored = fRoot.Store(directory, data, &name);
		Note((stored ? "stored " : "could not store ") + std::to_string(data.size()) + " bytes as '"
			+ name + "'");
	}
	// A device that answers only the first EOT leaves the sender's others for its command line.
	if (fAnswerEveryEot)
		AcknowledgeRepeatedEot(fLink, fTiming);
	if (fLink.IsClosed())
		return;
	if (!stored)
		ErrorLine("452", fTexts.storeFailed);
	// A successful upload is answered by the prompt alone; no 200 line is sent.
	Prompt();
}


bool
Console::Echo(const std::string& line)
{
	if (Find(FaultKind::kGarbage, Phase::kEcho) != nullptr)
		fLink.Send(kGarbageLine);
	else
		fLink.Send(line);
	// Strikes after sending, so the client has seen the echo, or the garbage in its place, when
	// the fault sets in. StatusLine keeps the same order.
	return !Strike(Phase::kEcho);
}


bool
Console::StatusLine(const char* code, const std::string& text)
{
	if (Find(FaultKind::kGarbage, Phase::kStatus) != nullptr)
		fLink.Send(kGarbageLine);
	else
		fLink.Send(std::string(code) + " " + text + "\r\n");
	return !Strike(Phase::kStatus);
}


bool
Console::ClosingLine()
{
	// Here the strike comes first: the client has all the data but never gets the closing line.
	if (Strike(Phase::kClosing))
		return false;
	if (Find(FaultKind::kGarbage, Phase::kClosing) != nullptr)
		fLink.Send(kGarbageLine);
	else
		fLink.Send("200 " + fTexts.ok + "\r\n");
	return true;
}


// Has no fault phase of its own. Callers go on to Prompt, where faults of the prompt phase still
// apply.
void
Console::ErrorLine(const char* code, const std::string& text)
{
	fLink.Send(std::string(code) + " " + text + "\r\n");
}


// Sends the prompt as well, so callers only have to return.
void
Console::LookupError(Lookup lookup)
{
	switch (lookup) {
		case Lookup::kOutside:
			ErrorLine("553", fTexts.outside);
			break;
		case Lookup::kNotDirectory:
			ErrorLine("550", fTexts.notDirectory);
			break;
		case Lookup::kNotFile:
			ErrorLine("550", fTexts.notFile);
			break;
		default:
			ErrorLine("550", fTexts.notFound);
			break;
	}
	Prompt();
}


void
Console::Prompt()
{
	// With the no-prompt fault the console still listens, and the next command is handled as
	// usual.
	if (Strike(Phase::kPrompt) || Find(FaultKind::kNoPrompt) != nullptr)
		return;
	if (Find(FaultKind::kGarbage, Phase::kPrompt) != nullptr)
		fLink.Send(kGarbagePrompt);
	else
		fLink.Send("> ");
}


// Sends an unbroken run of text with no line end and returns only once the link is closed.
void
Console::Endless()
{
	const std::string text(1024, 'z');
	while (!fLink.IsClosed()) {
		fLink.Send(text);
		fLink.Flush();
		fLink.DiscardInput();
	}
}


void
Console::LateCancelAnswer()
{
	if (const Fault* late = Find(FaultKind::kLateCancel)) {
		Note("fault " + late->written);
		fLink.Pause(late->milliseconds);
	}
}


void
Console::Chatter(const Fault* chatter)
{
	Note("fault " + chatter->written);
	while (!fLink.IsClosed()) {
		fLink.Send(fTexts.chatter + "\r\n");
		fLink.Pause(chatter->milliseconds);
		fLink.DiscardInput();
	}
}


// Applies the first fault that matches, in the order chatter, endless, stop, hang-up. Chatter and
// endless hold control until the link closes; stop and hang-up return at once. In all four cases
// true tells the caller to send nothing more.
bool
Console::Strike(Phase phase, int block)
{
	if (const Fault* chatter = Find(FaultKind::kChatter, phase, block)) {
		Chatter(chatter);
		return true;
	}
	if (const Fault* endless = Find(FaultKind::kEndless, phase, block)) {
		Note("fault " + endless->written);
		Endless();
		return true;
	}
	if (const Fault* stop = Find(FaultKind::kStop, phase, block)) {
		Note("fault " + stop->written);
		GoSilent();
		return true;
	}
	if (const Fault* hangUp = Find(FaultKind::kHangUp, phase, block)) {
		Note("fault " + hangUp->written);
		fLink.HangUp();
		return true;
	}
	return false;
}


const Fault*
Console::Find(FaultKind kind, Phase phase, int block) const
{
	return fFaults.Find(kind, fCommand, fOccurrence, phase, block);
}


void
Console::GoSilent()
{
	Note("silent from now on");
	// Takes effect only when control is back in Run, so callers must return without sending.
	fSilent = true;
}


void
Console::Note(const std::string& text)
{
	if (fTranscript != nullptr)
		fTranscript->Note(text);
}

} // namespace wwsim
