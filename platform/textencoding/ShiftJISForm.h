#pragma once

// A strict test for text that is to be sent to a Shift-JIS device: unlike the conversions of
// UTF8.h, which put a substitute in place of what they cannot convert, it tells whether the
// conversion would be exact.

#include <SupportDefs.h>

// true when the length bytes at utf8 are well-formed UTF-8 and every character has a form in
// Shift-JIS (Microsoft's code page 932) that converts back to the same character, so that two
// different texts never become the same bytes. false for malformed UTF-8, a character cut off
// at the end, a character without a Shift-JIS form, NULL, and when the host's converter cannot
// be set up. The empty text has a form.
bool has_sjis_form(const char* utf8, int32 length);
