#include "KVTerminalText.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void
AppendHex(BString& out, uint8 byte)
{
	char text[8];
	snprintf(text, sizeof(text), "\\x%02x", byte);
	out += text;
}

// The length of the UTF-8 character whose lead byte is lead, 0 for a byte that cannot lead.
size_t
SequenceLength(uint8 lead)
{
	if (lead >= 0xc2 && lead <= 0xdf)
		return 2;
	if (lead >= 0xe0 && lead <= 0xef)
		return 3;
	if (lead >= 0xf0 && lead <= 0xf4)
		return 4;
	return 0;
}

// Whether byte may stand at position index (1 to 3) of a character that begins with lead.
bool
ContinuationFits(uint8 lead, size_t index, uint8 byte)
{
	uint8 low = 0x80;
	uint8 high = 0xbf;
	if (index == 1) {
		// Overlong forms, surrogates and values above U+10FFFF are ruled out by the second byte.
		if (lead == 0xe0)
			low = 0xa0;
		else if (lead == 0xed)
			high = 0x9f;
		else if (lead == 0xf0)
			low = 0x90;
		else if (lead == 0xf4)
			high = 0x8f;
	}
	return byte >= low && byte <= high;
}

// How many bytes from bytes[0] on form a well-formed (possibly cut-off) character: the whole
// length when complete, fewer when the text ends inside it, 0 when it is malformed.
size_t
WellFormedPrefix(const uint8* bytes, size_t available, size_t length)
{
	size_t index = 1;
	while (index < length && index < available) {
		if (!ContinuationFits(bytes[0], index, bytes[index]))
			return 0;
		index++;
	}
	return index;
}

} // namespace

KVTerminalText::KVTerminalText(Form form) : fForm(form), fHeldCount(0)
{
}

void
KVTerminalText::Feed(const char* bytes, size_t length, BString& out)
{
	if (bytes == nullptr || length == 0)
		return;
	if (fHeldCount == 0) {
		_Convert(reinterpret_cast<const uint8*>(bytes), length, false, out);
		return;
	}
	std::vector<uint8> joined(fHeld, fHeld + fHeldCount);
	joined.insert(joined.end(), reinterpret_cast<const uint8*>(bytes),
		reinterpret_cast<const uint8*>(bytes) + length);
	fHeldCount = 0;
	_Convert(joined.data(), joined.size(), false, out);
}

void
KVTerminalText::Flush(BString& out)
{
	if (fHeldCount == 0)
		return;
	uint8 held[sizeof(fHeld)];
	const size_t count = fHeldCount;
	memcpy(held, fHeld, count);
	fHeldCount = 0;
	_Convert(held, count, true, out);
}

BString
KVTerminalText::Escaped(const char* text, Form form)
{
	return Escaped(text, text != nullptr ? strlen(text) : 0, form);
}

BString
KVTerminalText::Escaped(const char* bytes, size_t length, Form form)
{
	BString out;
	if (bytes == nullptr)
		return out;
	KVTerminalText text(form);
	text._Convert(reinterpret_cast<const uint8*>(bytes), length, true, out);
	return out;
}

bool
KVTerminalText::IsValidUTF8(const char* text, size_t length)
{
	const uint8* bytes = reinterpret_cast<const uint8*>(text);
	size_t index = 0;
	while (index < length) {
		if (bytes[index] < 0x80) {
			index++;
			continue;
		}
		const size_t sequence = SequenceLength(bytes[index]);
		if (sequence == 0 || index + sequence > length
			|| WellFormedPrefix(bytes + index, length - index, sequence) != sequence)
			return false;
		index += sequence;
	}
	return true;
}

void
KVTerminalText::_Convert(const uint8* bytes, size_t length, bool final, BString& out)
{
	size_t index = 0;
	while (index < length) {
		const uint8 byte = bytes[index];
		if ((byte == '\r' || byte == '\n' || byte == '\t') && fForm == kField) {
			out += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : "\\t";
			index++;
			continue;
		}
		if (byte == '\r') {
			if (index + 1 < length && bytes[index + 1] == '\n') {
				out += "\r\n";
				index += 2;
			} else if (index + 1 == length && !final) {
				fHeld[0] = byte;
				fHeldCount = 1;
				return;
			} else {
				out += "\\r";
				index++;
			}
			continue;
		}
		if (byte == '\n') {
			out += '\n';
			index++;
			continue;
		}
		if (byte == '\t') {
			out += '\t';
			index++;
			continue;
		}
		if (byte < 0x20 || byte == 0x7f) {
			AppendHex(out, byte);
			index++;
			continue;
		}
		if (byte < 0x80) {
			out += static_cast<char>(byte);
			index++;
			continue;
		}

		const size_t sequence = SequenceLength(byte);
		const size_t formed = sequence == 0
			? 0
			: WellFormedPrefix(bytes + index, length - index, sequence);
		if (formed == sequence && sequence > 0) {
			if (sequence == 2 && byte == 0xc2 && bytes[index + 1] <= 0x9f) {
				char text[12];
				snprintf(text, sizeof(text), "\\u%04x", bytes[index + 1]);
				out += text;
			} else {
				out.Append(reinterpret_cast<const char*>(bytes + index),
					static_cast<int32>(sequence));
			}
			index += sequence;
			continue;
		}
		if (formed > 0 && index + formed == length && !final) {
			// A character the chunk cuts off: it may be completed by the next one.
			memcpy(fHeld, bytes + index, formed);
			fHeldCount = formed;
			return;
		}
		AppendHex(out, byte);
		index++;
	}
}
