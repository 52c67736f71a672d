#pragma once

// What the tests of the window's additions share: one application for the whole test program
// (made before the first test; it never agrees to quit), and the alerts and the log as the
// user sees them.

#include <string>
#include <vector>

class BApplication;
class KVWindow;

BApplication* test_application();

// Lets the GUI thread handle what is queued now (and what that queues in turn, briefly).
void settle();

// Every open alert as "title | text | buttons".
std::vector<std::string> open_alerts();
// Presses the first button of every open alert.
void close_alerts();

// The text of the window's log.
std::string log_text(KVWindow* window);
