/*
 * Plays the device's side of XMODEM with checksums: SendFile for downloads, ReceiveFile for
 * uploads, both over a Link and both open to faults from the hooks at fixed points. Each is a loop
 * of one block and one answer, with a count of failures that ends the transfer at timing.retries.
 * A closed link or a hook's Strike gives kHalted, the peer's CAN gives kCancelled, and giving up
 * gives kFailed. AcknowledgeRepeatedEot is a separate step for after an upload.
 */
#include "Xmodem.h"

#include <cstring>

#include "Link.h"

namespace wwsim {

namespace {

constexpr uint8_t kGarbageAnswer = '?';

enum class Answer { kAck, kNak, kCancel, kTimedOut, kClosed };


// The next ACK, NAK or CAN from the receiver; other bytes (a 'C' asking for CRC, noise) are passed
// over within the same time-out.
Answer
WaitForAnswer(Link& link, int timeoutMs)
{
	// One deadline covers the whole wait: a skipped byte does not start the time-out anew.
	int64_t deadline = MonotonicNow() + static_cast<int64_t>(timeoutMs) * 1000000;
	for (;;) {
		int64_t left = (deadline - MonotonicNow()) / 1000000;
		uint8_t byte;
		LinkStatus status = link.ReadByte(&byte, left > 0 ? static_cast<int>(left) : 0);
		if (status == LinkStatus::kClosed)
			return Answer::kClosed;
		if (status == LinkStatus::kTimedOut)
			return Answer::kTimedOut;
		if (byte == kACK)
			return Answer::kAck;
		if (byte == kNAK)
			return Answer::kNak;
		if (byte == kCAN)
			return Answer::kCancel;
	}
}


// Sends one block, spoiled as the fault says.
void
SendBlock(Link& link, const uint8_t* block, const Fault* spoil)
{
	if (spoil == nullptr) {
		link.Send(block, kBlockSize);
		return;
	}
	// A copy, because the caller sends the same block again after a NAK and may then need it
	// whole. The extra byte is for kLong.
	uint8_t copy[kBlockSize + 1];
	memcpy(copy, block, kBlockSize);
	size_t size = kBlockSize;
	switch (spoil->corruption) {
		case Corruption::kChecksum:
			copy[131]++;
			break;
		case Corruption::kNumber:
			// The complement is made to match again, so the block looks sound but is out of step:
			// 5 becomes 6 with 0xf9.
			copy[1]++;
			copy[2] = static_cast<uint8_t>(~copy[1]);
			break;
		case Corruption::kComplement:
			copy[2] ^= 0x01;
			break;
		case Corruption::kHeader:
			copy[0] = 0xff;
			break;
		case Corruption::kShort:
			size = 100;
			break;
		case Corruption::kLong:
			copy[kBlockSize] = 0x00;
			size = kBlockSize + 1;
			break;
	}
	link.Send(copy, size);
}

} // namespace


// Fills the data field with pad before copying, so a last block is padded by itself: of 300 bytes,
// the third block holds 44 and 84 of padding. A size above kDataSize is cut, which lets SendFile
// pass all that remains. The checksum covers the padding too.
void
MakeBlock(uint8_t number, const uint8_t* data, size_t size, uint8_t pad, uint8_t* block)
{
	block[0] = kSOH;
	block[1] = number;
	block[2] = static_cast<uint8_t>(~number);
	memset(block + 3, pad, kDataSize);
	memcpy(block + 3, data, size < kDataSize ? size : kDataSize);
	uint8_t sum = 0;
	for (size_t i = 3; i < 3 + kDataSize; i++)
		sum += block[i];
	block[131] = sum;
}


Transfer
SendFile(Link& link, const std::string& data, const XmodemTiming& timing, FaultHooks& hooks)
{
	// The receiver's start request.
	for (int tries = 0;;) {
		Answer answer = WaitForAnswer(link, timing.timeoutMs);
		if (answer == Answer::kClosed)
			return Transfer::kHalted;
		if (answer == Answer::kCancel)
			return Transfer::kCancelled;
		// Only a NAK starts the transfer. A stray ACK is ignored and does not count as a try.
		if (answer == Answer::kNak)
			break;
		if (answer == Answer::kTimedOut && ++tries >= timing.retries)
			return Transfer::kFailed;
	}

	// Rounded up. An empty file gives 0 blocks, so only the EOT is sent.
	const size_t blocks = (data.size() + kDataSize - 1) / kDataSize;
	const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
	for (size_t index = 1; index <= blocks; index++) {
		uint8_t block[kBlockSize];
		size_t offset = (index - 1) * kDataSize;
		// index keeps counting while the number on the line is its low 8 bits: block 256 goes out
		// as 0 and block 257 as 1.
		MakeBlock(static_cast<uint8_t>(index), bytes + offset, data.size() - offset, timing.pad,
			block);
		if (hooks.Find(FaultKind::kCancel, Phase::kNone, index) != nullptr) {
			const uint8_t cancel[] = {kCAN, kCAN};
			link.Send(cancel, sizeof(cancel));
			return Transfer::kFailed;
		}
		const Fault* corrupt = hooks.Find(FaultKind::kCorrupt, Phase::kNone, index);
		const Fault* stray = hooks.Find(FaultKind::kStray, Phase::kNone, index);
		int sent = 0;
		bool send = true;
		for (int failures = 0;;) {
			if (send) {
				if (sent == 0 && stray != nullptr)
					link.Send(&stray->byte, 1);
				sent++;
				// The first count sendings are spoiled: with a count of 2, the third one goes out
				// whole.
				SendBlock(link, block,
					corrupt != nullptr && sent <= corrupt->count ? corrupt : nullptr);
				// Only the first sending can trigger the hook, so a repeated block does not strike
				// again.
				if (sent == 1 && hooks.Strike(Phase::kBlock, index))
					return Transfer::kHalted;
			}
			Answer answer = WaitForAnswer(link, timing.timeoutMs);
			if (answer == Answer::kClosed)
				return Transfer::kHalted;
			if (answer == Answer::kCancel)
				return Transfer::kCancelled;
			if (answer == Answer::kAck)
				break;
			// NAKs and silences share this count, which starts afresh with each block.
			if (++failures >= timing.retries)
				return Transfer::kFailed;
			// Only the receiver asks for a block again: after a silence, keep waiting.
			send = answer == Answer::kNak;
		}
		// This loop is left only by a return, so no later block and no EOT follow. Answers other
		// than CAN do not reset the count of silences.
		if (hooks.Find(FaultKind::kRepeat, Phase::kNone, index) != nullptr) {
			// Stuck on this block: it goes out again whatever the receiver answers.
			for (int failures = 0;;) {
				link.Send(block, kBlockSize);
				Answer answer = WaitForAnswer(link, timing.timeoutMs);
				if (answer == Answer::kClosed)
					return Transfer::kHalted;
				if (answer == Answer::kCancel)
					return Transfer::kCancelled;
				if (answer == Answer::kTimedOut && ++failures >= timing.retries)
					return Transfer::kFailed;
			}
		}
		if (hooks.Find(FaultKind::kTwice, Phase::kNone, index) != nullptr) {
			// The duplicate stands in for the next block: whatever the receiver answers to it,
			// the next block follows.
			link.Send(block, kBlockSize);
			Answer answer = WaitForAnswer(link, timing.timeoutMs);
			if (answer == Answer::kClosed)
				return Transfer::kHalted;
			if (answer == Answer::kCancel)
				return Transfer::kCancelled;
		}
	}

	for (int failures = 0, sent = 0;; sent++) {
		link.Send(&kEOT, 1);
		if (sent == 0 && hooks.Strike(Phase::kEot))
			return Transfer::kHalted;
		Answer answer = WaitForAnswer(link, timing.timeoutMs);
		if (answer == Answer::kClosed)
			return Transfer::kHalted;
		if (answer == Answer::kCancel)
			return Transfer::kCancelled;
		if (answer == Answer::kAck)
			break;
		// A NAK counts as a failure here as well, and the EOT is sent again.
		if (++failures >= timing.retries)
			return Transfer::kFailed;
	}

	// A device that did not hear the ACK sends its EOT again; the answer is waited for, then
	// the transfer counts as done whatever it was.
	if (const Fault* resend = hooks.Find(FaultKind::kResendEot)) {
		for (int again = 0; again < resend->count; again++) {
			link.Send(&kEOT, 1);
			Answer answer = WaitForAnswer(link, timing.timeoutMs);
			if (answer == Answer::kClosed)
				return Transfer::kHalted;
			if (answer == Answer::kCancel)
				return Transfer::kCancelled;
		}
	}
	return Transfer::kDone;
}


// Collects whole blocks in *data, padding included, because XMODEM carries no file length: a file
// of 100 bytes arrives as 128. Unless the result is kDone, *data holds only the blocks accepted so
// far.
Transfer
ReceiveFile(Link& link, std::string* data, const XmodemTiming& timing, FaultHooks& hooks)
{
	data->clear();
	// A NAK asks the sender to start in checksum mode.
	link.Send(&kNAK, 1);
	size_t index = 1; // the block expected next, from 1, not wrapping
	int failures = 0;
	int refusedOnPurpose = 0; // NAKs sent for the nak fault to the current block
	// Answers a bad or absent block. The last allowed failure sends CAN in place of NAK and
	// returns false: with 10 retries, nine NAKs and then the CAN.
	auto refuse = [&]() {
		if (++failures >= timing.retries) {
			link.Send(&kCAN, 1);
			return false;
		}
		link.Send(&kNAK, 1);
		return true;
	};

	for (;;) {
		uint8_t block[kBlockSize];
		LinkStatus status = link.ReadByte(&block[0], timing.timeoutMs);
		if (status == LinkStatus::kClosed)
			return Transfer::kHalted;
		if (status == LinkStatus::kTimedOut) {
			if (!refuse())
				return Transfer::kFailed;
			continue;
		}
		if (block[0] == kEOT) {
			if (hooks.Strike(Phase::kEot))
				return Transfer::kHalted;
			uint8_t answer = hooks.Find(FaultKind::kGarbage, Phase::kEot) != nullptr
				? kGarbageAnswer
				: kACK;
			// The transfer counts as done even when the garbage fault replaced the ACK.
			link.Send(&answer, 1);
			return Transfer::kDone;
		}
		if (block[0] == kCAN)
			return Transfer::kCancelled;
		if (block[0] != kSOH)
			continue; // noise between blocks

		size_t held = 1;
		// A read may bring only part of the block. The byte time-out applies to each read, not to
		// the block as a whole.
		while (held < kBlockSize) {
			size_t count;
			status = link.Read(block + held, kBlockSize - held, &count, timing.byteTimeoutMs);
			if (status != LinkStatus::kOk)
				break;
			held += count;
		}
		// Tested before the length, since a closed link also leaves the block short and must not
		// be answered.
		if (status == LinkStatus::kClosed)
			return Transfer::kHalted;
		if (held < kBlockSize) {
			if (!refuse()) // a short block
				return Transfer::kFailed;
			continue;
		}
		uint8_t sum = 0;
		for (size_t i = 3; i < 3 + kDataSize; i++)
			sum += block[i];
		// The number is used only after its complement and the checksum agree, because a damaged
		// number would otherwise end the transfer as out of step.
		if (block[2] != static_cast<uint8_t>(~block[1]) || block[131] != sum) {
			if (!refuse())
				return Transfer::kFailed;
			continue;
		}
		if (block[1] != static_cast<uint8_t>(index)) {
			// Without the test for index > 1, a block numbered 0 at the very start would pass for
			// a repeat, though none has been accepted yet.
			if (index > 1 && block[1] == static_cast<uint8_t>(index - 1)) {
				link.Send(&kACK, 1); // our ACK was lost: the sender repeated the block
				continue;
			}
			link.Send(&kCAN, 1); // out of step; XMODEM cannot recover from this
			return Transfer::kFailed;
		}

		// The faults act on a valid, expected block before it is stored, so a block they stop is
		// not in *data.
		if (hooks.Strike(Phase::kBlock, index))
			return Transfer::kHalted;
		if (hooks.Find(FaultKind::kGarbage, Phase::kBlock, index) != nullptr) {
			link.Send(&kGarbageAnswer, 1);
			return Transfer::kFailed;
		}
		if (hooks.Find(FaultKind::kCancel, Phase::kNone, index) != nullptr) {
			link.Send(&kCAN, 1);
			return Transfer::kFailed;
		}
		const Fault* nak = hooks.Find(FaultKind::kNak, Phase::kNone, index);
		// These NAKs bypass refuse and leave failures alone, so the fault cannot use up the
		// retries. A count of 2 refuses the block twice and takes it the third time.
		if (nak != nullptr && refusedOnPurpose < nak->count) {
			refusedOnPurpose++;
			link.Send(&kNAK, 1);
			continue;
		}
		data->append(reinterpret_cast<const char*>(block + 3), kDataSize);
		link.Send(&kACK, 1);
		index++;
		// Resetting here makes the limit apply to failures in a row, not to the whole transfer.
		failures = 0;
		refusedOnPurpose = 0;
	}
}


// Answers EOTs until the line stays quiet for lingerMs; each EOT starts that time again. A closed
// link ends it too.
void
AcknowledgeRepeatedEot(Link& link, const XmodemTiming& timing)
{
	for (;;) {
		uint8_t byte;
		if (link.ReadByte(&byte, timing.lingerMs) != LinkStatus::kOk)
			return;
		if (byte != kEOT) {
			// Any other byte is put back for the next reader of the link, since it no longer
			// belongs to the transfer.
			link.Unread(byte);
			return;
		}
		link.Send(&kACK, 1);
	}
}

} // namespace wwsim
