/*
 * Sets up the application object, runs its start-up hooks and hands the thread to an event loop.
 * _Init copies the command line, picks the loop and publishes it in the shared AppState, whose
 * mutex guards the loop pointer, the factory and the test arguments. Run then calls the hooks and
 * blocks in the loop until it ends, and the destructor withdraws the loop before deleting it.
 */
#include <Application.h>

#include <AppTesting.h>
#include <Entry.h>
#include <Message.h>
#include <Roster.h>

#include "ApplicationPrivate.h"

#include <cstdlib>
#include <cstring>
#include <new>

BApplication* be_app = NULL;

using BPrivate::app_state;

BApplication::BApplication(const char* signature) :
	BLooper("application", BPrivate::bind_to_application)
{
	_Init(signature, NULL);
}

BApplication::BApplication(const char* signature, status_t* error) :
	BLooper("application", BPrivate::bind_to_application)
{
	_Init(signature, error);
}

// Each stage runs only if the one before succeeded, and the first failure stays in fInitStatus.
// The fields get empty values first, so the destructor can clean up after a failure at any stage.
void
BApplication::_Init(const char* signature, status_t* error)
{
	fSignature = NULL;
	fInitStatus = B_OK;
	fEventLoop = NULL;
	fRunning = false;
	fArgc = 0;
	fArgv = NULL;

	// The limit includes the terminating NUL: with a limit of 256, 255 bytes pass and 256 are
	// refused.
	if (signature == NULL || strlen(signature) >= B_MIME_TYPE_LENGTH)
		fInitStatus = B_BAD_VALUE;
	else if (be_app != NULL)
		fInitStatus = B_ALREADY_RUNNING;
	else if ((fSignature = strdup(signature)) == NULL)
		fInitStatus = B_NO_MEMORY;

	if (fInitStatus == B_OK) {
		// The command line, argv-style.
		std::vector<std::string> arguments;
		{
			BPrivate::AppState& state = app_state();
			std::lock_guard<std::mutex> guard(state.mutex);
			if (state.testArguments)
				arguments = state.arguments;
		}
		// The reader's status is not needed: if it yields nothing, fArgc stays 0 and Run() skips
		// ArgvReceived.
		if (arguments.empty())
			BPrivate::read_process_arguments(&arguments);
		// The extra zeroed slot is the NULL that ends the argument array.
		fArgv = static_cast<char**>(calloc(arguments.size() + 1, sizeof(char*)));
		if (fArgv == NULL)
			fInitStatus = B_NO_MEMORY;
		for (size_t i = 0; fArgv != NULL && i < arguments.size(); i++) {
			fArgv[i] = strdup(arguments[i].c_str());
			if (fArgv[i] == NULL) {
				fInitStatus = B_NO_MEMORY;
				break;
			}
			// Counts only the strings really copied, so after a failed strdup the destructor frees
			// exactly those.
			fArgc++;
		}
	}

	if (fInitStatus == B_OK) {
		BPrivate::AppState& state = app_state();
		state.thread.store(find_thread(NULL));
		BPrivate::EventLoop* (*factory)();
		{
			std::lock_guard<std::mutex> guard(state.mutex);
			factory = state.factory;
		}
		// The factory may start a toolkit on this thread; it runs without the kit's locks.
		if (factory != NULL)
			fEventLoop = factory();
		if (fEventLoop == NULL)
			fEventLoop = BPrivate::make_plain_event_loop();
		if (fEventLoop == NULL) {
			fInitStatus = B_NO_MEMORY;
		} else {
			// Set only once everything else has succeeded, so a failed object never becomes
			// be_app.
			be_app = this;
			std::lock_guard<std::mutex> guard(state.mutex);
			state.loop = fEventLoop;
			// Loopers made before the application may have queued messages already.
			if (!state.ready.empty())
				fEventLoop->Wake();
		}
	}

	if (error != NULL)
		*error = fInitStatus;
}

BApplication::~BApplication()
{
	// An object that failed to start, such as a second application, must not withdraw the running
	// one's loop and thread.
	if (be_app == this) {
		BPrivate::AppState& state = app_state();
		{
			std::lock_guard<std::mutex> guard(state.mutex);
			state.loop = NULL;
		}
		be_app = NULL;
		state.thread.store(-1);
	}
	delete fEventLoop;
	for (int32 i = 0; i < fArgc; i++)
		free(fArgv[i]);
	free(fArgv);
	free(fSignature);
}

status_t
BApplication::InitCheck() const
{
	return fInitStatus;
}

thread_id
BApplication::Run()
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	if (fRunning)
		return B_ALREADY_RUNNING;
	fRunning = true;

	const thread_id self = find_thread(NULL);
	app_state().thread.store(self);

	Lock();
	// A count of 1 is the program's name alone, which is no reason to call the hook.
	if (fArgc > 1)
		ArgvReceived(fArgc, fArgv);
	ReadyToRun();
	Unlock();

	// Whatever the hooks posted (a quit request among it) is delivered by the loop.
	fEventLoop->Run();

	// Cleared when the loop ends, so B_ALREADY_RUNNING meets only a call made during a run.
	fRunning = false;
	return self;
}

void
BApplication::Quit()
{
	// Not deleted: the program owns the application object and destroys it after Run().
	if (fEventLoop != NULL)
		fEventLoop->Quit();
}

bool
BApplication::QuitRequested()
{
	return true;
}

void
BApplication::ArgvReceived(int32, char**)
{
}

void
BApplication::ReadyToRun()
{
}

// Run() calls the start-up hooks directly; the first two cases serve the same hooks when they are
// asked for by message.
void
BApplication::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_READY_TO_RUN:
			ReadyToRun();
			break;
		case B_ARGV_RECEIVED: {
			// "argv" strings, as many as "argc" says (or as there are).
			int32 count = 0;
			type_code type;
			if (message->GetInfo("argv", &type, &count) != B_OK || type != B_STRING_TYPE)
				break;
			int32 argc = count;
			// With three "argv" strings, an "argc" of 2 is used as it is, while 5, -1 or a missing
			// one becomes 3. The vector's extra element stays NULL to end the list.
			if (message->FindInt32("argc", &argc) != B_OK || argc > count || argc < 0)
				argc = count;
			std::vector<char*> argv(static_cast<size_t>(argc) + 1, nullptr);
			for (int32 i = 0; i < argc; i++) {
				const char* argument;
				if (message->FindString("argv", i, &argument) != B_OK)
					return;
				argv[i] = const_cast<char*>(argument);
			}
			ArgvReceived(argc, argv.data());
			break;
		}
		default:
			BLooper::MessageReceived(message);
			break;
	}
}

status_t
BApplication::GetAppInfo(app_info* info) const
{
	if (info == NULL)
		return B_BAD_VALUE;
	if (fInitStatus != B_OK)
		return fInitStatus;
	std::string path;
	status_t status = BPrivate::get_executable_path(&path);
	if (status != B_OK)
		return status;
	entry_ref ref;
	status = get_ref_for_path(path.c_str(), &ref);
	if (status != B_OK)
		return status;

	// Written only after the path and the ref were found, so a failed call leaves *info untouched.
	info->thread = Thread();
	info->team = BPrivate::current_team();
	info->port = -1;
	info->flags = 0;
	info->ref = ref;
	strncpy(info->signature, fSignature, B_MIME_TYPE_LENGTH - 1);
	info->signature[B_MIME_TYPE_LENGTH - 1] = '\0';
	return B_OK;
}

const char*
BApplication::Signature() const
{
	// NULL if _Init refused the signature, found another application or could not copy the string.
	return fSignature;
}

namespace BPrivate {

status_t
SetArgumentsForTesting(int32 argc, const char* const* argv)
{
	if (argc < 0 || (argc > 0 && argv == NULL))
		return B_BAD_VALUE;
	// Built aside and swapped in under the mutex, so a NULL argument or a lack of memory leaves
	// the earlier setting in force. An argc of 0 swaps in an empty list and clears testArguments.
	std::vector<std::string> arguments;
	try {
		for (int32 i = 0; i < argc; i++) {
			if (argv[i] == NULL)
				return B_BAD_VALUE;
			arguments.emplace_back(argv[i]);
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	AppState& state = app_state();
	std::lock_guard<std::mutex> guard(state.mutex);
	state.testArguments = argc > 0;
	state.arguments.swap(arguments);
	return B_OK;
}

} // namespace BPrivate
