/*
 * Turns the settings into name=value text and back. Save flattens the object, makes the
 * directories and leaves the writing to KVFileSaver; Load reads a bounded amount of a regular file
 * and gives it to Unflatten, which splits the lines, undoes the escapes and checks the values.
 * Unflatten fills a fresh object and copies it over this one only at the end, so a bad line leaves
 * the defaults rather than a mixture. VisibleFrame stands apart: it uses no settings and only fits
 * a given frame to the screens.
 */
#include "KVSettings.h"

#include "KVFileSaver.h"

#include <Errors.h>
#include <FindDirectory.h>
#include <Path.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file is a few hundred bytes; a far larger one is not ours.
const size_t kMaxFileSize = 64 * 1024;
// The title strip that must stay on a screen.
const float kTitleHeight = 20;
const float kTitleWidth = 40;

const char* kHeader = "# Kelpvane's settings: one name=value a line (see kelpvane(1)).\n";

// Escaping the newline keeps a value on one line, and escaping the backslash keeps the two cases
// apart: a newline becomes \x0a, while the four characters \x0a in a value become \\x0a.
std::string
escaped(const char* value)
{
	std::string out;
	for (const char* p = value; *p != '\0'; p++) {
		// Unsigned, so the bytes of UTF-8 text, 0x80 and up, do not compare below 0x20 and pass
		// unchanged.
		unsigned char c = static_cast<unsigned char>(*p);
		if (c == '\\') {
			out += "\\\\";
		} else if (c < 0x20 || c == 0x7f) {
			char hex[5];
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			out += hex;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out;
}

int
hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// The value with its escapes undone; false for a broken escape or a NUL it would make.
bool
unescaped(const std::string& value, std::string* out)
{
	out->clear();
	for (size_t i = 0; i < value.size(); i++) {
		if (value[i] != '\\') {
			*out += value[i];
			continue;
		}
		if (i + 1 < value.size() && value[i + 1] == '\\') {
			*out += '\\';
			i++;
			continue;
		}
		// An escape needs three characters after the backslash: for \x4 alone, i + 3 is 3 and so
		// is the size, so it is refused.
		if (i + 3 >= value.size() || value[i + 1] != 'x')
			return false;
		int high = hex_digit(value[i + 2]);
		int low = hex_digit(value[i + 3]);
		// \x00 is refused because Unflatten passes the value on with c_str(), which would end
		// there.
		if (high < 0 || low < 0 || (high == 0 && low == 0))
			return false;
		*out += static_cast<char>(high * 16 + low);
		i += 3;
	}
	return true;
}

// A whole decimal number, optionally negative, within int32.
bool
parse_int(const std::string& text, int32* value)
{
	// The longest int32, -2147483648, has 11 characters; the limit also keeps strtoll from
	// overflowing.
	if (text.empty() || text.size() > 11)
		return false;
	size_t start = text[0] == '-' ? 1 : 0;
	if (start == text.size())
		return false;
	for (size_t i = start; i < text.size(); i++) {
		if (text[i] < '0' || text[i] > '9')
			return false;
	}
	long long parsed = strtoll(text.c_str(), nullptr, 10);
	if (parsed < INT32_MIN || parsed > INT32_MAX)
		return false;
	*value = static_cast<int32>(parsed);
	return true;
}

bool
parse_frame(const std::string& text, BRect* frame)
{
	int32 values[4];
	size_t start = 0;
	for (int i = 0; i < 4; i++) {
		size_t end = text.find(' ', start);
		// A space must follow each of the first three numbers and none the fourth: "0 0 639" and
		// "0 0 639 479 5" both fail here.
		if ((i < 3) != (end != std::string::npos))
			return false;
		if (!parse_int(text.substr(start, end == std::string::npos ? end : end - start),
				&values[i]))
			return false;
		// After the fourth number end is npos and this wraps to 0, which nothing reads.
		start = end + 1;
	}
	// A frame needs an inside; the window's own limits are applied when it is restored.
	if (values[2] <= values[0] || values[3] <= values[1])
		return false;
	*frame = BRect(values[0], values[1], values[2], values[3]);
	return true;
}

} // namespace

KVSettings::KVSettings() : fSpeed(kDefaultSpeed), fHasFrame(false)
{
}

BString
KVSettings::DefaultPath()
{
	BPath path;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &path) != B_OK
		|| path.Append("kelpvane/settings") != B_OK)
		return BString("");
	return BString(path.Path());
}

bool
KVSettings::IsValidSpeed(int32 speed)
{
	return speed == 9600 || speed == 38400;
}

bool
KVSettings::SetSpeed(int32 speed)
{
	if (!IsValidSpeed(speed))
		return false;
	fSpeed = speed;
	return true;
}

bool
KVSettings::GetFrame(BRect* frame) const
{
	if (fHasFrame && frame != nullptr)
		*frame = fFrame;
	return fHasFrame;
}

void
KVSettings::SetFrame(BRect frame)
{
	// Whole pixels, as the file holds them.
	fFrame = BRect(std::round(frame.left), std::round(frame.top), std::round(frame.right),
		std::round(frame.bottom));
	fHasFrame = true;
}

bool
KVSettings::operator==(const KVSettings& other) const
{
	return fPort == other.fPort && fSpeed == other.fSpeed && fHasFrame == other.fHasFrame
		&& (!fHasFrame || fFrame == other.fFrame) && fHostDirectory == other.fHostDirectory
		&& fOther == other.fOther;
}

BString
KVSettings::Flatten() const
{
	std::string text(kHeader);
	text += "port=" + escaped(fPort.String()) + "\n";
	text += "speed=" + std::to_string(fSpeed) + "\n";
	if (fHasFrame) {
		text += "frame=" + std::to_string(static_cast<int32>(fFrame.left)) + " "
			+ std::to_string(static_cast<int32>(fFrame.top)) + " "
			+ std::to_string(static_cast<int32>(fFrame.right)) + " "
			+ std::to_string(static_cast<int32>(fFrame.bottom)) + "\n";
	}
	if (fHostDirectory.Length() > 0)
		text += "host-directory=" + escaped(fHostDirectory.String()) + "\n";
	for (const std::string& line : fOther)
		text += line + "\n";
	return BString(text.c_str());
}

status_t
KVSettings::Unflatten(const char* text, size_t length)
{
	KVSettings read;
	std::string all(text != nullptr ? text : "", text != nullptr ? length : 0);
	size_t start = 0;
	status_t status = B_OK;
	// A NUL would cut a value short where c_str() is used below.
	if (all.size() > kMaxFileSize || all.find('\0') != std::string::npos)
		status = B_BAD_DATA;
	while (status == B_OK && start < all.size()) {
		size_t end = all.find('\n', start);
		if (end == std::string::npos)
			end = all.size();
		std::string line = all.substr(start, end - start);
		start = end + 1;
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty() || line[0] == '#')
			continue;
		size_t equals = line.find('=');
		if (equals == std::string::npos || equals == 0) {
			status = B_BAD_DATA;
			break;
		}
		std::string name = line.substr(0, equals);
		std::string value;
		// This runs for unknown names too, so a broken escape there also makes the whole file
		// malformed.
		if (!unescaped(line.substr(equals + 1), &value)) {
			status = B_BAD_DATA;
			break;
		}
		bool good = true;
		// When a known name comes twice the last value wins, though each must be valid; unknown
		// lines are all kept, in order.
		if (name == "port") {
			read.fPort = value.c_str();
		} else if (name == "speed") {
			int32 speed = 0;
			good = parse_int(value, &speed) && read.SetSpeed(speed);
		} else if (name == "frame") {
			good = parse_frame(value, &read.fFrame);
			read.fHasFrame = good;
		} else if (name == "host-directory") {
			good = value.empty() || value[0] == '/';
			read.fHostDirectory = value.c_str();
		} else {
			// Kept raw, with its escapes, because Flatten writes it back without escaping it
			// again.
			read.fOther.push_back(line);
		}
		if (!good)
			status = B_BAD_DATA;
	}
	*this = status == B_OK ? read : KVSettings();
	return status;
}

status_t
KVSettings::Load(const char* path)
{
	*this = KVSettings();
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	// O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
	// terminal from becoming the controlling one; what was opened is then checked with fstat, on
	// the descriptor itself.
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return status_from_errno(errno);
	struct stat info;
	status_t status = B_OK;
	if (fstat(fd, &info) != 0)
		status = status_from_errno(errno);
	else if (S_ISDIR(info.st_mode))
		status = B_IS_A_DIRECTORY;
	else if (!S_ISREG(info.st_mode))
		status = B_BAD_DATA;
	std::string text;
	char buffer[4096];
	while (status == B_OK) {
		ssize_t got = read(fd, buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			status = status_from_errno(errno);
		} else if (got == 0) {
			break;
		} else {
			text.append(buffer, static_cast<size_t>(got));
			// Bounded: a file that grows past any settings file is not read on.
			if (text.size() > kMaxFileSize)
				status = B_BAD_DATA;
		}
	}
	close(fd);
	if (status != B_OK)
		return status;
	return Unflatten(text.data(), text.size());
}

status_t
KVSettings::Save(const char* path) const
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	BPath file(path);
	BPath directory;
	if (file.InitCheck() != B_OK || file.GetParent(&directory) != B_OK)
		return B_BAD_VALUE;
	// The directory and any missing parent (~/.config on a new account), as the XDG
	// Base Directory rules want them: for the user alone.
	std::string parents(directory.Path());
	// The search starts at 1 to skip the root slash. For /home/u/.config/kelpvane the loop makes
	// /home, /home/u, /home/u/.config and, when no slash is left, the whole path; those already
	// there give EEXIST and are passed over.
	for (size_t slash = parents.find('/', 1);; slash = parents.find('/', slash + 1)) {
		std::string prefix = parents.substr(0, slash);
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return status_from_errno(errno);
		if (slash == std::string::npos)
			break;
	}
	BString text = Flatten();
	return KVFileSaver::Save(file.Path(), text.String(), static_cast<size_t>(text.Length()),
		KVFileSaver::kReplaceExisting);
}

BRect
KVSettings::VisibleFrame(BRect frame, const std::vector<BRect>& screens, float minWidth,
	float minHeight)
{
	if (screens.empty())
		return frame;
	for (const BRect& screen : screens) {
		// The overlap of the title strip with this screen. On a screen from 0 to 1023, a frame
		// whose left is 990 shows 33 pixels, less than 40, and does not count.
		float left = std::max(frame.left, screen.left);
		float right = std::min(frame.right, screen.right);
		float top = std::max(frame.top, screen.top);
		float bottom = std::min(frame.top + kTitleHeight, screen.bottom);
		if (right - left >= kTitleWidth && bottom - top >= kTitleHeight)
			return frame;
	}
	const BRect& screen = screens.front();
	float width = std::max(minWidth, std::min(frame.Width(), screen.Width()));
	float height = std::max(minHeight, std::min(frame.Height(), screen.Height()));
	// The inner min pulls the frame back from the right edge; the outer max wins when the frame is
	// too wide, so its left edge stays on the screen. With a screen from 0 to 1023, a frame from
	// 990 to 1489 and a minWidth below 499, the width is 499 and left becomes 524.
	float left = std::max(screen.left, std::min(frame.left, screen.right - width));
	float top = std::max(screen.top, std::min(frame.top, screen.bottom - height));
	return BRect(left, top, left + width, top + height);
}
