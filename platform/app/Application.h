#pragma once

// BApplication: the process's application object and its message loop.
//
// A BApplication is a looper bound to the thread that makes it (the main thread): it has no
// thread of its own. Run() runs on that thread: ArgvReceived(argc, argv) when the process was
// started with arguments, then ReadyToRun(), both with the application locked, and then the
// application's event loop (EventLoop.h), which delivers the messages of the application and of
// every other bound looper (windows) until B_QUIT_REQUESTED is accepted. Messages posted before
// the loop starts, including a quit request posted in ArgvReceived, are delivered by the loop.
//
// The command line is the process's own, read from the system when the application is made,
// since programs construct their application without passing argv.
//
// Only one BApplication may exist at a time; be_app points at it.

#include <Looper.h>
#include <SupportDefs.h>

struct app_info;
namespace BPrivate {
class EventLoop;
}

class BApplication : public BLooper {
public:
	// Sets be_app. A signature that is NULL or longer than B_MIME_TYPE_LENGTH - 1 bytes, or a
	// second application while one exists, makes InitCheck() fail (B_BAD_VALUE,
	// B_ALREADY_RUNNING); Run() then returns that status at once.
	BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	virtual ~BApplication();

	status_t InitCheck() const;

	// See the class comment. Returns the application thread's id once the loop has ended, or
	// a negative status when the application could not run (InitCheck, a second Run).
	virtual thread_id Run();
	// Ends the loop; from any thread. The application object itself is not deleted: the
	// program destroys it after Run() returns.
	virtual void Quit();
	// Default true.
	virtual bool QuitRequested();

	// Hooks, called by Run() with the application locked. ArgvReceived only with argc > 1;
	// argv[0] is the program as it was started, argv[argc] is NULL.
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void ReadyToRun();

	virtual void MessageReceived(BMessage* message);

	// Fills *info: the application thread, the process, the signature, and in info->ref the
	// running executable (the full path of the file, whatever path started it). B_BAD_VALUE for
	// NULL; B_ENTRY_NOT_FOUND (or the Storage Kit's status) when the executable cannot be named.
	status_t GetAppInfo(app_info* info) const;

	const char* Signature() const;

private:
	void _Init(const char* signature, status_t* error);

	char* fSignature;
	status_t fInitStatus;
	BPrivate::EventLoop* fEventLoop;
	bool fRunning;
	// The process's arguments, argv-style (NULL-terminated); owned.
	int32 fArgc;
	char** fArgv;
};

// The application object, NULL while there is none. Set and cleared by BApplication's
// constructor and destructor on the main thread.
extern BApplication* be_app;
