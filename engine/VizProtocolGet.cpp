#include "VizProtocolPrivate.h"

#include <cstring>
#include <memory>
#include <new>

using namespace VizConsole;
using namespace VizEngine;

// --- Download -----------------------------------------------------------------------------------

void
VizProtocol::CommandGet(BMessage* request)
{
	const char* requested = NULL;
	if (!fConnected || request == NULL || request->FindString(kVizFieldName, &requested) != B_OK
		|| requested == NULL) {
		return;
	}
	const BString fname(requested);
	if (_BeginTransfer(request)) {
		// Cancelled while it waited in the queue: nothing was sent for it.
		_SendResult(kVizCmdGet, B_CANCELED, fname.String());
		return;
	}
	std::unique_ptr<BMessage> success;
	status_t result = B_OK;
	// The marks of a failed download end with " ... FAILED\n" unless the failure logged its
	// own word (the device cancelled).
	bool logged = false;

	try {
		_GetStart(fname);

		std::unique_ptr<BMallocIO> data(new (std::nothrow) BMallocIO);
		if (!data)
			throw VizFailure(B_NO_MEMORY);
		_StartProgress(kVizCmdGet, fname.String(), fListedNames ? fListedNames->SizeOf(fname) : -1);
		_GetBlocks(*data);

		BMessage* templateMessage = Message();
		if (templateMessage == NULL)
			throw VizFailure(B_NO_INIT);
		success.reset(new (std::nothrow) BMessage(*templateMessage));
		if (!success)
			throw VizFailure(B_NO_MEMORY);
		status_t status = success->AddInt8(kVizFieldCmd, kVizCmdGet);
		if (status == B_OK) {
			status = success->AddData(kVizFieldData, kVizDataType, data->Buffer(),
				data->BufferLength(), true, 1);
		}
		if (status == B_OK)
			status = success->AddString(kVizFieldName, fname.String());
		if (status != B_OK)
			throw VizFailure(status);
		// The message holds its own copy; the accumulator's goes now.
		data.reset();

		_GetClosing();
		fInTransfer = false;
		success->AddInt32(kVizFieldErrno, B_OK);
		Invoke(success.get());
		return;
	} catch (const VizFailure& failure) {
		result = failure.Status();
		logged = failure.Logged();
	}

	success.reset();
	if (result == B_CANCELED) {
		_LogWord(kLogCanceledHere);
		_WriteUserCancel();
		_SendResult(kVizCmdGet, result, fname.String(), NULL, kDeviceFacts);
		return;
	}
	if (!logged)
		_LogWord(kLogTransferFailed);
	_WriteCancel();
	_Settle();
	_SendResult(kVizCmdGet, result, NULL, NULL, kDeviceFacts);
}

void
VizProtocol::_GetStart(const BString& fname)
{
	BString command;
	const status_t status = GetCommand(fCurrentDir, _DeviceName(fname.String(), kFileName),
		command);
	if (status != B_OK)
		throw VizFailure(status);

	fInTransfer = true;
	const status_t sent = _SendCommand(command);
	if (sent != B_OK)
		throw VizFailure(sent);

	// Wait for "125". A silent device is not a failure here: the exchange starts anyway. One
	// that talks on without it is given up at the bounds, in bytes or in time.
	std::unique_ptr<GetStartReply> start(new (std::nothrow) GetStartReply(command));
	if (!start)
		throw VizFailure(B_NO_MEMORY);
	const ReplyEnd end = _ReadReply(
		[&](const char* chunk, size_t count) {
			const GetStartReply::Result step = start->Append(chunk, count);
			LogOutput(chunk, count);
			if (step == GetStartReply::kRefused || step == GetStartReply::kOverflow)
				throw VizFailure(B_UNSUPPORTED);
			return step == GetStartReply::kStarted;
		},
		LineDeadline(kVizReplyTimeLimit));
	if (end == kReplyLost)
		throw VizFailure(kVizLineLost);
	if (end == kReplyTimeUp)
		throw VizFailure(B_UNSUPPORTED);
}

void
VizProtocol::_GetBlocks(BMallocIO& data)
{
	uint8 held[kVizChunkSize];
	uint8 expected = 1;
	uint8 control = kXmodemNAK;
	int32 refused = 0;
	int32 repeats = 0;
	bool accepted = false;
	for (;;) {
		const ssize_t written = _Write(&control, 1);
		if (written != 1)
			throw VizFailure(WriteFailure(written));
		size_t count = 0;
		const HeldState stopped = _ReceiveBlock(held, sizeof(held), count, expected, accepted);
		if (stopped == kHeldCancel) {
			// The device gave up: what follows its cancel is console text.
			_LogWord(kLogCanceled);
			LogOutput(reinterpret_cast<const char*>(held) + 2, count - 2);
			throw VizFailure(B_INTERRUPTED, kFailureLogged);
		}
		if (stopped != kHeldEnd && stopped != kHeldBlock && stopped != kHeldTooMany)
			throw VizFailure(B_UNSUPPORTED);
		// A complete block (or one out of frame) or the end of file: the device waits for the
		// answer, which a cancel takes the place of.
		if (_Canceled())
			throw VizFailure(B_CANCELED);
		if (stopped == kHeldEnd)
			break;

		// More than a block's bytes (a byte too many, or more noise in front than a block may
		// have) is a block out of frame, refused like a bad one.
		const BlockCheck check = stopped == kHeldTooMany ? kBlockBadHeader
														 : CheckBlock(held, expected, accepted);
		switch (check) {
			case kBlockGood:
				refused = 0;
				repeats = 0;
				if (data.BufferLength() + kXmodemDataSize > kVizGetSizeLimit)
					throw VizFailure(kVizTooLarge);
				if (data.Write(held + kXmodemDataOffset, kXmodemDataSize)
					!= static_cast<ssize_t>(kXmodemDataSize)) {
					throw VizFailure(B_NO_MEMORY);
				}
				expected++;
				accepted = true;
				control = kXmodemACK;
				_LogWord(kLogBlockOk);
				_SendProgress(_GetProgressBytes(data), false);
				break;
			case kBlockRepeat:
				// The device did not hear our ACK and sent the block again; a device stuck on
				// one block is given up like one whose blocks are all bad.
				if (++repeats > kGetMaxRepeats)
					throw VizFailure(B_BAD_VALUE);
				control = kXmodemACK;
				break;
			default:
				if (++refused > kGetMaxRefusals)
					throw VizFailure(B_BAD_VALUE);
				control = kXmodemNAK;
				_LogWord(kLogBlockRefused);
				// What is left of a block out of frame must not be taken for the start of
				// the next try.
				if (!_LetGoQuiet(kGetQuiet, LineDeadline(kGetQuietLimit), kGetQuietBytes,
						kDropText)) {
					throw VizFailure(kVizLineLost);
				}
				break;
		}
	}

	// End of file.
	_SendProgress(_GetProgressBytes(data), true);
	_LogWord(kLogTransferOk);
	const uint8 ack = kXmodemACK;
	_Write(&ack, 1);
}

int64
VizProtocol::_GetProgressBytes(const BMallocIO& data) const
{
	// The filling of the last block is no part of a file whose size is known.
	const int64 received = static_cast<int64>(data.BufferLength());
	return fProgressTotal >= 0 && received > fProgressTotal ? fProgressTotal : received;
}

HeldState
VizProtocol::_ReceiveBlock(uint8* held, size_t size, size_t& count, uint8 expected,
	bool acceptedBefore)
{
	count = 0;
	size_t noise = 0;
	HeldState state = kHeldMore;
	for (;;) {
		const ssize_t got = _Read(held + count, size - count);
		if (got < 0)
			throw VizFailure(kVizLineLost);
		if (got == 0)
			break;
		count += got;
		// Line noise in front of the block is passed over, as standard receivers do.
		const size_t skipped = BlockStart(held, count, expected, acceptedBefore);
		if (skipped > 0 && skipped < count) {
			memmove(held, held + skipped, count - skipped);
			count -= skipped;
			noise += skipped;
		}
		if (noise + count > kGetNoiseLimit + kXmodemBlockSize)
			return kHeldTooMany;
		state = ClassifyHeld(held, count);
		if (state != kHeldMore)
			break;
	}
	if (state == kHeldCancel || state == kHeldTooMany)
		return state;
	return ClassifyStopped(held, count);
}

void
VizProtocol::_GetClosing()
{
	std::unique_ptr<ClosingReply> closing(new (std::nothrow) ClosingReply);
	if (!closing)
		throw VizFailure(B_NO_MEMORY);
	const ReplyEnd end = _ReadReply(
		[&](const char* chunk, size_t count) {
			size_t endOfFiles = 0;
			const ClosingReply::Result step = closing->Append(chunk, count, &endOfFiles);
			// The device sent its EOT again (they come first in the chunk): it did not hear the
			// ACK, and waits for one. The EOTs are not console text.
			LogOutput(chunk + endOfFiles, count - endOfFiles);
			const uint8 ack = kXmodemACK;
			for (size_t i = 0; i < endOfFiles; i++)
				_Write(&ack, 1);
			if (step == ClosingReply::kBadStatus || step == ClosingReply::kOverflow)
				throw VizFailure(B_UNSUPPORTED);
			return step == ClosingReply::kDone;
		},
		LineDeadline(kVizReplyTimeLimit));
	if (end == kReplyLost)
		throw VizFailure(kVizLineLost);
	// Text that never comes to its line fails like text past the bound in bytes.
	if (end == kReplyTimeUp)
		throw VizFailure(B_UNSUPPORTED);
	if (end != kReplyComplete)
		throw VizFailure(B_ERROR);
}
