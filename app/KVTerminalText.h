#pragma once

// KVTerminalText: text from outside (the device's lines and names, arguments, environment
// values) in a form that is safe to write to a terminal or a pipe.
//
// Printable ASCII, LF, CR LF and well-formed UTF-8 pass unchanged, so Japanese text stays
// readable. Every other control byte (ESC, BEL, a lone CR, DEL, ...) and every C1 control
// character (U+0080 to U+009F) is shown in a visible escaped form ("\x1b", "\r", "\u009b"), as
// is every byte that is not part of well-formed UTF-8. In the form kField, for a name or an
// argument inside a line of the program's own, tabs and line ends are escaped too ("\t", "\n"),
// so the line stays one line with its fields apart. Nothing a device or a user sends can therefore move
// the cursor, retitle, clear or recolour the terminal the program writes to.
//
// Fed chunk by chunk, it holds back a CR or the start of a UTF-8 character that a chunk cuts
// off and joins it with the next chunk; Flush() writes what is still held, escaped.

#include <String.h>
#include <SupportDefs.h>

class KVTerminalText {
public:
	enum Form {
		kText,
		kField,
	};

	explicit KVTerminalText(Form form = kText);

	// Appends the safe form of the chunk to out. Never fails.
	void Feed(const char* bytes, size_t length, BString& out);
	// Appends the safe form of what an earlier chunk left held, and forgets it.
	void Flush(BString& out);

	// The safe form of a whole text (NUL-terminated; NULL gives "").
	static BString Escaped(const char* text, Form form = kText);
	static BString Escaped(const char* bytes, size_t length, Form form = kText);

	// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
	// U+10FFFF, no character cut off at the end).
	static bool IsValidUTF8(const char* bytes, size_t length);

private:
	// Appends the safe form of bytes; with final false, a cut-off tail is left in fHeld.
	void _Convert(const uint8* bytes, size_t length, bool final, BString& out);

	Form fForm;
	uint8 fHeld[4];
	size_t fHeldCount;
};
