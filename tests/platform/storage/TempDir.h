#pragma once

// A fresh directory for one test, removed with everything in it afterwards. Path() is its real
// path (no links), so expected paths can be built from it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
	TempDir()
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "kv-storage-XXXXXX").string();
		char* made = mkdtemp(pattern.data());
		if (made == nullptr) {
			ADD_FAILURE() << "mkdtemp failed";
			return;
		}
		fPath = std::filesystem::canonical(made).string();
	}

	~TempDir()
	{
		std::error_code error;
		if (!fPath.empty())
			std::filesystem::remove_all(fPath, error);
	}

	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& leaf) const { return fPath + "/" + leaf; }

private:
	std::string fPath;
};
