#pragma once

// The device's console: reads command lines, echoes them and answers them.
//
// A command line ends with LF (the client sends CR LF); it is echoed exactly, and the reply
// follows: a status line that begins with a three-digit code, maybe data, and the prompt "> ".
// Control bytes other than CR, LF and TAB are dropped as they arrive, so stray XMODEM bytes left
// on the line by a failed transfer do not become part of the next command; with SetKeepControl
// the console is harsher, as many line editors are: it keeps every control byte on its command
// line, and BS (0x08) or DEL (0x7f) erases the byte before it (nothing on an empty line).
// Commands:
//
//   CR LF alone     the banner, whose first line is the 200 status, then the prompt
//   ls [-l] [DIR]   125 line, a header line, one line per entry, ".", 200 line, prompt
//                   (a data line that begins with "." is sent with one more "." in front)
//   get PATH        125 line, the file by XMODEM (the device sends), 200 line, prompt
//   put DIR         350 line, NAK: the file by XMODEM (the device receives), prompt
//
// Anything else, a missing file or directory, or a path outside the root gets an error status
// line and the prompt. A transfer cancelled by either side ends with a 426 line and the prompt.
// The faults of the plan are applied at the phases named in Faults.h.

#include <string>
#include <string_view>

#include "DeviceRoot.h"
#include "Faults.h"
#include "Link.h"
#include "Texts.h"
#include "Xmodem.h"

namespace wwsim {

class Transcript;

class Console : public FaultHooks {
public:
	Console(Link& link, const DeviceRoot& root, const Texts& texts, const FaultPlan& faults,
		const XmodemTiming& timing, Transcript* transcript);

	// Serves command lines until the link closes.
	void Run();

	// Keep control bytes on the command line and edit it with BS and DEL (see above).
	void SetKeepControl(bool keep) { fKeepControl = keep; }
	// After an upload: answer every EOT the sender repeats (true), or only its first, as standard
	// XMODEM receivers do (false).
	void SetAnswerEveryEot(bool every) { fAnswerEveryEot = every; }

	bool Strike(Phase phase, int block = 0) override;
	const Fault* Find(FaultKind kind, Phase phase = Phase::kNone, int block = 0) const override;

private:
	LinkStatus ReadLine(std::string* line);
	void Handle(const std::string& line);

	void Wake();
	void List(std::string_view argument);
	void Get(std::string_view argument);
	void Put(std::string_view argument);

	// Each returns false when the device has gone silent or hung up.
	bool Echo(const std::string& line);
	bool StatusLine(const char* code, const std::string& text); // the 125/350/banner line
	bool ClosingLine();
	void ErrorLine(const char* code, const std::string& text);
	void LookupError(Lookup lookup);
	void Prompt();
	void Chatter(const Fault* chatter);
	void Endless();
	void LateCancelAnswer();
	void GoSilent();
	void Note(const std::string& text);

	Link& fLink;
	const DeviceRoot& fRoot;
	const Texts& fTexts;
	const FaultPlan& fFaults;
	XmodemTiming fTiming;
	Transcript* fTranscript;

	Command fCommand = Command::kOther;
	int fOccurrence = 0;
	int fCounts[6] = {};
	bool fSilent = false;
	bool fKeepControl = false;
	bool fAnswerEveryEot = false;
};

} // namespace wwsim
