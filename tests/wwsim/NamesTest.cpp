// Host file names are bytes, and so are the device's: wwsim lists every name exactly as the host
// stores it, whether or not it is Shift-JIS, and serves it by those bytes.

#include <gtest/gtest.h>

#include <string>

#include "WwsimSession.h"

namespace {

TEST(WwsimNames, NamesAreListedAndServedAsTheirBytes)
{
	const std::string names[] = {
		"bad\x80\xa0\xfd",			// bytes without a character
		"dup\x87\x90",				// an NEC code of a character that 0x81E0 also reads as
		"half\x85\x9f",				// a pair without a character
		"\x83\x65\x83\x58\x83\x67", // Japanese, Shift-JIS
		"utf\xe2\x89\x92",			// UTF-8 bytes are bytes too
	};
	WwsimSession session;
	for (const std::string& name : names)
		ASSERT_TRUE(session.root.WriteFile(name, "data of " + name));
	ASSERT_TRUE(session.Start());

	const std::string listing = session.Command("ls -l /");
	for (const std::string& name : names) {
		SCOPED_TRACE(Printable(name));
		EXPECT_NE(listing.find("\r\n" + name + " "), std::string::npos) << Printable(listing);
		const std::string reply = session.line.Write("get /" + name + "\r\n")
			? session.line.ReadUntil("\r\n", kWaitMs) + session.line.ReadUntil("\r\n", kWaitMs)
			: std::string();
		EXPECT_NE(reply.find("125 "), std::string::npos) << Printable(reply);
		ASSERT_TRUE(session.line.Write("\x15"));
		const std::string block = session.line.ReadExactly(132, kWaitMs);
		ASSERT_EQ(block.size(), 132u);
		EXPECT_EQ(block.substr(3, 8 + name.size()), "data of " + name);
		ASSERT_TRUE(session.line.Write("\x06"));
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), "\x04");
		ASSERT_TRUE(session.line.Write("\x06"));
		EXPECT_NE(session.line.ReadUntil("> ", kWaitMs).find("200 "), std::string::npos);
	}
}

} // namespace
