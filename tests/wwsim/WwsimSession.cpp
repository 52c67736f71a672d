#include "WwsimSession.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;


std::string
Printable(const std::string& bytes)
{
	std::string text;
	for (unsigned char c : bytes) {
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
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return -1;
	std::vector<std::string> words = {SimulatorProcess::ExecutablePath()};
	words.insert(words.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
	pid_t pid;
	int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(pipeFds[1]);
	if (result != 0) {
		close(pipeFds[0]);
		return -1;
	}
	std::string text;
	for (;;) {
		pollfd descriptor = {pipeFds[0], POLLIN, 0};
		if (poll(&descriptor, 1, kWaitMs) <= 0) {
			kill(pid, SIGKILL);		// hung: the test fails on the exit code
			break;
		}
		char buffer[4096];
		ssize_t count = read(pipeFds[0], buffer, sizeof(buffer));
		if (count <= 0)
			break;
		text.append(buffer, count);
	}
	close(pipeFds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (output != nullptr)
		*output = text;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


bool
SetModified(const std::string& path, long seconds)
{
	timespec times[2] = {{seconds, 0}, {seconds, 0}};
	return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
