/*
 * Helpers behind the session header: one escapes bytes for messages, one runs wwsim to its end
 * through run_child, one stamps file times; they share no state.
 */
#include "WwsimSession.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "ChildProcess.h"


std::string
Printable(const std::string& bytes)
{
	std::string text;
	for (unsigned char c : bytes) {
		// The backslash is doubled too, so a carriage return and a typed backslash-r stay
		// distinct.
		if (c == '\r')
			text += "\\r";
		else if (c == '\n')
			text += "\\n";
		else if (c == '\\')
			text += "\\\\";
		else if (c >= 0x20 && c < 0x7f)
			text += static_cast<char>(c);
		else {
			char hex[8];
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			text += hex;
		}
	}
	return text;
}


int
RunWwsim(const std::vector<std::string>& arguments, std::string* output)
{
	std::vector<std::string> words = {SimulatorProcess::ExecutablePath()};
	words.insert(words.end(), arguments.begin(), arguments.end());
	ChildOptions options;
	options.timeoutMilliseconds = kWaitMs; // hung: killed, and the test fails on the exit code
	ChildResult result = run_child(words, options);
	if (output != nullptr)
		*output = result.out;
	return result.exitStatus;
}


bool
SetModified(const std::string& path, long seconds)
{
	timespec times[2] = {{seconds, 0}, {seconds, 0}};
	// AT_SYMLINK_NOFOLLOW stamps a link itself, not its target.
	return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
