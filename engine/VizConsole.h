#pragma once

// The pure parts of the console dialogue: decoders that take the device's bytes chunk by chunk
// and say what the engine must do next, the XMODEM block checks, the command-line builders, the
// directory join and the Shift-JIS conversions of names. Nothing here touches the port, the
// lock or the log; the command handlers feed these with what they read, and the tests feed them
// tables of replies split at every byte boundary.

#include <DataIO.h>
#include <String.h>
#include <SupportDefs.h>

#include <string>
#include <unordered_map>

#include "MallocIOReader.h"

namespace VizConsole {

// --- Connect handshake ---------------------------------------------------------------------

// True when a space at an offset from newFrom on (at least 1) follows a '>' in reply.
bool FindPrompt(const uint8* reply, size_t length, size_t newFrom);

// The offset of the status: the first decimal digit among the first five bytes, or 5 when none
// of them is one; never past length.
size_t StatusPosition(const uint8* reply, size_t length);

// True when the three bytes at offset are "200" (fewer than three bytes left is a mismatch).
bool StatusIsDone(const uint8* reply, size_t length, size_t offset);

// The reply of one device during the handshake.
class ConnectReply {
public:
	enum Result { kMore, kAnswered, kOverflow };

	// kAnswered once a prompt "> " has come (across chunks too), kOverflow once more than the
	// limit arrived without one, kMore otherwise. B_NO_MEMORY is reported as kOverflow.
	Result Append(const void* bytes, size_t count);

	const uint8* Bytes() const;
	size_t Length() const;
	size_t StatusOffset() const { return StatusPosition(Bytes(), Length()); }
	bool StatusOk() const { return StatusIsDone(Bytes(), Length(), StatusOffset()); }

private:
	BMallocIO fBuffer;
};

// --- Listing -------------------------------------------------------------------------------

// One entry of a listing, as the device wrote it.
struct ListEntry {
	BString name; // the device's bytes; "/" appended for a directory
	bool hasSize = false;
	int64 size = 0; // the size field, when the line gives one
	BString time;	// the device's bytes of the time behind the size; may be empty
};

// An entry line: the name before the first space, "/" appended when the first character after
// the run of spaces is 'd'. False (nothing to report) for a line without a space and for the
// names "." and "..". Behind the attributes the line may give the size (a run of decimal
// digits, at most 18 of them, ended by a space or the line's end) and behind it the time (the
// rest of the line without its leading and trailing spaces); a line without them gives a name
// alone.
bool ParseListEntry(const BString& line, BString& name);
bool ParseListEntry(const BString& line, ListEntry& entry);

// True when line (as the line reader gives it) is the device's echo of command (a command line
// with or without its line end): the command's text at the end of the line, with nothing in
// front of it but a prompt or prompts left from before ('>', spaces) and control bytes (a
// cancel's remains, a console that echoes its erases).
bool IsEchoOf(const BString& line, const BString& command);

// The reply to "ls -l": echo, "125", one more line, entries, ".", "200", prompt. Made with the
// command line, the reply starts at the device's echo of it: lines before the echo are what the
// previous exchange left on the line (a late answer to a cancel) and are passed over, up to
// kVizEchoLimit bytes; past that the reply is kUnreadable. A "125" line before any echo is
// taken as the status behind an echo the device garbled or left out. Made without the command,
// the first line is taken as the echo whatever it holds.
class ListingReply {
public:
	enum Result { kNeedMore, kEntry, kFailed, kUnreadable, kComplete };

	ListingReply();
	explicit ListingReply(const BString& command);

	status_t Append(const void* bytes, size_t count);
	// Takes the next step: kEntry with name set (the device's bytes, unconverted) for each
	// entry; kFailed for a status line that is not the expected one (three digits: the device
	// refused), kUnreadable for a line that is no status line at all where one is due;
	// kComplete once the "200" line was seen and everything received ends with the prompt;
	// kNeedMore otherwise. Call it until it returns anything but kEntry.
	Result Next(BString& name);
	// The same, with the size and time the entry line gives.
	Result Next(ListEntry& entry);

	int32 State() const { return fState; }
	// The bytes appended so far.
	size_t Length() const { return fBuffer.BufferLength(); }
	// After kFailed or kUnreadable: the line in question, as the line reader gave it.
	const BString& Line() const { return fLine; }

private:
	Result _Failed(const BString& line);

	BMallocIO fBuffer;
	MallocIOReader fReader;
	int32 fState;
	BString fLine;
	BString fCommand;
	// The first line passed over before the echo, for a kUnreadable result.
	BString fPassedOver;
	size_t fEchoAt;
};

// --- Download ------------------------------------------------------------------------------

// The reply to "get": the echo, then a line that must begin with "125". A reply that passes
// kVizReplyLimit bytes without it is kOverflow: a device that talks on (with or without line
// ends) cannot hold the download. Made with the command line, the reply starts at the device's
// echo of it as a listing's does (lines before it passed over, a "125" before any echo taken);
// made without, the first line is the echo.
class GetStartReply {
public:
	enum Result { kNeedMore, kStarted, kRefused, kOverflow };

	GetStartReply();
	explicit GetStartReply(const BString& command);
	Result Append(const void* bytes, size_t count);

private:
	BMallocIO fBuffer;
	MallocIOReader fReader;
	int32 fLines;
	BString fCommand;
};

// What the bytes held for one block say, tested after each read that brought more than 0 bytes:
// the device's cancel (two CAN bytes first, whatever follows), exactly one block, too many
// bytes, an EOT first, or wait for more.
enum HeldState { kHeldMore, kHeldBlock, kHeldTooMany, kHeldEnd, kHeldShort, kHeldCancel };
HeldState ClassifyHeld(const uint8* held, size_t count);
// Where a block starts among bytes held that begin with line noise: 0 when the first byte can
// start one itself (SOH, EOT, CAN); otherwise the offset of the first SOH followed by the number
// expected (or the one before it, when acceptedBefore) and its complement, as far as they have
// arrived, or of two CANs; count when there is none (a block spoilt from its first byte on, or
// more to come). Nothing else is taken for a start, so that the bytes of a spoilt block are not
// read as an EOT.
size_t BlockStart(const uint8* held, size_t count, uint8 expected, bool acceptedBefore);
// The same once reading stopped (a block was complete, or the read timed out): an EOT first
// ends the file whatever the count; fewer than a block is kHeldShort.
HeldState ClassifyStopped(const uint8* held, size_t count);

enum BlockCheck {
	kBlockGood,
	kBlockRepeat, // a sound copy of the block accepted last
	kBlockBadHeader,
	kBlockBadNumber,
	kBlockBadComplement,
	kBlockBadChecksum,
};

uint8 Checksum(const uint8* data, size_t count);

// Tests a 132-byte block against the expected number: header, number, complement, checksum,
// in this order. When acceptedBefore, a block carrying the previous number that is otherwise
// sound is kBlockRepeat.
BlockCheck CheckBlock(const uint8* block, uint8 expected, bool acceptedBefore);

// The reply after the end of a download: its first complete line must begin with "200". EOT
// bytes that come before any byte of that line are the device's EOT sent again (it did not hear
// the ACK): they are not part of the line, and *endOfFiles tells how many came in this chunk, to
// be answered with ACK. A reply that passes kVizReplyLimit bytes (EOTs included) without a
// complete line is kOverflow.
class ClosingReply {
public:
	enum Result { kNeedMore, kDone, kBadStatus, kOverflow };

	ClosingReply();
	Result Append(const void* bytes, size_t count, size_t* endOfFiles);

private:
	BMallocIO fBuffer;
	MallocIOReader fReader;
	size_t fEndOfFiles;
};

// --- Upload --------------------------------------------------------------------------------

// The reply to "put" as a whole so far: kPutWait until a NAK is the last byte; then kPutGo when
// "350" stands right behind the echo of command, kPutRefused otherwise. The echo is looked for
// from the start of the reply, so that bytes left in the line before it are passed over; when
// it is not found, the status is expected at commandLength.
enum PutStart { kPutWait, kPutGo, kPutRefused };
PutStart CheckPutStart(const uint8* reply, size_t length, const char* command,
	size_t commandLength);

// The reply to "put" command, gathered chunk by chunk and judged by CheckPutStart after each:
// kGo or kRefused once a NAK is the last byte; kOverflow once more than kVizPutStartReplyLimit
// bytes came without one (a device that talks on cannot hold the upload); kNoMemory when a
// chunk could not be kept; kNeedMore otherwise.
class PutStartReply {
public:
	enum Result { kNeedMore, kGo, kRefused, kOverflow, kNoMemory };

	PutStartReply(const BString& command);
	Result Append(const void* bytes, size_t count);

private:
	BMallocIO fBuffer;
	BString fCommand;
};

// What the device says after an upload's end of file, or after its cancel, up to its prompt:
// kDone once everything received ends with "> ", kStoreRefused when it then holds an error
// status (FindErrorStatus: a full file system); kOverflow once more than kVizReplyLimit bytes
// came without the prompt; kNoMemory when a chunk could not be kept; kNeedMore otherwise.
class PutClosingReply {
public:
	enum Result { kNeedMore, kDone, kStoreRefused, kOverflow, kNoMemory };

	Result Append(const void* bytes, size_t count);

private:
	BMallocIO fBuffer;
};

// The first line of text (a reply after an upload's end of file) whose status is of class 4xx or
// 5xx: a line that begins, after any control bytes, with three decimal digits of which the first
// is 4 or 5. True and *line set to it (without its line end) when there is one.
bool FindErrorStatus(const uint8* text, size_t length, BString* line);

// Writes SOH, number, complement and checksum around the 128 data bytes at offset 3.
void SealBlock(uint8* block, uint8 number);

// True when length > 1 and the text ends with "> ".
bool EndsWithPrompt(const uint8* text, size_t length);

// --- Names, commands, directories ------------------------------------------------------------

// Shift-JIS <-> UTF-8 for names. ASCII passes unchanged; a byte or character without an
// equivalent becomes the substitute character 26. B_NO_MEMORY or the conversion's error on
// failure; out is then unchanged.
status_t NameToUTF8(const char* sjis, BString& out);
status_t NameToShiftJIS(const char* utf8, BString& out);

// The readable form of device text (a name, a time): Shift-JIS converted to UTF-8, every byte
// or pair without a character and every control byte (0x00-0x1F, 0x7F) shown as U+FFFD, so
// that the text can neither pass for another nor act on a terminal. B_NO_MEMORY or the
// conversion's error on failure; out is then unchanged.
status_t NameToReadable(const BString& bytes, BString& out);
// Device text (a status line) in UTF-8 as the log shows it: Shift-JIS converted, every byte
// or pair without a character as the substitute (SUB), control bytes kept as they came, for
// the reader to escape. B_NO_MEMORY or the conversion's error on failure.
status_t DeviceTextToUTF8(const BString& bytes, BString& out);

// The names of one listing, as the device wrote them and as they are shown. Each device name
// gets a readable form (NameToReadable) that no other name of the listing has: when two device
// names read the same (an NEC and a JIS code of one character, two different unmappable
// bytes), the later one is shown with " (2)", " (3)" ... in front of a directory's "/". A
// listed name cannot hold a space (the entry line ends it there), so such a form never stands
// for another device name. Find maps a shown name back to the device's bytes.
enum NameKind : int { kFileName, kDirectoryName };

// The device's status lines as its text goes by: the last line that begins with a three-digit
// status (control bytes in front of it, a NAK or a prompt's leftovers, are skipped), and whether
// a line that starts a transfer (125, 350) was among them. A line is kept up to
// kStatusLineLimit bytes; the rest of a longer one is dropped.
class StatusLines {
public:
	static constexpr size_t kStatusLineLimit = 512;

	void Reset();
	void Feed(const char* bytes, size_t count);
	// The device's bytes of the line, without its line end; empty when none came.
	const BString& Last() const { return fLast; }
	bool StartSeen() const { return fStartSeen; }

private:
	void _EndLine();

	BString fLine;
	bool fLineCut = false;
	BString fLast;
	bool fStartSeen = false;
};

class ListedNames {
public:
	void Clear();
	// The shown form of a device name ("/" appended for a directory); the name is kept, with
	// its size when the listing gave one (-1: none). The same device name listed again gets the
	// same form. B_NO_MEMORY on failure.
	status_t Add(const BString& deviceName, BString& shown, int64 size = -1);
	// The device bytes of a file (kFileName: a shown name without "/") or of a directory
	// (kDirectoryName: the shown name with or without its "/"; the bytes come without it). False
	// when this listing showed no such name.
	bool Find(const BString& shown, NameKind kind, BString& deviceName) const;
	size_t CountNames() const { return fShownOf.size(); }
	// The size the listing gave for a file of that shown name; -1 when it gave none or showed
	// no such file.
	int64 SizeOf(const BString& shown) const;

private:
	// Both ways between the device's bytes and the shown form, so that a listing of n names
	// costs n lookups, not n * n comparisons.
	std::unordered_map<std::string, std::string> fShownOf;
	std::unordered_map<std::string, std::string> fDeviceOf;
	std::unordered_map<std::string, int64> fSizeOf;
};

// "ls -l " dir CR LF, "get " dir "/" name CR LF, "put " dir CR LF, with dir and name as the
// device's bytes, unchanged. B_OK; B_BAD_VALUE, and out unchanged, when dir or name holds a
// control byte or DEL (a line end, ESC, or the substitute of a character that had no
// Shift-JIS form): every command line built from a name is checked here, so none can carry a
// second command or reach the device changed.
status_t ListCommand(const BString& dir, BString& out);
status_t GetCommand(const BString& dir, const BString& name, BString& out);
status_t PutCommand(const BString& dir, BString& out);

// The directory after changing from dir to path: "/" for NULL, empty or "/"; ".." cuts at the
// last "/"; anything else is joined with one "/" and loses one trailing "/".
BString JoinDirectory(const BString& dir, const char* path);

} // namespace VizConsole
