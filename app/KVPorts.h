#pragma once

// The serial ports the program tries, as the user names them: KELPVANE_PORTS, a colon-separated
// list of paths (or names in /dev), in the order to try them. Unset, the machine's own serial
// devices are tried; set but empty, none. The program reads it once at start and hands the list
// to the Device Kit, which reads no environment itself.

#include <string>
#include <vector>

// The paths of a colon-separated list, empty ones left out.
std::vector<std::string> KVParsePortList(const char* list);

// Hands the ports named by list (KELPVANE_PORTS's value, or NULL when it is unset) to every
// serial port of the process.
void KVUsePortList(const char* list);

// Whether the last KVUsePortList named the ports (KELPVANE_PORTS was set): then they are the
// ports tried, whatever port the settings chose.
bool KVPortListNamed();
