/*
 * Starts an app_info with ids of -1 and no flags.
 */
#include <Roster.h>

#include <cstring>

app_info::app_info() : thread(-1), team(-1), port(-1), flags(0)
{
	// Zeroing every byte makes the signature an empty, terminated string.
	memset(signature, 0, sizeof(signature));
}

app_info::~app_info()
{
}
