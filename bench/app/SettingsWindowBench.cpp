// How long the settings window takes to open with 64 serial ports to list: the ports read from
// a made-up sysfs and /dev (each a USB adapter with product, maker, serial and a by-id link),
// the window built, shown and its first events handled. Offscreen platform; prints the median
// and the slowest of the runs, in milliseconds. The budget is 100 ms.
//   bench_settings_window [RUNS]

#include <KVSettingsWindow.h>

#include <Application.h>
#include <Messenger.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int
main(int argc, char** argv)
{
	setenv("QT_QPA_PLATFORM", "offscreen", 0);
	const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
	const int kPorts = 64;

	char pattern[] = "/tmp/kv-bench-ports-XXXXXX";
	if (mkdtemp(pattern) == nullptr)
		return 1;
	const fs::path root = pattern;
	const fs::path sys = root / "sys";
	const fs::path dev = root / "dev";
	fs::create_directories(sys / "class/tty");
	fs::create_directories(sys / "bus/drivers/ftdi_sio");
	fs::create_directories(dev / "serial/by-id");
	for (int i = 0; i < kPorts; i++) {
		const std::string name = "ttyUSB" + std::to_string(i);
		const std::string serial = "A" + std::to_string(50285000 + i);
		fs::path usb = sys / "devices/usb1" / ("1-" + std::to_string(i + 1));
		fs::path device = usb / (usb.filename().string() + ":1.0") / name;
		fs::create_directories(device);
		std::ofstream(usb / "idVendor") << "0403\n";
		std::ofstream(usb / "product") << "FT232R USB UART\n";
		std::ofstream(usb / "manufacturer") << "FTDI\n";
		std::ofstream(usb / "serial") << serial << "\n";
		fs::create_directory_symlink(sys / "bus/drivers/ftdi_sio", device / "driver");
		fs::create_directories(sys / "class/tty" / name);
		fs::create_directory_symlink(device, sys / "class/tty" / name / "device");
		fs::create_symlink("../../" + name,
			dev / "serial/by-id" / ("usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0"));
	}

	BApplication application("application/x-vnd.brackenfold.Kelpvane");
	std::vector<double> times;
	for (int run = 0; run < runs; run++) {
		auto start = std::chrono::steady_clock::now();
		KVSettingsWindow* window = new KVSettingsWindow(BMessenger(), "", 38400, sys.c_str(),
			dev.c_str());
		window->Show();
		QCoreApplication::processEvents(QEventLoop::AllEvents);
		auto end = std::chrono::steady_clock::now();
		times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
		if (window->Lock())
			window->Quit();
		QCoreApplication::processEvents(QEventLoop::AllEvents);
	}
	fs::remove_all(root);

	std::sort(times.begin(), times.end());
	printf("settings window with %d ports: median %.2f ms, slowest %.2f ms (%d runs)\n", kPorts,
		times[times.size() / 2], times.back(), runs);
	return 0;
}
