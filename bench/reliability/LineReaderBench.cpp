// The console line reader against a reply that comes without a line end, in serial-sized chunks
// (run by hand, never as a test): the time to append each chunk and ask for a line, for replies
// of growing size. Linear work shows as a constant time per MiB.
//
//     build/bench/reliability/line_reader_bench

#include <DataIO.h>
#include <VizProtocol.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

int
main()
{
	const std::string chunk(1024, 'z');
	printf("| reply without a line end | seconds | seconds per MiB | line found at the end |\n");
	printf("|---|---|---|---|\n");
	for (size_t mebibytes : {1, 2, 4, 8}) {
		BMallocIO io;
		VizProtocol::MallocIOReader reader(&io);
		const auto start = std::chrono::steady_clock::now();
		for (size_t sent = 0; sent < mebibytes << 20; sent += chunk.size()) {
			io.Write(chunk.data(), chunk.size());
			delete reader.ReadLine();
		}
		io.Write("\n", 1);
		std::unique_ptr<BString> line(reader.ReadLine());
		const double seconds =
			std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		printf("| %zu MiB in 1 KiB chunks | %.4f | %.4f | %s |\n", mebibytes, seconds,
			seconds / mebibytes,
			line && static_cast<size_t>(line->Length()) == mebibytes << 20 ? "yes" : "NO");
	}
	return 0;
}
