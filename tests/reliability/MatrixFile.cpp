/*
 * Writes the pieces of the fault matrix for one section, a head file and a rows file, into a
 * directory taken from the environment or from the build. The constructor makes the directory and
 * fixes the rows path, to which a sharded run adds its shard index. WriteHead replaces the head,
 * and AddRow adds numbered rows that may arrive in any order.
 */
#include "MatrixFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#ifndef KV_FAULT_MATRIX_DEFAULT_DIR
#error "KV_FAULT_MATRIX_DEFAULT_DIR must name the directory the matrix parts go to"
#endif

std::string
MatrixFile::Directory()
{
	const char* directory = getenv("KV_FAULT_MATRIX_DIR");
	return directory != nullptr && directory[0] != '\0' ? directory : KV_FAULT_MATRIX_DEFAULT_DIR;
}

MatrixFile::MatrixFile(const std::string& section) : fSection(section)
{
	mkdir(Directory().c_str(), 0777);
	fRowsPath = Directory() + "/" + section + ".rows";
	if (const char* shard = getenv("GTEST_SHARD_INDEX"))
		fRowsPath += std::string(".") + shard;
}

void
MatrixFile::WriteHead(const std::string& markdown)
{
	// Only one shard writes the head; they would all write the same.
	const char* shard = getenv("GTEST_SHARD_INDEX");
	if (shard != nullptr && std::string(shard) != "0")
		return;
	std::ofstream out(Directory() + "/" + fSection + ".head", std::ios::trunc);
	out << markdown;
	if (!out)
		fprintf(stderr, "fault matrix: cannot write %s/%s.head\n", Directory().c_str(),
			fSection.c_str());
}

void
MatrixFile::AddRow(int index, const std::string& row)
{
	std::lock_guard<std::mutex> hold(fMutex);
	// The first row empties what an earlier run left and later rows append. The flag is read and
	// set under the lock, so two first rows cannot both truncate.
	std::ofstream out(fRowsPath, fRowsStarted ? std::ios::app : std::ios::trunc);
	fRowsStarted = true;
	out << index << '\t' << row << '\n';
	if (!out)
		fprintf(stderr, "fault matrix: cannot write %s\n", fRowsPath.c_str());
}
