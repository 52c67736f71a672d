// --baud paces the device's output to a real line's rate. This is the one timed case of the
// suite: the rate is what the option promises, so it is measured, over about two seconds.
// The input side of --baud and --turnaround are checked by their lower bounds only: a device
// must never take bytes faster than the line carries them, nor answer sooner than the
// turnaround, and a slow machine can only make either take longer.

#include <gtest/gtest.h>

#include <chrono>

#include "WwsimSession.h"

namespace {

TEST(WwsimPacing, DownloadTakesAsLongAsOnARealLineWithinFivePercent)
{
	constexpr int kBaud = 38400; // 3840 bytes a second with 8N1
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
		std::string block = first == "\x04" ? first
											: first + session.line.ReadExactly(131, kWaitMs);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (block == "\x04")
			break;
		ASSERT_EQ(block.size(), 132u);
		data += block.substr(3, 128);
		answer = "\x06";
	}
	session.line.Write("\x06");
	ASSERT_EQ(data, std::string(kBlocks * 128, 'p'));

	const double bytes = kBlocks * 132 + 1; // the blocks and the EOT
	const double rate = bytes / seconds;
	EXPECT_NEAR(rate, kBaud / 10.0, kBaud / 10.0 * 0.05)
		<< bytes << " bytes in " << seconds << " s";
}

// Blocks written to an upload at once reach the console at the line's rate: the ACK of each
// block cannot come before its 132 bytes have crossed the line.
TEST(WwsimPacing, UploadedBlocksArriveNoFasterThanTheLine)
{
	constexpr int kBaud = 9600; // 960 bytes a second
	constexpr int kBlocks = 4;
	WwsimSession session;
	ASSERT_TRUE(session.Start({"--baud", std::to_string(kBaud), "--eot-linger", "30"}));
	ASSERT_TRUE(session.line.Write("put /\r\n"));
	const std::string start = session.line.ReadUntil("\x15", kWaitMs);
	ASSERT_NE(start.find("350 "), std::string::npos) << Printable(start);

	std::string image(kBlocks * 128, 'u');
	image.replace(0, 4, "#!ws");
	image.replace(0x40, 16, std::string("paced") + std::string(11, '\0'));
	double seconds = 0;
	for (int i = 0; i < kBlocks; i++) {
		std::string block = "\x01";
		block += char(i + 1);
		block += char(~(i + 1));
		block += image.substr(i * 128, 128);
		uint8_t sum = 0;
		for (size_t k = 3; k < block.size(); k++)
			sum = uint8_t(sum + uint8_t(block[k]));
		block += char(sum);
		const auto sent = std::chrono::steady_clock::now();
		ASSERT_TRUE(session.line.Write(block));
		ASSERT_EQ(session.line.ReadExactly(1, kWaitMs), "\x06") << "block " << i + 1;
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
	}
	ASSERT_TRUE(session.line.Write("\x04"));
	ASSERT_EQ(session.line.ReadExactly(1, kWaitMs), "\x06");
	session.line.ReadUntil("> ", kWaitMs);
	std::string stored;
	ASSERT_TRUE(session.root.ReadFile("paced", &stored));
	EXPECT_EQ(stored, image);

	// 132 bytes in and the 1-byte ACK out per block; 2% off for the clocks' granularity.
	const double least = kBlocks * 133.0 / (kBaud / 10.0);
	EXPECT_GE(seconds, least * 0.98) << kBlocks << " blocks answered in " << seconds << " s";
}

// A command still crossing a slow line keeps the line busy: the idle time-out does not end the
// session while its bytes arrive (9 bytes at 20 bytes a second take 0.45 s, the time-out is
// 0.3 s).
TEST(WwsimPacing, InputStillCrossingTheLineIsNotIdle)
{
	WwsimSession session;
	ASSERT_TRUE(session.Start({"--baud", "200", "--idle-timeout", "0.3"}));
	ASSERT_TRUE(session.line.Write("ls -l /\r\n"));
	const std::string reply = session.line.ReadUntil("125 ", kWaitMs);
	EXPECT_NE(reply.find("125 "), std::string::npos) << Printable(reply);
}

// --turnaround holds every answer: the reply to a command and each block of a download.
TEST(WwsimPacing, EveryAnswerWaitsForTheTurnaround)
{
	constexpr int kTurnaroundMs = 120;
	WwsimSession session;
	ASSERT_TRUE(session.root.WriteFile("file", std::string(3 * 128, 't')));
	ASSERT_TRUE(session.Start({"--turnaround", std::to_string(kTurnaroundMs)}));

	// Seconds from writing `bytes` to the first byte of the answer, and that byte.
	const auto answer = [&session](const std::string& bytes, std::string* first) {
		const auto sent = std::chrono::steady_clock::now();
		EXPECT_TRUE(session.line.Write(bytes));
		*first = session.line.ReadExactly(1, kWaitMs);
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
	};
	std::vector<double> waits;
	std::string first;
	waits.push_back(answer("get /file\r\n", &first));
	EXPECT_EQ(first, "g");
	const std::string head = session.line.ReadUntil("\r\n", kWaitMs);
	ASSERT_EQ(session.line.ReadUntil("\r\n", kWaitMs).substr(0, 4), "125 ") << Printable(head);
	std::string reply = "\x15";
	for (int block = 1; block <= 4; block++) {
		waits.push_back(answer(reply, &first));
		if (block == 4) {
			EXPECT_EQ(first, "\x04");
			break;
		}
		ASSERT_EQ(first, "\x01");
		ASSERT_EQ(session.line.ReadExactly(131, kWaitMs).size(), 131u);
		reply = "\x06";
	}
	session.line.Write("\x06");
	EXPECT_NE(session.line.ReadUntil("> ", kWaitMs).find("200 "), std::string::npos);
	for (size_t i = 0; i < waits.size(); i++)
		EXPECT_GE(waits[i], kTurnaroundMs / 1000.0 * 0.98) << "answer " << i;
}

} // namespace
