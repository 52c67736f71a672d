#pragma once

// For tests only: the descriptor table is process-wide state that nothing in the program resets.
// Tests call ResetTable() at the start of each case so that each sees a fresh table. Program code
// never includes this header.

namespace BeSocketTesting {

// Puts descinfo, lastdesc and descptr back to their initial values (the three standard entries,
// zeros above them, lastdesc 2, descptr -1). Platform descriptors still held by entries are not
// closed; the test that made them owns them.
void ResetTable();

} // namespace BeSocketTesting
