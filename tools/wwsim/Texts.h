#pragma once

// The words the device says. Status codes are fixed; what follows a code is text, which the
// options may change (--text NAME=TEXT) and which --shift-jis replaces by Japanese. Texts are held
// as the bytes sent on the line: ASCII, or Shift-JIS (CP932) converted from UTF-8 at start-up.

#include <string>

namespace wwsim {

struct Texts {
	std::string banner;		  // 200 line answering the wake-up
	std::string ok;			  // closing 200 line of a listing or download
	std::string listing;	  // 125 line of a listing
	std::string sending;	  // 125 line of a download
	std::string receiving;	  // 350 line of an upload
	std::string listHeader;	  // the line after the 125 line of a listing
	std::string unknown;	  // 500: unknown command
	std::string syntax;		  // 501: missing or extra argument
	std::string notFound;	  // 550: no such file or directory
	std::string notDirectory; // 550: not a directory
	std::string notFile;	  // 550: not a file
	std::string outside;	  // 553: a path that leaves the file system
	std::string refused;	  // 450: refused (the refuse fault)
	std::string aborted;	  // 426: transfer cancelled or given up
	std::string storeFailed;  // 452: an upload could not be stored
	std::string chatter;	  // the line of the chatter fault

	// English (ASCII) or Japanese (Shift-JIS) defaults. False only when iconv lacks CP932.
	static bool Defaults(bool japanese, Texts* texts, std::string* error);

	// Applies NAME=TEXT; TEXT is UTF-8 and is stored as Shift-JIS. On failure returns false and
	// sets *error (unknown name, or text that has no Shift-JIS form).
	bool Set(const std::string& assignment, std::string* error);

	static const char* Names();
};

// UTF-8 to Shift-JIS (CP932). False when the text is not valid UTF-8 or has no CP932 form.
bool ToShiftJis(const std::string& utf8, std::string* sjis);

} // namespace wwsim
