/*
 * Interprets what the device's console sends during connect, listing, download and upload, and
 * builds the command lines that go out; reading, writing and waiting on the port are left to the
 * caller. The reply classes gather incoming bytes in their own buffer and answer with a result: go
 * on, finished, refused or over a limit. Line-oriented replies cut that buffer with a
 * MallocIOReader, while the block functions judge raw bytes the caller holds. Names run through
 * ConvertName between Shift-JIS and UTF-8, and ListedNames keeps the way back from a shown name to
 * the device's own bytes.
 */
#include "VizConsole.h"

#include "VizProtocolDefs.h"

#include <UTF8.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace VizConsole {

namespace {

const uint8*
BytesOf(const BMallocIO& io)
{
	return static_cast<const uint8*>(io.Buffer());
}

// A short write counts as a failure. With a count of 0 the pointer is not used.
bool
Append(BMallocIO& io, const void* bytes, size_t count)
{
	if (count == 0)
		return true;
	return io.Write(bytes, count) == static_cast<ssize_t>(count);
}

bool
BeginsWith(const BString& line, const char* prefix)
{
	return line.Compare(prefix, static_cast<int32>(strlen(prefix))) == 0;
}

// Lies below 0x20 on purpose of the later tests: CheckCommandText refuses a name that contains it,
// and NameToReadable turns it into kReplacement.
constexpr char kSubstitute = 26;
// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr char kReplacement[] = "\xef\xbf\xbd";

// One conversion with a fresh state; the output is at most three bytes per input byte.
status_t
ConvertName(uint32 direction, const char* text, BString& out)
{
	if (text == NULL)
		text = "";
	const int32 length = static_cast<int32>(strlen(text));
	if (length == 0) {
		out = "";
		return B_OK;
	}
	const int32 capacity = length * 3 + 1;
	std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
	if (!buffer)
		return B_NO_MEMORY;
	int32 sourceLength = length;
	int32 outputLength = capacity;
	int32 state = 0;
	status_t status = direction == 0 ? convert_to_utf8(B_SJIS_CONVERSION, text, &sourceLength,
						  buffer.get(), &outputLength, &state, kSubstitute)
									 : convert_from_utf8(B_SJIS_CONVERSION, text, &sourceLength,
										 buffer.get(), &outputLength, &state, kSubstitute);
	if (status != B_OK)
		return status;
	BString converted;
	// The buffer is uninitialised behind the output, so the reported length is passed instead of
	// relying on a terminator.
	converted.SetTo(buffer.get(), outputLength);
	// A byte the conversion left unconsumed at the end (a lone lead byte) has no equivalent.
	if (sourceLength < length)
		converted += kSubstitute;
	out = converted;
	return B_OK;
}

// A command line goes out as one line: a byte below the space (CR, LF, ESC, the substitute the
// conversion puts for a character it cannot convert) or DEL in a directory or name would end it
// early, start another command or reach the device as something else. Shift-JIS trail bytes are
// never in that range, so the test holds for the converted bytes.
status_t
CheckCommandText(const BString& converted)
{
	// Empty text passes.
	for (int32 i = 0; i < converted.Length(); i++) {
		const uint8 byte = static_cast<uint8>(converted.ByteAt(i));
		if (byte < 0x20 || byte == 0x7f)
			return B_BAD_VALUE;
	}
	return B_OK;
}

} // namespace

// --- Connect ---------------------------------------------------------------------------------

bool
FindPrompt(const uint8* reply, size_t length, size_t newFrom)
{
	// newFrom is the number of bytes searched earlier. Looking back one byte finds a prompt split
	// between two reads: with '>' as byte 9 and the space arriving as byte 10, newFrom is 10 and
	// the first step sees both. Index 0 has no predecessor, hence the lower bound of 1.
	for (size_t i = newFrom < 1 ? 1 : newFrom; i < length; i++) {
		if (reply[i] == ' ' && reply[i - 1] == '>')
			return true;
	}
	return false;
}

// Index of the first digit among the first five bytes. Without one it is 5, or length if that is
// smaller, so the result never exceeds length and can be used as the offset of StatusIsDone.
size_t
StatusPosition(const uint8* reply, size_t length)
{
	size_t position = 0;
	while (
		position < 5 && position < length && !(reply[position] >= '0' && reply[position] <= '9')) {
		position++;
	}
	return position;
}

bool
StatusIsDone(const uint8* reply, size_t length, size_t offset)
{
	// The order matters: both values are unsigned, so length - offset would wrap to a huge number
	// if offset were larger.
	if (offset > length || length - offset < 3)
		return false;
	return memcmp(reply + offset, kConsoleStatusDone, 3) == 0;
}

// The prompt is looked for before the limit is tested, so a read that brings the prompt and also
// reaches the limit still counts as answered. A failed write to the buffer is reported as
// kOverflow too.
ConnectReply::Result
ConnectReply::Append(const void* bytes, size_t count)
{
	const size_t before = fBuffer.BufferLength();
	if (!VizConsole::Append(fBuffer, bytes, count))
		return kOverflow;
	if (FindPrompt(Bytes(), Length(), before))
		return kAnswered;
	if (Length() >= kVizConnectReplyLimit)
		return kOverflow;
	return kMore;
}

const uint8*
ConnectReply::Bytes() const
{
	return BytesOf(fBuffer);
}

size_t
ConnectReply::Length() const
{
	return fBuffer.BufferLength();
}

// --- Listing ---------------------------------------------------------------------------------

bool
ParseListEntry(const BString& line, BString& name)
{
	ListEntry entry;
	if (!ParseListEntry(line, entry))
		return false;
	name = entry.name;
	return true;
}

// Reads name, attributes, size and time, separated by spaces: "docs drwx 0 Jan 2" gives the name
// "docs/", size 0 and time "Jan 2". The entry is assigned only on success, so a refused line
// leaves the caller's value as it was.
bool
ParseListEntry(const BString& line, ListEntry& entry)
{
	const int32 space = line.FindFirst(' ');
	if (space < 0)
		return false;
	ListEntry parsed;
	line.CopyInto(parsed.name, 0, space);
	if (parsed.name == "." || parsed.name == "..")
		return false;
	const int32 length = line.Length();
	int32 at = space;
	while (at < length && line.ByteAt(at) == ' ')
		at++;
	// The trailing "/" is the mark by which ListedNames later tells a directory from a file.
	if (at < length && line.ByteAt(at) == 'd')
		parsed.name += '/';

	// The attributes, then the size and the time, each behind a run of spaces.
	while (at < length && line.ByteAt(at) != ' ')
		at++;
	while (at < length && line.ByteAt(at) == ' ')
		at++;
	const int32 digits = at;
	int64 size = 0;
	// At most 18 digits are taken, which fits int64. A 19th digit stays unread, so the test below
	// finds neither a space nor the end and the entry goes without a size.
	while (at < length && line.ByteAt(at) >= '0' && line.ByteAt(at) <= '9' && at - digits < 18) {
		size = size * 10 + (line.ByteAt(at) - '0');
		at++;
	}
	// Something like "12K" is not a size. The entry is still accepted, but hasSize, size and time
	// keep their defaults.
	if (at > digits && (at == length || line.ByteAt(at) == ' ')) {
		parsed.hasSize = true;
		parsed.size = size;
		while (at < length && line.ByteAt(at) == ' ')
			at++;
		int32 end = length;
		while (end > at && line.ByteAt(end - 1) == ' ')
			end--;
		if (end > at)
			line.CopyInto(parsed.time, at, end - at);
	}
	entry = parsed;
	return true;
}

// The line must end with the command, less its line end; in front of it only '>', spaces and
// control bytes may stand. For the command "cmd /a" the line "> cmd /a" matches with a front of 2
// bytes. An empty command matches nothing, so the callers test for that case themselves.
bool
IsEchoOf(const BString& line, const BString& command)
{
	int32 length = command.Length();
	while (length > 0 && (command.ByteAt(length - 1) == '\n' || command.ByteAt(length - 1) == '\r'))
		length--;
	if (length == 0 || line.Length() < length)
		return false;
	const int32 front = line.Length() - length;
	if (memcmp(line.String() + front, command.String(), length) != 0)
		return false;
	for (int32 i = 0; i < front; i++) {
		const uint8 byte = static_cast<uint8>(line.ByteAt(i));
		if (byte != '>' && byte != ' ' && byte >= 0x20 && byte != 0x7f)
			return false;
	}
	return true;
}

// Without a command there is no echo to compare with: Next() takes the first line as the echo,
// whatever it holds.
ListingReply::ListingReply() : fReader(&fBuffer), fState(0), fEchoAt(0)
{
}

ListingReply::ListingReply(const BString& command) :
	fReader(&fBuffer),
	fState(0),
	fCommand(command),
	fEchoAt(0)
{
}

status_t
ListingReply::Append(const void* bytes, size_t count)
{
	return VizConsole::Append(fBuffer, bytes, count) ? B_OK : B_NO_MEMORY;
}

ListingReply::Result
ListingReply::Next(BString& name)
{
	ListEntry entry;
	const Result result = Next(entry);
	if (result == kEntry)
		name = entry.name;
	return result;
}

// Keeps the line for the caller and tells the two failures apart: three leading digits are a
// status the device sent, anything else is text that makes no sense here.
ListingReply::Result
ListingReply::_Failed(const BString& line)
{
	fLine = line;
	const char* text = line.String();
	bool status = line.Length() >= 3;
	for (int32 i = 0; status && i < 3; i++)
		status = text[i] >= '0' && text[i] <= '9';
	return status ? kFailed : kUnreadable;
}

// Walks the reply line by line: state 0 waits for the echo, 1 expects the start status, 2 passes
// over one line, 3 delivers entries up to ".", 4 expects the closing status and 5 waits for the
// prompt. It returns at each entry, so the caller repeats the call until another result comes; the
// state survives between calls and reads.
ListingReply::Result
ListingReply::Next(ListEntry& entry)
{
	while (BString* raw = fReader.ReadLine()) {
		std::unique_ptr<BString> line(raw);
		switch (fState) {
			case 0:
				if (fCommand.IsEmpty() || IsEchoOf(*line, fCommand)) {
					fState = 1;
					break;
				}
				// The start status can turn up without a recognisable echo; state 1 is then
				// skipped because its line has just been consumed.
				if (BeginsWith(*line, kConsoleStatusStart)) {
					fState = 2;
					break;
				}
				// Only the first line passed over is kept. If no echo comes within the limit, it
				// is the one reported.
				if (fPassedOver.IsEmpty())
					fPassedOver = *line;
				if (fBuffer.BufferLength() > kVizEchoLimit)
					return _Failed(fPassedOver);
				break;
			case 1:
				if (!BeginsWith(*line, kConsoleStatusStart))
					return _Failed(*line);
				fState = 2;
				break;
			case 2:
				fState = 3;
				break;
			case 3:
				if (*line == ".") {
					fState = 4;
					break;
				}
				// A line that is no entry, such as one for "." or "..", is skipped without ending
				// the listing.
				if (ParseListEntry(*line, entry))
					return kEntry;
				break;
			case 4:
				if (!BeginsWith(*line, kConsoleStatusDone))
					return _Failed(*line);
				fState = 5;
				break;
			default:
				break;
		}
	}
	// The prompt has no LF, so ReadLine() never delivers it and the raw buffer is examined
	// instead. Waiting for it keeps it from being left in the line for the next exchange.
	if (fState == 5 && EndsWithPrompt(BytesOf(fBuffer), fBuffer.BufferLength()))
		return kComplete;
	return kNeedMore;
}

// --- Download --------------------------------------------------------------------------------

GetStartReply::GetStartReply() : fReader(&fBuffer), fLines(0)
{
}

GetStartReply::GetStartReply(const BString& command) :
	fReader(&fBuffer),
	fLines(0),
	fCommand(command)
{
}

// fLines stays 0 until the echo is found; the line right behind the echo then decides. A start
// status seen before any echo is accepted as well.
GetStartReply::Result
GetStartReply::Append(const void* bytes, size_t count)
{
	if (!VizConsole::Append(fBuffer, bytes, count))
		return kOverflow;
	while (BString* raw = fReader.ReadLine()) {
		std::unique_ptr<BString> line(raw);
		if (fLines == 0) {
			// Before the echo: lines the previous exchange left are passed over.
			if (fCommand.IsEmpty() || IsEchoOf(*line, fCommand))
				fLines = 1;
			else if (BeginsWith(*line, kConsoleStatusStart))
				return kStarted;
			continue;
		}
		return BeginsWith(*line, kConsoleStatusStart) ? kStarted : kRefused;
	}
	// Tested only after the complete lines are used up, so an answer within a large read is still
	// recognised.
	if (fBuffer.BufferLength() > kVizReplyLimit)
		return kOverflow;
	return kNeedMore;
}

namespace {

// A single CAN is not enough: it takes two in a row at the front of the held bytes.
bool
IsCancel(const uint8* held, size_t count)
{
	return count >= 2 && held[0] == kXmodemCAN && held[1] == kXmodemCAN;
}

} // namespace

// For bytes still coming in. The exact block length is tested before EOT, so a first byte of EOT
// ends the transfer only while less than a block is held.
HeldState
ClassifyHeld(const uint8* held, size_t count)
{
	if (IsCancel(held, count))
		return kHeldCancel;
	if (count == kXmodemBlockSize)
		return kHeldBlock;
	if (count > kXmodemBlockSize)
		return kHeldTooMany;
	if (count > 0 && held[0] == kXmodemEOT)
		return kHeldEnd;
	return kHeldMore;
}

// Returns how many bytes in front to drop so that a block, an EOT or a cancel comes first, or
// count when nothing usable is found. With 5 expected, the bytes 'x', SOH, 5, 0xFA give 1, as 0xFA
// is the complement of 5.
size_t
BlockStart(const uint8* held, size_t count, uint8 expected, bool acceptedBefore)
{
	if (count == 0 || held[0] == kXmodemSOH || held[0] == kXmodemEOT || held[0] == kXmodemCAN)
		return 0;
	// The cast lets block numbers wrap: before 0 comes 255.
	const uint8 previous = static_cast<uint8>(expected - 1);
	for (size_t i = 1; i < count; i++) {
		if (held[i] == kXmodemCAN && i + 1 < count && held[i + 1] == kXmodemCAN)
			return i;
		if (held[i] != kXmodemSOH)
			continue;
		// The block number may come with the next read, so an SOH at the very end is kept. The
		// same holds below for a number whose complement is still to come.
		if (i + 1 == count)
			return i;
		const uint8 number = held[i + 1];
		if (number != expected && !(acceptedBefore && number == previous))
			continue;
		if (i + 2 == count || held[i + 2] == static_cast<uint8>(~number))
			return i;
	}
	return count;
}

// Unlike ClassifyHeld, it has no result that asks for more: less than a block is kHeldShort. EOT
// is tested ahead of the length, so it counts whatever follows it.
HeldState
ClassifyStopped(const uint8* held, size_t count)
{
	if (IsCancel(held, count))
		return kHeldCancel;
	if (count > 0 && held[0] == kXmodemEOT)
		return kHeldEnd;
	if (count < kXmodemBlockSize)
		return kHeldShort;
	if (count > kXmodemBlockSize)
		return kHeldTooMany;
	return kHeldBlock;
}

// The sum modulo 256: 200 + 100 gives 44.
uint8
Checksum(const uint8* data, size_t count)
{
	uint8 sum = 0;
	for (size_t i = 0; i < count; i++)
		sum = static_cast<uint8>(sum + data[i]);
	return sum;
}

// The block must hold kXmodemBlockSize bytes; nothing here checks that. The caller learns the
// first rule the block breaks, in the order header, number, complement, checksum.
BlockCheck
CheckBlock(const uint8* block, uint8 expected, bool acceptedBefore)
{
	if (block[0] != kXmodemSOH)
		return kBlockBadHeader;
	// The cast is needed because ~ works on int: without it the complement would be negative and
	// equal no byte.
	const bool sound = block[2] == static_cast<uint8>(~block[1])
		&& block[kXmodemChecksumOffset] == Checksum(block + kXmodemDataOffset, kXmodemDataSize);
	if (block[1] != expected) {
		// A sender that missed our acknowledgement sends the previous block again. It counts as a
		// repeat only if it is undamaged and a block was accepted before; otherwise the number is
		// simply wrong.
		if (acceptedBefore && block[1] == static_cast<uint8>(expected - 1) && sound)
			return kBlockRepeat;
		return kBlockBadNumber;
	}
	if (block[2] != static_cast<uint8>(~expected))
		return kBlockBadComplement;
	// The complement has just been found right, so only the checksum can be at fault here.
	if (!sound)
		return kBlockBadChecksum;
	return kBlockGood;
}

ClosingReply::ClosingReply() : fReader(&fBuffer), fEndOfFiles(0)
{
}

// Takes off EOT bytes repeated ahead of the closing status, then judges the first complete line.
// endOfFiles receives the count from this call alone, while fEndOfFiles adds them up over the
// calls.
ClosingReply::Result
ClosingReply::Append(const void* bytes, size_t count, size_t* endOfFiles)
{
	const uint8* from = static_cast<const uint8*>(bytes);
	size_t repeated = 0;
	// Once other bytes have been stored, an EOT is treated as part of the text.
	if (fBuffer.BufferLength() == 0) {
		while (repeated < count && from[repeated] == kXmodemEOT)
			repeated++;
	}
	if (endOfFiles != NULL)
		*endOfFiles = repeated;
	fEndOfFiles += repeated;
	if (!VizConsole::Append(fBuffer, from + repeated, count - repeated))
		return kOverflow;
	std::unique_ptr<BString> line(fReader.ReadLine());
	if (!line) {
		// The EOTs taken off count towards the limit, so an endless run of them ends in kOverflow
		// too.
		if (fBuffer.BufferLength() + fEndOfFiles > kVizReplyLimit)
			return kOverflow;
		return kNeedMore;
	}
	return BeginsWith(*line, kConsoleStatusDone) ? kDone : kBadStatus;
}

// --- Upload ----------------------------------------------------------------------------------

PutStart
CheckPutStart(const uint8* reply, size_t length, const char* command, size_t commandLength)
{
	// The NAK at the very end is what triggers the verdict; until then the reply is not judged,
	// however much has arrived.
	if (length == 0 || reply[length - 1] != kXmodemNAK)
		return kPutWait;
	// The echo normally starts the reply. Bytes a request before us left in the line (the
	// prompt behind a download's closing line) may come first: the status then stands right
	// behind the echo where it is found.
	size_t echo = 0;
	if (commandLength > 0 && length >= commandLength) {
		for (size_t at = 0; at + commandLength <= length; at++) {
			if (memcmp(reply + at, command, commandLength) == 0) {
				echo = at;
				break;
			}
		}
	}
	// With 2 leftover bytes and a command of 8, the status is expected at byte 10 and the reply
	// needs at least 13 bytes. If the echo was not found, echo is still 0 and the status is looked
	// for at commandLength.
	const size_t status = echo + commandLength;
	if (length < status + 3)
		return kPutRefused;
	return memcmp(reply + status, kConsoleStatusPut, 3) == 0 ? kPutGo : kPutRefused;
}

PutStartReply::PutStartReply(const BString& command) : fCommand(command)
{
}

// The whole buffer is judged again after each read, so an echo or status split between reads does
// no harm. The limit applies only while there is no verdict.
PutStartReply::Result
PutStartReply::Append(const void* bytes, size_t count)
{
	if (!VizConsole::Append(fBuffer, bytes, count))
		return kNoMemory;
	switch (CheckPutStart(BytesOf(fBuffer), fBuffer.BufferLength(), fCommand.String(),
		fCommand.Length())) {
		case kPutGo:
			return kGo;
		case kPutRefused:
			return kRefused;
		default:
			break;
	}
	return fBuffer.BufferLength() > kVizPutStartReplyLimit ? kOverflow : kNeedMore;
}

PutClosingReply::Result
PutClosingReply::Append(const void* bytes, size_t count)
{
	if (!VizConsole::Append(fBuffer, bytes, count))
		return kNoMemory;
	const uint8* text = BytesOf(fBuffer);
	const size_t length = fBuffer.BufferLength();
	// The text is searched for an error only when the prompt has come, because before that a
	// status line might still be incomplete.
	if (EndsWithPrompt(text, length))
		return FindErrorStatus(text, length, NULL) ? kStoreRefused : kDone;
	return length > kVizReplyLimit ? kOverflow : kNeedMore;
}

// Looks for a line that starts with 4 or 5 and two more digits, control bytes in front not
// counted. An ACK followed by "452 full" and CR LF yields "452 full". A last line without LF is
// examined too, and line may be null when only the answer matters.
bool
FindErrorStatus(const uint8* text, size_t length, BString* line)
{
	size_t start = 0;
	while (start < length) {
		size_t end = start;
		while (end < length && text[end] != '\n')
			end++;
		size_t at = start;
		while (at < end && text[at] < 0x20)
			at++;
		if (end - at >= 3 && (text[at] == '4' || text[at] == '5') && text[at + 1] >= '0'
			&& text[at + 1] <= '9' && text[at + 2] >= '0' && text[at + 2] <= '9') {
			size_t stop = end;
			if (stop > at && text[stop - 1] == '\r')
				stop--;
			if (line != NULL)
				line->SetTo(reinterpret_cast<const char*>(text + at), stop - at);
			return true;
		}
		start = end + 1;
	}
	return false;
}

// The data must be in place before the call, since the checksum is taken over it.
void
SealBlock(uint8* block, uint8 number)
{
	block[0] = kXmodemSOH;
	block[1] = number;
	block[2] = static_cast<uint8>(~number);
	block[kXmodemChecksumOffset] = Checksum(block + kXmodemDataOffset, kXmodemDataSize);
}

bool
EndsWithPrompt(const uint8* text, size_t length)
{
	return length > 1 && text[length - 2] == '>' && text[length - 1] == ' ';
}

// --- Names, commands, directories --------------------------------------------------------------

status_t
NameToUTF8(const char* sjis, BString& out)
{
	return ConvertName(0, sjis, out);
}

status_t
NameToShiftJIS(const char* utf8, BString& out)
{
	return ConvertName(1, utf8, out);
}

status_t
NameToReadable(const BString& bytes, BString& out)
{
	BString converted;
	const status_t status = ConvertName(0, bytes.String(), converted);
	if (status != B_OK)
		return status;
	// The conversion's substitute is itself a control byte, so one rule covers both.
	BString readable;
	// Working byte by byte cannot split a character: the bytes of a multi-byte UTF-8 character are
	// all 0x80 or above.
	const int32 length = converted.Length();
	for (int32 i = 0; i < length; i++) {
		const uint8 byte = static_cast<uint8>(converted.ByteAt(i));
		if (byte < 0x20 || byte == 0x7f)
			readable += kReplacement;
		else
			readable += static_cast<char>(byte);
	}
	out = readable;
	return B_OK;
}

// Unlike NameToReadable, this leaves control bytes and the substitute in the text.
status_t
DeviceTextToUTF8(const BString& bytes, BString& out)
{
	return ConvertName(0, bytes.String(), out);
}

// The maps refer to the same shown forms and must be emptied together.
void
ListedNames::Clear()
{
	fShownOf.clear();
	fDeviceOf.clear();
	fSizeOf.clear();
}

// Gives a device name a form that no other listed name has, so that Find() can lead back to
// exactly one name. If two files both read as "A", the second is shown as "A (2)"; a directory in
// the same position becomes "A (2)/". A negative size means that none is known.
status_t
ListedNames::Add(const BString& deviceName, BString& shown, int64 size)
{
	// The strings and maps report a lack of memory by throwing; callers get a status instead.
	try {
		const std::string device(deviceName.String(), deviceName.Length());
		const auto known = fShownOf.find(device);
		// A name added before keeps its form, so what is already on show stays valid; only a known
		// size is refreshed.
		if (known != fShownOf.end()) {
			shown.SetTo(known->second.data(), static_cast<int32>(known->second.size()));
			if (size >= 0)
				fSizeOf[known->second] = size;
			return B_OK;
		}
		// The slash comes off here so that a number can go in front of it.
		const bool directory = deviceName.EndsWith("/");
		BString bare;
		deviceName.CopyInto(bare, 0, deviceName.Length() - (directory ? 1 : 0));
		BString readable;
		status_t status = NameToReadable(bare, readable);
		if (status != B_OK)
			return status;
		const std::string base(readable.String(), readable.Length());
		std::string form = directory ? base + "/" : base;
		for (int32 count = 2; fDeviceOf.count(form) != 0; count++) {
			form = base + " (" + std::to_string(count) + ")";
			if (directory)
				form += '/';
		}
		fDeviceOf.emplace(form, device);
		fShownOf.emplace(device, form);
		if (size >= 0)
			fSizeOf.emplace(form, size);
		shown.SetTo(form.data(), static_cast<int32>(form.size()));
		return B_OK;
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

void
StatusLines::Reset()
{
	fLine = "";
	fLineCut = false;
	fLast = "";
	fStartSeen = false;
}

// Bytes may be split anywhere: an unfinished line stays in fLine until a later call brings its LF.
void
StatusLines::Feed(const char* bytes, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		const char byte = bytes[i];
		if (byte == '\n') {
			_EndLine();
			continue;
		}
		// Control bytes in front of the status (and a CR anywhere) are no part of the line.
		if (byte == '\r' || ((static_cast<uint8>(byte) < 0x20 || byte == 0x7f) && fLine.IsEmpty()))
			continue;
		// The excess is dropped and the line marked, so _EndLine() will not take the shortened
		// text for a status.
		if (fLine.Length() >= static_cast<int32>(kStatusLineLimit))
			fLineCut = true;
		else
			fLine += byte;
	}
}

// Keeps the latest complete status line in fLast; other lines leave it alone. fStartSeen stays set
// until Reset(), even when further statuses follow.
void
StatusLines::_EndLine()
{
	const char* text = fLine.String();
	const bool status = fLine.Length() >= 3 && isdigit(static_cast<uint8>(text[0]))
		&& isdigit(static_cast<uint8>(text[1])) && isdigit(static_cast<uint8>(text[2]));
	if (status && !fLineCut) {
		fLast = fLine;
		if (fLine.StartsWith(kConsoleStatusStart) || fLine.StartsWith(kConsoleStatusPut))
			fStartSeen = true;
	}
	fLine = "";
	fLineCut = false;
}

int64
ListedNames::SizeOf(const BString& shown) const
{
	const auto found = fSizeOf.find(std::string(shown.String(), shown.Length()));
	return found != fSizeOf.end() ? found->second : -1;
}

// Turns a shown name back into the device's bytes. A directory may be asked for with or without
// its slash, and the result then comes without one; a file name with a slash is refused.
// deviceName is untouched when nothing is found.
bool
ListedNames::Find(const BString& shown, NameKind kind, BString& deviceName) const
{
	std::string wanted(shown.String(), shown.Length());
	const bool slash = !wanted.empty() && wanted.back() == '/';
	if (kind == kFileName && slash)
		return false;
	if (kind == kDirectoryName && !slash)
		wanted += '/';
	const auto found = fDeviceOf.find(wanted);
	if (found == fDeviceOf.end())
		return false;
	const std::string& device = found->second;
	const size_t length = kind == kDirectoryName ? device.size() - 1 : device.size();
	deviceName.SetTo(device.data(), static_cast<int32>(length));
	return true;
}

// The text is checked in the form in which it is sent, so dir must already be converted. On
// failure out keeps its old value, here and in the other two command builders.
status_t
ListCommand(const BString& dir, BString& out)
{
	const status_t status = CheckCommandText(dir);
	if (status != B_OK)
		return status;
	out = BString(kConsoleListCommand) + dir + kConsoleLineEnd;
	return B_OK;
}

status_t
GetCommand(const BString& dir, const BString& name, BString& out)
{
	status_t status = CheckCommandText(dir);
	if (status == B_OK)
		status = CheckCommandText(name);
	if (status != B_OK)
		return status;
	// The "/" is always inserted, so a file at the root is asked for as "//name".
	out = BString(kConsoleGetCommand) + dir + "/" + name + kConsoleLineEnd;
	return B_OK;
}

status_t
PutCommand(const BString& dir, BString& out)
{
	const status_t status = CheckCommandText(dir);
	if (status != B_OK)
		return status;
	out = BString(kConsolePutCommand) + dir + kConsoleLineEnd;
	return B_OK;
}

// Results carry no slash at the end except for the root: "/a/b" with ".." gives "/a", "/a" with
// ".." gives "/", and "/a" with "b/" gives "/a/b".
BString
JoinDirectory(const BString& dir, const char* path)
{
	if (path == NULL || path[0] == '\0' || strcmp(path, "/") == 0)
		return BString("/");
	if (strcmp(path, "..") == 0) {
		const int32 slash = dir.FindLast('/');
		// A slash at index 0 means the parent is the root; copying 0 bytes would give an empty
		// path instead.
		if (slash <= 0)
			return BString("/");
		BString parent;
		dir.CopyInto(parent, 0, slash);
		return parent;
	}
	BString joined(dir);
	// The separator is added only if neither side brings one. A path with a leading "/" is still
	// appended to dir, not taken as absolute.
	if (!joined.EndsWith("/") && path[0] != '/')
		joined += '/';
	joined += path;
	if (joined.EndsWith("/"))
		joined.Truncate(joined.Length() - 1);
	return joined;
}

} // namespace VizConsole
