#pragma once

// The fault matrix as the tests write it: each suite writes a section heading and its table
// head once, then one table row per case as the case ends, into a directory named by the
// environment variable KV_FAULT_MATRIX_DIR (or, without it, the build directory configured at
// build time). write-fault-matrix in this folder puts the pieces together into the document. Rows carry
// their case index, so pieces written by shards or by cases running side by side are put back
// in table order. Writing never fails a test; a directory that cannot be written is reported
// once on standard error.

#include <mutex>
#include <string>

class MatrixFile {
public:
	// Pieces go to <directory>/<section>.head and <section>.rows (one rows file per shard when
	// the test runs sharded). Both are rewritten by each run.
	explicit MatrixFile(const std::string& section);

	// The markdown written above the rows: heading, words, table head.
	void WriteHead(const std::string& markdown);
	// One table row (without the line end); thread-safe.
	void AddRow(int index, const std::string& row);

	static std::string Directory();

private:
	std::string fSection;
	std::string fRowsPath;
	std::mutex fMutex;
	bool fRowsStarted = false;
};
