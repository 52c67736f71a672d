// errno to status code, and the names of the codes.

#include <Errors.h>
#include <SupportDefs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace {

// Runs a table of errno values through status_from_errno. Several errno values may share one
// status, as EACCES and EPERM do, so the mapping cannot be turned back in general.
TEST(Errors, FromErrno)
{
	struct Case {
		int error;
		status_t status;
	};
	// EAGAIN and EWOULDBLOCK are the same number on many systems, but POSIX lets them differ, so
	// both are listed.
	const Case kCases[] = {
		{ENOMEM, B_NO_MEMORY},
		{EIO, B_IO_ERROR},
		{EACCES, B_PERMISSION_DENIED},
		{EPERM, B_PERMISSION_DENIED},
		{EINVAL, B_BAD_VALUE},
		{ETIMEDOUT, B_TIMED_OUT},
		{EINTR, B_INTERRUPTED},
		{EAGAIN, B_WOULD_BLOCK},
		{EWOULDBLOCK, B_WOULD_BLOCK},
		{EBUSY, B_BUSY},
		{ENOENT, B_ENTRY_NOT_FOUND},
		{EEXIST, B_FILE_EXISTS},
		{ENOTDIR, B_NOT_A_DIRECTORY},
		{EISDIR, B_IS_A_DIRECTORY},
		{ENAMETOOLONG, B_NAME_TOO_LONG},
		{ENOTEMPTY, B_DIRECTORY_NOT_EMPTY},
		{ENOSPC, B_DEVICE_FULL},
		{EROFS, B_READ_ONLY_DEVICE},
		{EMFILE, B_NO_MORE_FDS},
		{ENFILE, B_NO_MORE_FDS},
		{EXDEV, B_CROSS_DEVICE_LINK},
		{ELOOP, B_LINK_LIMIT},
		{EPIPE, B_BUSTED_PIPE},
		{ENOTSUP, B_UNSUPPORTED},
		{EOPNOTSUPP, B_UNSUPPORTED},
		{EBADF, B_FILE_ERROR},
		{ENODEV, B_DEV_NOT_READY},
		{ENXIO, B_DEV_NOT_READY},
		// Without a code of its own, errno survives inside the POSIX range.
		{EPROTO, B_POSIX_ERROR_BASE + EPROTO},
		{EDOM, B_POSIX_ERROR_BASE + EDOM},
		// No errno at all is still a failure, never B_OK.
		{0, B_ERROR},
		{-3, B_ERROR},
	};
	for (const Case& c : kCases) {
		EXPECT_EQ(status_from_errno(c.error), c.status) << c.error << " " << strerror(c.error);
		// Callers tell failure by a negative status, so codes built on B_POSIX_ERROR_BASE must
		// stay below zero even after the errno is added.
		EXPECT_LT(status_from_errno(c.error), 0);
	}
}

TEST(Errors, EveryNamedCodeHasItsOwnName)
{
	// The list is kept by hand: a new code is checked only once it is added here. The order does
	// not matter, but an alias with the value of another entry would fail the count below.
	const status_t kCodes[] = {
		B_OK,
		B_ERROR,
		B_NO_MEMORY,
		B_IO_ERROR,
		B_PERMISSION_DENIED,
		B_BAD_INDEX,
		B_BAD_TYPE,
		B_BAD_VALUE,
		B_MISMATCHED_VALUES,
		B_NAME_NOT_FOUND,
		B_NAME_IN_USE,
		B_TIMED_OUT,
		B_INTERRUPTED,
		B_WOULD_BLOCK,
		B_CANCELED,
		B_NO_INIT,
		B_BUSY,
		B_NOT_ALLOWED,
		B_BAD_DATA,
		B_DONT_DO_THAT,
		B_BAD_SEM_ID,
		B_NO_MORE_SEMS,
		B_BAD_THREAD_ID,
		B_NO_MORE_THREADS,
		B_BAD_THREAD_STATE,
		B_BAD_TEAM_ID,
		B_NO_MORE_TEAMS,
		B_BAD_PORT_ID,
		B_NO_MORE_PORTS,
		B_BAD_REPLY,
		B_DUPLICATE_REPLY,
		B_MESSAGE_TO_SELF,
		B_BAD_HANDLER,
		B_ALREADY_RUNNING,
		B_LAUNCH_FAILED,
		B_AMBIGUOUS_APP_LAUNCH,
		B_UNKNOWN_MIME_TYPE,
		B_BAD_SCRIPT_SYNTAX,
		B_LAUNCH_FAILED_NO_RESOLVE_LINK,
		B_LAUNCH_FAILED_EXECUTABLE,
		B_LAUNCH_FAILED_APP_NOT_FOUND,
		B_LAUNCH_FAILED_APP_IN_TRASH,
		B_LAUNCH_FAILED_NO_PREFERRED_APP,
		B_LAUNCH_FAILED_FILES_APP_NOT_FOUND,
		B_BAD_MIME_SNIFFER_RULE,
		B_NOT_A_MESSAGE,
		B_SHUTDOWN_CANCELLED,
		B_SHUTTING_DOWN,
		B_FILE_ERROR,
		B_FILE_NOT_FOUND,
		B_FILE_EXISTS,
		B_ENTRY_NOT_FOUND,
		B_NAME_TOO_LONG,
		B_NOT_A_DIRECTORY,
		B_DIRECTORY_NOT_EMPTY,
		B_DEVICE_FULL,
		B_READ_ONLY_DEVICE,
		B_IS_A_DIRECTORY,
		B_NO_MORE_FDS,
		B_CROSS_DEVICE_LINK,
		B_LINK_LIMIT,
		B_BUSTED_PIPE,
		B_UNSUPPORTED,
		B_PARTITION_TOO_SMALL,
		B_DEV_INVALID_IOCTL,
		B_DEV_NO_MEMORY,
		B_DEV_BAD_DRIVE_NUM,
		B_DEV_NO_MEDIA,
		B_DEV_UNREADABLE,
		B_DEV_FORMAT_ERROR,
		B_DEV_TIMEOUT,
		B_DEV_RECALIBRATE_ERROR,
		B_DEV_SEEK_ERROR,
		B_DEV_ID_ERROR,
		B_DEV_READ_ERROR,
		B_DEV_WRITE_ERROR,
		B_DEV_NOT_READY,
		B_DEV_MEDIA_CHANGED,
		B_DEV_MEDIA_CHANGE_REQUESTED,
		B_DEV_RESOURCE_CONFLICT,
		B_DEV_CONFIGURATION_ERROR,
		B_DEV_DISABLED_BY_USER,
		B_DEV_DOOR_OPEN,
	};
	// Sets drop duplicates, so a set smaller than the array shows that two entries share a value
	// or a name.
	std::set<status_t> codes;
	std::set<std::string> names;
	for (status_t code : kCodes) {
		const char* name = status_name(code);
		// This has to stop the test, because building a std::string from a null pointer on the
		// next line is undefined.
		ASSERT_NE(name, nullptr) << code;
		EXPECT_EQ(std::string(name, 2), "B_") << name;
		codes.insert(code);
		names.insert(name);
	}
	// The codes are distinct, and so are their names.
	EXPECT_EQ(codes.size(), std::size(kCodes));
	EXPECT_EQ(names.size(), std::size(kCodes));
	// The sets would not notice two names that had been swapped, so a few codes are compared with
	// their exact text.
	EXPECT_STREQ(status_name(B_TIMED_OUT), "B_TIMED_OUT");
	EXPECT_STREQ(status_name(B_OK), "B_OK");
	EXPECT_STREQ(status_name(B_DEV_DOOR_OPEN), "B_DEV_DOOR_OPEN");
	// An unknown number gives null and not a placeholder text, so whoever prints a name must be
	// ready for null.
	EXPECT_EQ(status_name(12345), nullptr);
	// The same holds for a status that status_from_errno really returns: an errno carried in the
	// POSIX range has no name.
	EXPECT_EQ(status_name(B_POSIX_ERROR_BASE + EPROTO), nullptr);
}

} // namespace
