// Messages per second through the Application Kit. Each message has three fields (an int8, an
// int32 and a string, the shape of the engine's results), is built and posted on one thread and
// dispatched on another, where the handler reads all three fields back.
//
// Paths measured:
//   looper     PostMessage to a free-standing looper (its own thread)
//   invoker    BInvoker::Invoke to a free-standing looper (the engine's path: messenger lookup)
//   app loop   PostMessage from a worker to a looper bound to the application thread, delivered
//              by BApplication's own loop (the window's path without a toolkit)
//
// Usage: bench_app_messages [messages per run] [runs]

#include <AppTesting.h>
#include <Application.h>
#include <Invoker.h>
#include <Looper.h>
#include <Message.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int64 kWindow = 65536;

// Counts dispatched messages; the poster stays at most kWindow messages ahead so the queue
// (and memory) stays bounded.
struct Progress {
	std::atomic<int64> consumed{0};
	int64 total = 0;
	int64 checksum = 0;
	std::mutex mutex;
	std::condition_variable done;
	bool finished = false;

	void Consume(BMessage* message)
	{
		int8 cmd = 0;
		int32 error = 0;
		const char* name = NULL;
		if (message->FindInt8("cmd", &cmd) == B_OK && message->FindInt32("errno", &error) == B_OK
			&& message->FindString("fname", &name) == B_OK)
			checksum += cmd + error + name[0];
		if (consumed.fetch_add(1) + 1 == total) {
			std::lock_guard<std::mutex> guard(mutex);
			finished = true;
			done.notify_all();
		}
	}

	void Wait()
	{
		std::unique_lock<std::mutex> guard(mutex);
		done.wait(guard, [this] { return finished; });
	}

	void Throttle(int64 posted)
	{
		while (posted - consumed.load(std::memory_order_relaxed) > kWindow)
			std::this_thread::yield();
	}
};

template <typename Base>
class Counting : public Base {
public:
	using Base::Base;
	void MessageReceived(BMessage* message) override { fProgress->Consume(message); }
	Progress* fProgress = NULL;
};

class BoundBase : public BLooper {
public:
	BoundBase() : BLooper("bench bound", BPrivate::bind_to_application) {}
};

void
build_and_post(int64 count, Progress* progress, const std::function<status_t(BMessage*)>& post)
{
	for (int64 i = 0; i < count; i++) {
		progress->Throttle(i);
		BMessage message('VizP');
		message.AddInt8("cmd", static_cast<int8>(i % 6));
		message.AddInt32("errno", 0);
		message.AddString("fname", "README.fx");
		if (post(&message) != B_OK) {
			fprintf(stderr, "post failed\n");
			exit(1);
		}
	}
}

double
seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double
run_looper(int64 count, bool viaInvoker)
{
	Progress progress;
	progress.total = count;
	auto* looper = new Counting<BLooper>("bench looper");
	looper->fProgress = &progress;
	looper->Run();
	BInvoker invoker(new BMessage('VizP'), NULL, looper);

	auto start = std::chrono::steady_clock::now();
	std::thread poster([&] {
		build_and_post(count, &progress, [&](BMessage* message) {
			return viaInvoker ? invoker.Invoke(message) : looper->PostMessage(message);
		});
	});
	progress.Wait();
	double elapsed = seconds_since(start);
	poster.join();
	looper->Lock();
	looper->Quit();
	return count / elapsed;
}

double
run_application_loop(int64 count)
{
	const char* argv[] = {"bench"};
	BPrivate::SetArgumentsForTesting(1, argv);
	BApplication app("application/x-vnd.kelpvane-bench");
	Progress progress;
	progress.total = count;
	auto* window = new Counting<BoundBase>();
	window->fProgress = &progress;

	auto start = std::chrono::steady_clock::now();
	std::thread poster([&] {
		build_and_post(count, &progress,
			[&](BMessage* message) { return window->PostMessage(message); });
		progress.Wait();
		app.PostMessage(B_QUIT_REQUESTED);
	});
	app.Run();
	double elapsed = seconds_since(start);
	poster.join();
	window->Lock();
	window->Quit();
	BPrivate::SetArgumentsForTesting(0, NULL);
	return count / elapsed;
}

} // namespace

int
main(int argc, char** argv)
{
	const int64 count = argc > 1 ? atoll(argv[1]) : 500000;
	const int runs = argc > 2 ? atoi(argv[2]) : 5;
	if (count <= 0 || runs <= 0) {
		fprintf(stderr, "usage: %s [messages per run] [runs]\n", argv[0]);
		return 2;
	}

	struct Path {
		const char* name;
		std::function<double()> run;
	};
	const Path paths[] = {
		{"looper", [&] { return run_looper(count, false); }},
		{"invoker", [&] { return run_looper(count, true); }},
		{"app loop", [&] { return run_application_loop(count); }},
	};
	printf("%lld messages per run, %d runs; messages/s\n", static_cast<long long>(count), runs);
	printf("%-10s %12s %12s %12s\n", "path", "min", "median", "max");
	for (const Path& path : paths) {
		std::vector<double> rates;
		for (int r = 0; r < runs; r++)
			rates.push_back(path.run());
		std::sort(rates.begin(), rates.end());
		printf("%-10s %12.0f %12.0f %12.0f\n", path.name, rates.front(), rates[rates.size() / 2],
			rates.back());
	}
	return 0;
}
