// The argument parser's record: what each form of the command line comes to.

#include <KVOptions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gathers what Parse returns and what it fills in through its reference parameters, so a test can
// check one value.
struct Parsed {
	KVOptions::Request request;
	KVOptions options;
	std::string reason;
};

Parsed
parse(std::vector<std::string> arguments)
{
	// Option parsing starts at the second entry, so the program's name has to fill the first. It
	// goes in before any pointer is taken, because inserting moves the strings.
	arguments.insert(arguments.begin(), "kelpvane");
	// The pointers lead into the strings of this function's own copy of the arguments, which stay
	// in place until Parse has returned.
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(argument.data());
	// argv ends with a null pointer that argc does not count, as it does for main.
	argv.push_back(nullptr);
	Parsed parsed;
	BString reason;
	// getopt's own complaints about unknown options go to standard error, as in the program.
	parsed.request = KVOptions::Parse(static_cast<int>(arguments.size()), argv.data(),
		parsed.options, reason);
	parsed.reason = reason.String();
	return parsed;
}

// Turns the list into standard strings, which googletest can compare with the expected vector and
// print.
std::vector<std::string>
strings(const std::vector<BString>& list)
{
	std::vector<std::string> result;
	for (const BString& item : list)
		result.push_back(item.String());
	return result;
}

} // namespace

TEST(KVOptions, TransfersFillTheRecord)
{
	// The last of several operands is the destination: a.fx b.fx /rom0 gives two sources and
	// /rom0, while a lone operand stays a source and leaves the destination unset. Options may
	// also follow the operands, and --list without a directory means "/".
	const struct {
		std::vector<std::string> arguments;
		KVOptions::Mode mode;
		std::vector<std::string> sources;
		const char* destination; // nullptr: none
		const char* port;		 // nullptr: none
		bool force;
		bool verbose;
	} cases[] = {
		{{"--put", "a.fx"}, KVOptions::kPut, {"a.fx"}, nullptr, nullptr, false, false},
		{{"-p", "a.fx", "b.fx", "/rom0"}, KVOptions::kPut, {"a.fx", "b.fx"}, "/rom0", nullptr,
			false, false},
		{{"-fv", "--get", "/rom0/bar", "out/"}, KVOptions::kGet, {"/rom0/bar"}, "out/", nullptr,
			true, true},
		{{"-g", "/rom0/a", "/ram0/b", "out", "--force"}, KVOptions::kGet, {"/rom0/a", "/ram0/b"},
			"out", nullptr, true, false},
		{{"--list"}, KVOptions::kList, {"/"}, nullptr, nullptr, false, false},
		{{"-l", "/rom0", "-P", "/dev/ttyUSB0"}, KVOptions::kList, {"/rom0"}, nullptr,
			"/dev/ttyUSB0", false, false},
		{{"--port=/dev/serial/by-id/x", "--get", "bar"}, KVOptions::kGet, {"bar"}, nullptr,
			"/dev/serial/by-id/x", false, false},
	};
	for (const auto& c : cases) {
		const Parsed parsed = parse(c.arguments);
		SCOPED_TRACE(testing::PrintToString(c.arguments));
		ASSERT_EQ(parsed.request, KVOptions::kTransfer) << parsed.reason;
		EXPECT_EQ(parsed.options.mode, c.mode);
		EXPECT_EQ(strings(parsed.options.sources), c.sources);
		EXPECT_EQ(parsed.options.hasDestination, c.destination != nullptr);
		// An absent value reads as an empty string; the has flag beside it is what tells whether
		// it was given.
		EXPECT_STREQ(parsed.options.destination.String(), c.destination ? c.destination : "");
		EXPECT_EQ(parsed.options.hasPort, c.port != nullptr);
		EXPECT_STREQ(parsed.options.port.String(), c.port ? c.port : "");
		EXPECT_EQ(parsed.options.force, c.force);
		EXPECT_EQ(parsed.options.verbose, c.verbose);
		// Only the program itself asks for the signal handlers.
		EXPECT_FALSE(parsed.options.stopOnSignals);
	}
}

TEST(KVOptions, OtherRequestsAndUsageErrors)
{
	// Help and version win over a transfer named on the same line. helpRequests counts each -h or
	// --help, so two give 2; an unknown option, or --baud without its value, also comes to one
	// help request.
	const struct {
		std::vector<std::string> arguments;
		KVOptions::Request request;
		const char* reason; // with kUsageError
		int32 helpRequests; // with kShowHelp
	} cases[] = {
		{{}, KVOptions::kShowWindow, "", 0},
		{{"-h"}, KVOptions::kShowHelp, "", 1},
		{{"-h", "--help", "--put", "a"}, KVOptions::kShowHelp, "", 2},
		{{"--no-such-option", "--get", "x"}, KVOptions::kShowHelp, "", 1},
		{{"--version", "--put", "a"}, KVOptions::kShowVersion, "", 0},
		{{"--put", "--get", "a"}, KVOptions::kUsageError, "--put and --get cannot be used together",
			0},
		{{"--list", "--put", "a"}, KVOptions::kUsageError,
			"--list cannot be used together with --put or --get", 0},
		{{"a.fx"}, KVOptions::kUsageError, "no operation given: use --put, --get or --list", 0},
		{{"--put"}, KVOptions::kUsageError, "--put needs a SOURCE file", 0},
		{{"--get"}, KVOptions::kUsageError, "--get needs a SOURCE path on the device", 0},
		{{"--get", "/rom0/"}, KVOptions::kUsageError,
			"--get needs a file on the device, not a directory", 0},
		{{"--get", "/rom0/..", "out"}, KVOptions::kUsageError,
			"--get needs a file on the device, not a directory", 0},
		{{"--list", "/rom0", "/ram0"}, KVOptions::kUsageError,
			"too many arguments: --list takes one directory", 0},
		{{"--port=", "--list"}, KVOptions::kUsageError, "--port needs the path of a serial port",
			0},
		{{"--baud", "19200", "--list"}, KVOptions::kUsageError,
			"--baud must be 38400 or 9600 (the speeds the device runs)", 0},
		{{"-b", "9600x", "--list"}, KVOptions::kUsageError,
			"--baud must be 38400 or 9600 (the speeds the device runs)", 0},
		{{"--baud=", "--list"}, KVOptions::kUsageError,
			"--baud must be 38400 or 9600 (the speeds the device runs)", 0},
		{{"--list", "--baud"}, KVOptions::kShowHelp, "", 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.arguments));
		const Parsed parsed = parse(c.arguments);
		EXPECT_EQ(parsed.request, c.request);
		// Compared for each request, so one that is no usage error must leave the reason empty.
		EXPECT_EQ(parsed.reason, c.reason);
		EXPECT_EQ(parsed.options.helpRequests, c.helpRequests);
		// The mode stays unset even where --put or --get was on the line, so a caller cannot take
		// a rejected command line for a transfer.
		EXPECT_EQ(parsed.options.mode, KVOptions::kNoTransfer);
	}
}

namespace {

TEST(KVOptions, TheSpeedIsOneTheDeviceRuns)
{
	// Without --baud the speed is 38400 and hasSpeed is false; --baud=38400 gives the same number
	// with hasSpeed true, so only the flag tells a default from a choice. When the option is
	// repeated the last one counts: 9600 and then 38400 gives 38400.
	const struct {
		std::vector<std::string> arguments;
		int32 speed;
		bool hasSpeed;
	} cases[] = {
		{{"--list"}, 38400, false},
		{{"--list", "--baud", "9600"}, 9600, true},
		{{"-b9600", "--get", "bar"}, 9600, true},
		{{"--baud=38400", "--put", "a.fx"}, 38400, true},
		{{"-b", "9600", "-b", "38400", "--list"}, 38400, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.arguments));
		const Parsed parsed = parse(c.arguments);
		EXPECT_EQ(parsed.request, KVOptions::kTransfer) << parsed.reason;
		EXPECT_EQ(parsed.options.speed, c.speed);
		EXPECT_EQ(parsed.options.hasSpeed, c.hasSpeed);
	}
}

} // namespace
