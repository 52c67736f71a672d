// The test fixtures themselves, where the wwsim tests do not already lean on them.

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <unistd.h>

#include "PtyPair.h"
#include "WwsimSession.h"

namespace {

TEST(PtyPair, CarriesEveryByteBothWaysAndHangsUpWhenTheMasterCloses)
{
	PtyPair pair;
	ASSERT_TRUE(pair.Open()) << pair.Error();
	TerminalClient client;
	ASSERT_TRUE(client.Open(pair.SlavePath())) << client.Error();
	std::string all;
	for (int byte = 0; byte < 256; byte++)
		all += static_cast<char>(byte);
	// Device to client: no output processing (LF stays LF, no CR added).
	ASSERT_EQ(write(pair.Master(), all.data(), all.size()), 256);
	EXPECT_EQ(client.ReadExactly(256, kWaitMs), all);
	// Client to device: no echo back to the client, no line editing, no signal characters.
	ASSERT_TRUE(client.Write(all));
	std::string got;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
	while (got.size() < 256 && std::chrono::steady_clock::now() < deadline) {
		char buffer[512];
		ssize_t count = read(pair.Master(), buffer, sizeof(buffer));
		if (count > 0) {
			got.append(buffer, count);
			continue;
		}
		pollfd descriptor = {pair.Master(), POLLIN, 0};
		poll(&descriptor, 1, 100);
	}
	EXPECT_EQ(got, all);
	EXPECT_EQ(client.ReadSome(50), "");
	// The client closing does not hang the line up for the device.
	client.Close();
	ASSERT_TRUE(client.Open(pair.SlavePath())) << client.Error();
	pair.CloseMaster();
	client.ReadSome(kWaitMs);
	EXPECT_TRUE(client.HungUp());
}


TEST(SimulatorProcess, StartFailsAtOnceWhenWwsimRefusesItsArguments)
{
	TempDir root("wwsim-fixture");
	SimulatorProcess simulator;
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(simulator.Start(root.Path(), {"--fault", "nonsense"}, 30000));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
	EXPECT_NE(simulator.Error().find("ended before"), std::string::npos) << simulator.Error();
	EXPECT_FALSE(simulator.IsRunning());
	EXPECT_EQ(simulator.Path(), "");
}


TEST(SimulatorProcess, EachStartGetsItsOwnLine)
{
	TempDir root("wwsim-fixture");
	SimulatorProcess first;
	SimulatorProcess second;
	ASSERT_TRUE(first.Start(root.Path())) << first.Error();
	ASSERT_TRUE(second.Start(root.Path())) << second.Error();
	EXPECT_NE(first.Path(), second.Path());
	pid_t pid = first.Pid();
	EXPECT_TRUE(first.Stop());
	EXPECT_FALSE(first.IsRunning());
	EXPECT_NE(kill(pid, 0), 0) << "the process was not reaped";
	EXPECT_TRUE(second.IsRunning());
}

} // namespace
