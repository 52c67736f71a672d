/*
 * Builds the sample tree: directories first, then one .fx image per entry of kSamples, with a
 * header from MakeFxImage and filler from Payload. Names, sizes, bytes and times are fixed in the
 * code, so runs repeat each other. The first failure stops the work and leaves what was already
 * made.
 */
#include "SampleTree.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Texts.h"

namespace wwsim {

namespace {

// 2001-03-04 12:00 UTC, so that the demo lists the same dates on every machine.
constexpr time_t kSampleTime = 983707200;
constexpr uint32_t kDeviceEpoch = 946684800; // 2000-01-01 00:00 UTC


// Stores the low byte first: 37022400, which is 0x0234eac0, goes in as c0 ea 34 02. The bytes must
// already exist in the image, since nothing is appended.
void
PutLittleEndian(std::string* image, size_t offset, uint32_t value, int bytes)
{
	for (int i = 0; i < bytes; i++)
		(*image)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}


std::string
Payload(size_t size, uint8_t seed)
{
	std::string payload(size, '\0');
	uint8_t value = seed;
	for (size_t i = 0; i < size; i++) {
		// Modulo 256, so seed 1 gives 48, then 251. The seed itself is not stored.
		value = static_cast<uint8_t>(value * 37 + 11);
		payload[i] = static_cast<char>(value);
	}
	return payload;
}


bool
WriteFile(const std::string& path, const std::string& data, std::string* error)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	bool ok = fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
	if (fd >= 0 && close(fd) != 0)
		ok = false;
	if (!ok) {
		*error = "cannot write " + path + ": " + strerror(errno);
		return false;
	}
	// The times are set last, because writing would move the modification time to the present.
	timespec times[2] = {{kSampleTime, 0}, {kSampleTime, 0}};
	utimensat(AT_FDCWD, path.c_str(), times, 0);
	return true;
}


bool
MakeDirectory(const std::string& path, std::string* error)
{
	// An existing path is accepted, which lets the sample be made again in the same place. Parents
	// are not created.
	if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
		*error = "cannot create " + path + ": " + strerror(errno);
		return false;
	}
	return true;
}

} // namespace


std::string
MakeFxImage(const std::string& name, const std::string& info, const std::string& payload,
	uint32_t modified)
{
	std::string image(128, '\xff');
	image.replace(0, 4, "#!ws");
	image.replace(0x40, 16, std::string(16, '\0'));
	// At most 15 bytes go over the 16 zeros, so the field ends in a zero byte; the info text
	// likewise gets 23 of 24.
	image.replace(0x40, std::min<size_t>(name.size(), 15), name.substr(0, 15));
	image.replace(0x50, 24, std::string(24, '\0'));
	image.replace(0x50, std::min<size_t>(info.size(), 23), info.substr(0, 23));
	// Rounds up to whole blocks: a payload of 300 gives (128 + 300 + 127) / 128 = 4.
	uint32_t blocks = static_cast<uint32_t>((128 + payload.size() + 127) / 128);
	PutLittleEndian(&image, 0x68, modified, 4);
	PutLittleEndian(&image, 0x6c, blocks, 4);
	PutLittleEndian(&image, 0x70, 7, 2);
	return image + payload;
}


bool
MakeSampleTree(const std::string& directory, std::string* error)
{
	std::string japaneseName;
	std::string japaneseInfo;
	if (!ToShiftJis("テスト", &japaneseName) || !ToShiftJis("テストプログラム", &japaneseInfo)) {
		*error = "iconv has no UTF-8 to CP932 conversion";
		return false;
	}
	const uint32_t modified = static_cast<uint32_t>(kSampleTime) - kDeviceEpoch;
	struct Sample {
		const char* directory;
		std::string name;
		std::string info;
		size_t size;
	};
	const Sample kSamples[] = {
		{"rom0", "syslib", "System library", 2000},
		{"ram0", "hello", "Hello, world", 300},
		{"ram0", japaneseName, japaneseInfo, 1000},
		{"ram0", ".profile", "Settings", 40},
		{"ram0/games", "puzzle", "Falling blocks", 5000},
		{"ram0/games", "racer", "Racing game", 12000},
	};
	if (!MakeDirectory(directory, error))
		return false;
	// ram0 has to come before ram0/games, its child.
	for (const char* sub : {"rom0", "ram0", "ram0/games", "kern"}) {
		if (!MakeDirectory(directory + "/" + sub, error))
			return false;
	}
	uint8_t seed = 1;
	for (const Sample& sample : kSamples) {
		std::string image = MakeFxImage(sample.name, sample.info, Payload(sample.size, seed++),
			modified);
		if (!WriteFile(directory + "/" + sample.directory + "/" + sample.name, image, error))
			return false;
	}
	return true;
}

} // namespace wwsim
