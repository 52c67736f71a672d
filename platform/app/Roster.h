#pragma once

// What the kit knows about the running application.

#include <AppDefs.h>
#include <Entry.h>
#include <OS.h>
#include <SupportDefs.h>

typedef int32 team_id;
typedef int32 port_id;

struct app_info {
	app_info();
	~app_info();

	thread_id thread; // the application thread (the one that made the BApplication)
	team_id team;	  // the process id
	port_id port;	  // -1: messages travel through loopers' queues, not ports
	uint32 flags;
	entry_ref ref; // the running executable; BPath(&ref) gives its full absolute path
	char signature[B_MIME_TYPE_LENGTH];
};
