#include "VizProtocolPrivate.h"

#include <File.h>

#include <cstring>

using namespace VizConsole;
using namespace VizEngine;

namespace {

// Fills data with up to 128 bytes of the file, reading until the block is full or the file has
// ended: the count (0 at the end of the file), or the read's error status.
ssize_t
ReadBlock(BFile& file, uint8* data)
{
	size_t count = 0;
	while (count < kXmodemDataSize) {
		const ssize_t got = file.Read(data + count, kXmodemDataSize - count);
		if (got < 0)
			return got;
		if (got == 0)
			break;
		count += got;
	}
	return static_cast<ssize_t>(count);
}

} // namespace

// --- Upload -------------------------------------------------------------------------------------

void
VizProtocol::CommandPut(BMessage* request)
{
	const char* path = NULL;
	if (!fConnected || request == NULL || request->FindString(kVizFieldName, &path) != B_OK
		|| path == NULL) {
		return;
	}
	if (_BeginTransfer(request)) {
		// Cancelled while it waited in the queue: nothing was sent for it.
		_SendResult(kVizCmdPut, B_CANCELED, path);
		return;
	}
	// From the moment the device asks for blocks until the end of file was answered: a failure
	// then leaves it receiving, and it must be cancelled and drained.
	bool receiving = false;
	// The marks of an upload that failed while the device received end with " ... FAILED\n"
	// unless the failure logged its own word.
	bool logged = false;
	status_t result = B_OK;

	try {
		BFile file(path, B_READ_ONLY);
		status_t status = file.InitCheck();
		if (status != B_OK)
			throw VizFailure(status);
		// The file is read to its end, whatever its size says; the size only tells whether it
		// changed under the upload. Some files report 0 and still hold bytes (pipes, kernel
		// files): for those the bytes read are the file.
		off_t size = -1;
		if (file.GetSize(&size) != B_OK)
			size = -1;

		const PutStartReply::Result start = _PutStart();
		// A NAK came last: whatever stood before it, the device asks for blocks.
		receiving = start == PutStartReply::kGo || start == PutStartReply::kRefused;
		if (start != PutStartReply::kGo)
			throw VizFailure(B_UNSUPPORTED);

		const char* slash = strrchr(path, '/');
		_StartProgress(kVizCmdPut, slash != NULL ? slash + 1 : path, size);
		_PutBlocks(file, size);
		// The end of file is the last place a cancel can take: once the device has it, the
		// file is stored.
		if (_Canceled())
			throw VizFailure(B_CANCELED);
		const int32 replyStart = _PutEnd();
		_LogWord(kLogTransferOk);
		receiving = false;
		_PutClosing(replyStart);

		fInTransfer = false;
		BMessage* templateMessage = Message();
		if (templateMessage == NULL)
			throw VizFailure(B_NO_INIT);
		BMessage done(*templateMessage);
		status = done.AddInt8(kVizFieldCmd, kVizCmdPut);
		if (status == B_OK)
			status = done.AddInt32(kVizFieldErrno, B_OK);
		if (status != B_OK)
			throw VizFailure(status);
		Invoke(&done);
		return;
	} catch (const VizFailure& failure) {
		result = failure.Status();
		logged = failure.Logged();
	}

	if (receiving && result == B_CANCELED) {
		_LogWord(kLogCanceledHere);
		_WriteUserCancel();
		_SendResult(kVizCmdPut, result, path, NULL, kDeviceFacts);
		return;
	}
	if (receiving) {
		if (!logged)
			_LogWord(kLogTransferFailed);
		_PutDrain();
	}
	fInTransfer = false;
	_SendResult(kVizCmdPut, result, NULL, NULL, kDeviceFacts);
}

PutStartReply::Result
VizProtocol::_PutStart()
{
	BString command;
	const status_t status = PutCommand(fCurrentDir, command);
	if (status != B_OK)
		throw VizFailure(status);

	fInTransfer = true;
	const status_t sent = _SendCommand(command);
	if (sent != B_OK)
		throw VizFailure(sent);

	PutStartReply reply(command);
	PutStartReply::Result start = PutStartReply::kNeedMore;
	const ReplyEnd end = _ReadReply(
		[&](const char* chunk, size_t count) {
			start = reply.Append(chunk, count);
			if (start == PutStartReply::kNoMemory)
				throw VizFailure(B_NO_MEMORY);
			LogOutput(chunk, count);
			return start != PutStartReply::kNeedMore;
		},
		LineDeadline(kVizReplyTimeLimit));
	if (end == kReplyLost)
		throw VizFailure(kVizLineLost);
	return start;
}

void
VizProtocol::_PutBlocks(BFile& file, off_t size)
{
	uint8 block[kXmodemBlockSize];
	uint8 number = 1;
	off_t read = 0;
	for (;;) {
		// The last block is filled with 0x00.
		memset(block + kXmodemDataOffset, 0, kXmodemDataSize);
		const ssize_t got = ReadBlock(file, block + kXmodemDataOffset);
		if (got < 0)
			throw VizFailure(static_cast<status_t>(got));
		if (got == 0)
			break;
		read += got;
		if (size > 0 && read > size)
			throw VizFailure(kVizFileChanged);
		// After the device's answer to the last block (or its start request): the cancel
		// goes in place of the next block.
		if (_Canceled())
			throw VizFailure(B_CANCELED);
		SealBlock(block, number);
		_PutBlock(block);
		number++;
		_SendProgress(read, false);
	}
	_SendProgress(read, true);
	// Every byte sent was the file's; it must also still be the file it was.
	off_t sizeAtEnd = -1;
	if (size >= 0
		&& (file.GetSize(&sizeAtEnd) != B_OK || sizeAtEnd != size || (size > 0 && read != size))) {
		throw VizFailure(kVizFileChanged);
	}
}

void
VizProtocol::_PutBlock(const uint8* block)
{
	for (int32 naks = 0;;) {
		const ssize_t written = _Write(block, kXmodemBlockSize);
		if (written != static_cast<ssize_t>(kXmodemBlockSize))
			throw VizFailure(WriteFailure(written));
		uint8 answer = 0;
		const ssize_t got = _Read(&answer, 1);
		if (got != 1)
			throw VizFailure(ReadFailure(got, B_TIMED_OUT));
		if (answer == kXmodemACK) {
			_LogWord(kLogBlockOk);
			return;
		}
		if (answer == kXmodemNAK) {
			_LogWord(kLogBlockRefused);
			if (++naks > kPutMaxNaks)
				throw VizFailure(B_BAD_VALUE);
			continue;
		}
		_LogWord(answer == kXmodemCAN ? kLogCanceled : kLogUnknownResponse);
		throw VizFailure(answer == kXmodemCAN ? B_INTERRUPTED : B_UNSUPPORTED, kFailureLogged);
	}
}

int32
VizProtocol::_PutEnd()
{
	const uint8 eot = kXmodemEOT;
	ssize_t got = 0;
	uint8 answer = 0;
	for (int32 i = 0; i < kPutEotCount; i++) {
		const ssize_t written = _Write(&eot, 1);
		if (written != 1)
			throw VizFailure(WriteFailure(written));
		got = _Read(&answer, 1);
		if (got < 0)
			throw VizFailure(kVizLineLost);
		// No answer, or NAK: the EOT was not heard as one, and is sent again.
		if (got == 0 || answer == kXmodemNAK)
			continue;
		if (answer == kXmodemACK)
			return -1;
		if (answer == kXmodemCAN) {
			_LogWord(kLogCanceled);
			throw VizFailure(B_INTERRUPTED, kFailureLogged);
		}
		// The receiver took the end of the file without a word of XMODEM: this is the first
		// byte of the console's reply.
		return answer;
	}
	throw VizFailure(got == 0 ? B_TIMED_OUT : B_BAD_VALUE);
}

void
VizProtocol::_PutClosing(int32 firstByte)
{
	// The prompt ends the upload; an error status before it (a full file system) fails it.
	PutClosingReply closing;
	auto take = [&](const char* chunk, size_t count) {
		LogOutput(chunk, count);
		switch (closing.Append(chunk, count)) {
			case PutClosingReply::kNoMemory:
				throw VizFailure(B_NO_MEMORY);
			case PutClosingReply::kStoreRefused:
				_LogWord(kLogTransferFailed);
				throw VizFailure(kVizStoreRefused);
			case PutClosingReply::kOverflow:
				_LogWord(kLogFailed);
				throw VizFailure(B_UNSUPPORTED);
			case PutClosingReply::kDone:
				return true;
			default:
				return false;
		}
	};
	if (firstByte >= 0) {
		const char first = static_cast<char>(firstByte);
		take(&first, 1);
	}
	const ReplyEnd end = _ReadReply(take, LineDeadline(kVizReplyTimeLimit));
	if (end == kReplyLost)
		throw VizFailure(kVizLineLost);
	// Text that never comes to its prompt fails like text past the bound in bytes.
	if (end == kReplyTimeUp) {
		_LogWord(kLogFailed);
		throw VizFailure(B_UNSUPPORTED);
	}
	if (end != kReplyComplete)
		throw VizFailure(B_ERROR);
}

void
VizProtocol::_PutDrain()
{
	// The cancel makes the device leave its receive state; then it finishes what it has to
	// say, up to its prompt.
	_WriteCancel();
	PutClosingReply drain;
	int32 cancels = 1;
	_ReadReply(
		[&](const char* chunk, size_t count) {
			LogOutput(chunk, count);
			// A NAK last: the device still receives and asks for a block (the cancel went into the
			// rest of a block cut short). Cancel again, a few times at most.
			if (static_cast<uint8>(chunk[count - 1]) == kXmodemNAK && cancels < kVizPutMaxCancels) {
				cancels++;
				_WriteCancel();
			}
			return drain.Append(chunk, count) != PutClosingReply::kNeedMore;
		},
		LineDeadline(kVizReplyTimeLimit));
}
