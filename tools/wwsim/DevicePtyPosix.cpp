/*
 * Opens the pseudo-terminal pair, puts the slave into raw mode and closes both ends. Any failed
 * step in Open closes what was opened before it.
 */
#include "DevicePty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace wwsim {

DevicePty::~DevicePty()
{
	Close();
}


bool
DevicePty::Open(std::string* error)
{
	// Builds the message before Close, which may change errno.
	auto fail = [&](const char* what) {
		*error = std::string(what) + ": " + strerror(errno);
		Close();
		return false;
	};
	fMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fMaster < 0)
		return fail("posix_openpt");
	if (grantpt(fMaster) != 0)
		return fail("grantpt");
	if (unlockpt(fMaster) != 0)
		return fail("unlockpt");
	char name[128];
	if (ptsname_r(fMaster, name, sizeof(name)) != 0)
		return fail("ptsname");
	fSlavePath = name;
	fSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (fSlave < 0)
		return fail("open slave");
	termios mode;
	if (tcgetattr(fSlave, &mode) != 0)
		return fail("tcgetattr");
	cfmakeraw(&mode);
	mode.c_cc[VMIN] = 1;
	mode.c_cc[VTIME] = 0;
	if (tcsetattr(fSlave, TCSANOW, &mode) != 0)
		return fail("tcsetattr");
	return true;
}


size_t
DevicePty::Unread() const
{
	int count = 0;
	// Asks the slave, because bytes written to the master wait in the slave's input queue.
	if (fSlave < 0 || ioctl(fSlave, FIONREAD, &count) != 0 || count < 0)
		return 0;
	return static_cast<size_t>(count);
}


void
DevicePty::Close()
{
	if (fSlave >= 0)
		close(fSlave);
	if (fMaster >= 0)
		close(fMaster);
	// The -1 marks make a second Close, such as the destructor's, do nothing.
	fSlave = -1;
	fMaster = -1;
}

} // namespace wwsim
