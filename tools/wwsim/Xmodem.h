#pragma once

// XMODEM in its checksum form, both ways, over the link.
//
// A block is 132 bytes: SOH, the block number (1 for the first block, modulo 256), its complement,
// 128 data bytes, and the sum of the data bytes modulo 256. The receiver drives the exchange: it
// asks for the start with NAK, answers each block with ACK (accepted) or NAK (send it again), and
// the end of file (EOT) with ACK; either side abandons the transfer with CAN.
//
// The sender waits for the receiver and never sends a block on its own; the receiver NAKs after a
// silent time-out. Both give up after `retries` refusals or time-outs in a row. The fault hooks are
// asked at the points named in Faults.h (the block index there counts from 1 and does not wrap).

#include <cstdint>
#include <string>

#include "Faults.h"

namespace wwsim {

class Link;

constexpr uint8_t kSOH = 0x01;
constexpr uint8_t kEOT = 0x04;
constexpr uint8_t kACK = 0x06;
constexpr uint8_t kNAK = 0x15;
constexpr uint8_t kCAN = 0x18;
constexpr size_t kBlockSize = 132;
constexpr size_t kDataSize = 128;

struct XmodemTiming {
	int timeoutMs = 10000;	  // silence that counts as a failed try
	int byteTimeoutMs = 1000; // silence inside a block that ends it as short
	int retries = 10;
	int lingerMs = 300; // after an upload's EOT: quiet time before the prompt
	uint8_t pad = 0x1a; // filling of the last block the device sends
};

// What the transfer code needs of the console's fault handling.
class FaultHooks {
public:
	virtual ~FaultHooks() = default;

	// Goes silent or hangs up when a stop or hangup fault names this point. True when it did: the
	// device must not say anything more.
	virtual bool Strike(Phase phase, int block = 0) = 0;

	// A fault of this kind for the current command (and phase, block), or NULL.
	virtual const Fault* Find(FaultKind kind, Phase phase = Phase::kNone, int block = 0) const = 0;
};

enum class Transfer {
	kDone,
	kCancelled, // the client sent CAN
	kFailed,	// the device gave up or cancelled; it may say why
	kHalted		// the device went silent or hung up; it says nothing more
};

// Builds a block with the given number from up to 128 data bytes, filled with `pad`.
void MakeBlock(uint8_t number, const uint8_t* data, size_t size, uint8_t pad, uint8_t* block);

// Sends `data` after the receiver's NAK; returns when the EOT was acknowledged (kDone).
Transfer SendFile(Link& link, const std::string& data, const XmodemTiming& timing,
	FaultHooks& hooks);

// Asks for a file with NAK and receives it into *data, every byte of every block kept. Returns
// kDone once the first EOT has been acknowledged.
Transfer ReceiveFile(Link& link, std::string* data, const XmodemTiming& timing, FaultHooks& hooks);

// After an upload: acknowledges further EOTs until the line has been quiet for lingerMs, so a
// sender that repeats its EOT gets every one answered before the prompt follows. A byte that is
// not EOT ends the wait and is left for the console.
void AcknowledgeRepeatedEot(Link& link, const XmodemTiming& timing);

} // namespace wwsim
