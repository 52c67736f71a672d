/*
 * Forks a program with an adjusted environment, collects both its output streams until they close
 * or the time runs out, then reaps it for its exit status. One poll loop serves both streams, so
 * the child cannot block on a full pipe while the other is being waited on. If the pipes or the
 * fork fail, the default result comes back, with exit status -1.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string>
merged_environment(const std::map<std::string, std::optional<std::string>>& changes)
{
	std::vector<std::string> result;
	for (char** entry = environ; *entry != nullptr; entry++) {
		std::string text(*entry);
		std::string name = text.substr(0, text.find('='));
		// Leaving out every inherited entry that is to change keeps names from appearing twice:
		// PATH=/bin with a change to /x yields only PATH=/x. A std::nullopt is simply not added
		// back below.
		if (changes.count(name) == 0)
			result.push_back(text);
	}
	for (const auto& [name, value] : changes) {
		if (value)
			result.push_back(name + "=" + *value);
	}
	return result;
}

} // namespace

ChildResult
run_child(const std::vector<std::string>& argv, const ChildOptions& options)
{
	ChildResult result;
	int outPipe[2];
	int errPipe[2];
	if (pipe2(outPipe, O_CLOEXEC) != 0)
		return result;
	int errRead = -1;
	int errWrite = -1;
	if (options.errorToTerminal) {
		if (openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) != 0) {
			close(outPipe[0]);
			close(outPipe[1]);
			return result;
		}
		// openpty takes no close-on-exec flag, so it is set afterwards.
		fcntl(errRead, F_SETFD, FD_CLOEXEC);
		fcntl(errWrite, F_SETFD, FD_CLOEXEC);
	} else {
		if (pipe2(errPipe, O_CLOEXEC) != 0) {
			close(outPipe[0]);
			close(outPipe[1]);
			return result;
		}
		errRead = errPipe[0];
		errWrite = errPipe[1];
	}

	std::vector<std::string> environment = merged_environment(options.environment);
	std::vector<char*> envp;
	for (std::string& entry : environment)
		envp.push_back(entry.data());
	envp.push_back(nullptr);
	std::vector<std::string> arguments(argv);
	std::vector<char*> args;
	for (std::string& argument : arguments)
		args.push_back(argument.data());
	args.push_back(nullptr);

	pid_t child = fork();
	if (child == 0) {
		int null = open("/dev/null", O_RDONLY);
		dup2(null, STDIN_FILENO);
		dup2(outPipe[1], STDOUT_FILENO);
		dup2(errWrite, STDERR_FILENO);
		// 126 marks a failed chdir and 127 a failed execve.
		if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
			_exit(126);
		execve(args[0], args.data(), envp.data());
		_exit(127);
	}
	// While the parent held a write end, its reads would not see end of file and the loop would
	// last until the deadline.
	close(outPipe[1]);
	close(errWrite);
	if (child < 0) {
		close(outPipe[0]);
		close(errRead);
		return result;
	}

	auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(options.timeoutMilliseconds);
	pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
	std::string* sinks[2] = {&result.out, &result.err};
	int open = 2;
	while (open > 0) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now()).count();
		// The limit covers the whole run; new output does not renew it.
		if (left <= 0) {
			result.timedOut = true;
			kill(child, SIGKILL);
			break;
		}
		int ready = poll(fds, 2, static_cast<int>(left));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0)
			break;
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buffer[4096];
			ssize_t count = read(fds[i].fd, buffer, sizeof(buffer));
			if (count > 0) {
				sinks[i]->append(buffer, static_cast<size_t>(count));
				if (options.onOutput)
					options.onOutput(child, result.out, result.err);
			} else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
				// End of a pipe; a pseudo-terminal reports EIO once the child has closed it.
				close(fds[i].fd);
				// poll skips negative descriptors, so the other stream can go on alone.
				fds[i].fd = -1;
				open--;
			}
		}
	}
	for (pollfd& entry : fds) {
		if (entry.fd >= 0)
			close(entry.fd);
	}

	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	// Death by a signal, including the SIGKILL above, leaves exitStatus at -1.
	if (WIFEXITED(status))
		result.exitStatus = WEXITSTATUS(status);
	return result;
}
