/*
 * Gives tests a temporary directory that is deleted with its owner, and runs the simulator as a
 * forked child joined by two pipes. The simulator's constructor returns once it has read the port
 * line or given up. Either way Stop() releases whatever process and descriptors it holds, so a
 * failed start needs no separate clean-up.
 */
#include "AppTestSupport.h"

#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

ScratchTree::ScratchTree()
{
	const char* base = getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp")
		+ "/kv-app-XXXXXX";
	// mkdtemp overwrites the XXXXXX in place, so pattern then holds the real name. On failure
	// fPath stays empty, and the destructor removes nothing.
	if (mkdtemp(pattern.data()) != nullptr) {
		char resolved[PATH_MAX];
		fPath = realpath(pattern.c_str(), resolved) != nullptr ? resolved : pattern;
	}
}

ScratchTree::~ScratchTree()
{
	if (!fPath.empty()) {
		// Files made read-only by a test are removed all the same.
		std::string command = "chmod -R u+rwx '" + fPath + "' 2>/dev/null; rm -rf '" + fPath + "'";
		if (std::system(command.c_str()) != 0) {
		}
	}
}

void
ScratchTree::WriteFile(const std::string& relative, const std::string& bytes) const
{
	std::ofstream(*this / relative, std::ios::binary) << bytes;
}

void
ScratchTree::MakeDirectory(const std::string& relative) const
{
	mkdir((*this / relative).c_str(), 0755);
}

std::vector<std::string>
ScratchTree::Names(const std::string& directory)
{
	std::vector<std::string> names;
	DIR* dir = opendir(directory.c_str());
	if (dir == nullptr)
		return names;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	closedir(dir);
	return names;
}

std::string
read_whole_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

Simulator::Simulator(const std::string& root, const std::vector<std::string>& options)
	:
	fPid(-1),
	fStdin(-1),
	fStdout(-1)
{
	int in[2];
	int out[2];
	if (pipe2(in, O_CLOEXEC) != 0)
		return;
	if (pipe2(out, O_CLOEXEC) != 0) {
		close(in[0]);
		close(in[1]);
		return;
	}
	std::vector<std::string> arguments = {wwsim_path(), "--root", root};
	arguments.insert(arguments.end(), options.begin(), options.end());
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(argument.data());
	// The pointers refer into arguments, which must not change from here until execv.
	argv.push_back(nullptr);

	fPid = fork();
	if (fPid == 0) {
		// The copies made by dup2 lack O_CLOEXEC and survive execv, while the originals close. The
		// child thus holds no write end of its own input, and closing fStdin gives it end of file.
		dup2(in[0], STDIN_FILENO);
		dup2(out[1], STDOUT_FILENO);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	fStdin = in[1];
	fStdout = out[0];
	if (fPid < 0)
		return;

	// The first line on standard output is the device path.
	std::string line;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// The line may come in pieces. The deadline is fixed before the loop, so partial reads do not
	// extend it: after 3 seconds, poll gets about 7000 ms.
	while (line.find('\n') == std::string::npos) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now()).count();
		if (left <= 0)
			return;
		pollfd fd = {fStdout, POLLIN, 0};
		int ready = poll(&fd, 1, static_cast<int>(left));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return;
		char buffer[256];
		ssize_t count = read(fStdout, buffer, sizeof(buffer));
		if (count <= 0)
			return;
		line.append(buffer, static_cast<size_t>(count));
	}
	// Set only here, so every early return above leaves Started() false.
	fPort = line.substr(0, line.find('\n'));
}

Simulator::~Simulator()
{
	Stop();
}

void
Simulator::Stop()
{
	// Each field goes back to -1 once released, which makes a second call, such as the
	// destructor's, do nothing.
	if (fStdin >= 0) {
		close(fStdin);
		fStdin = -1;
	}
	if (fPid > 0) {
		kill(fPid, SIGTERM);
		int status;
		while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
		}
		fPid = -1;
	}
	if (fStdout >= 0) {
		close(fStdout);
		fStdout = -1;
	}
}

void
add_runtime_directory(ChildOptions& options)
{
	// One directory serves all children and lives until the test program exits.
	static ScratchTree runtime;
	const char* existing = getenv("XDG_RUNTIME_DIR");
	if ((existing == nullptr || existing[0] == '\0')
		&& options.environment.count("XDG_RUNTIME_DIR") == 0) {
		chmod(runtime.Path().c_str(), 0700);
		options.environment["XDG_RUNTIME_DIR"] = runtime.Path();
	}
}

const char*
kelpvane_path()
{
	return KV_KELPVANE_PATH;
}

const char*
wwsim_path()
{
	return KV_WWSIM_PATH;
}
