// --baud paces the device's output to a real line's rate. This is the one timed case of the
// suite: the rate is what the option promises, so it is measured, over about two seconds.

#include <gtest/gtest.h>

#include <chrono>

#include "WwsimSession.h"

namespace {

TEST(WwsimPacing, DownloadTakesAsLongAsOnARealLineWithinFivePercent)
{
	constexpr int kBaud = 38400;				// 3840 bytes a second with 8N1
	constexpr size_t kBlocks = 64;
	WwsimSession session;
	ASSERT_TRUE(session.root.WriteFile("file", std::string(kBlocks * 128, 'p')));
	ASSERT_TRUE(session.Start({"--baud", std::to_string(kBaud)}));
	session.line.Write("get /file\r\n");
	session.line.ReadUntil("\r\n", kWaitMs);
	ASSERT_EQ(session.line.ReadUntil("\r\n", kWaitMs).substr(0, 4), "125 ");

	// Each block is timed from the answer that asks for it to its last byte, so the time this
	// client takes to answer is not counted against the device.
	double seconds = 0;
	std::string data;
	std::string answer = "\x15";
	for (;;) {
		auto start = std::chrono::steady_clock::now();
		ASSERT_TRUE(session.line.Write(answer));
		std::string first = session.line.ReadExactly(1, kWaitMs);
		ASSERT_EQ(first.size(), 1u);
		std::string block = first == "\x04" ? first : first + session.line.ReadExactly(131, kWaitMs);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (block == "\x04")
			break;
		ASSERT_EQ(block.size(), 132u);
		data += block.substr(3, 128);
		answer = "\x06";
	}
	session.line.Write("\x06");
	ASSERT_EQ(data, std::string(kBlocks * 128, 'p'));

	const double bytes = kBlocks * 132 + 1;		// the blocks and the EOT
	const double rate = bytes / seconds;
	EXPECT_NEAR(rate, kBaud / 10.0, kBaud / 10.0 * 0.05) << bytes << " bytes in " << seconds << " s";
}

}	// namespace
