// The settings window with real widgets on the offscreen platform: its port list from a made-up
// machine (sysfs and /dev trees), the choice reaching the main window and its file, and the
// chosen port being the only one opened at the next connect, against the real simulator.

#include "WindowTestSupport.h"

#include <KVMessages.h>
#include <KVPorts.h>
#include <KVSettings.h>
#include <KVSettingsWindow.h>
#include <KVWindow.h>

#include <Button.h>
#include <ListView.h>
#include <SerialPortTesting.h>
#include <StringItem.h>
#include <Window.h>

#include <PtyPair.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <qt/ViewWidgetAccess.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A machine's sysfs and /dev with the ports given: each a USB device (product, maker, serial,
// by-id link) or, without a product, a built-in port.
struct FakeMachine {
	struct Port {
		std::string name;
		std::string product;
		std::string manufacturer;
		std::string serial;
		std::string byId;
	};

	explicit FakeMachine(const std::vector<Port>& ports)
	{
		sys = fs::path(dir.Path()) / "sys";
		dev = fs::path(dir.Path()) / "dev";
		fs::create_directories(sys / "class/tty");
		fs::create_directories(sys / "bus/drivers/serial");
		fs::create_directories(dev / "serial/by-id");
		int bus = 1;
		for (const Port& port : ports) {
			fs::path device;
			if (!port.product.empty()) {
				fs::path usb = sys / "devices/usb1" / ("1-" + std::to_string(bus++));
				device = usb / (usb.filename().string() + ":1.0") / port.name;
				fs::create_directories(device);
				std::ofstream(usb / "idVendor") << "0403\n";
				std::ofstream(usb / "product") << port.product << "\n";
				std::ofstream(usb / "manufacturer") << port.manufacturer << "\n";
				std::ofstream(usb / "serial") << port.serial << "\n";
			} else {
				device = sys / "devices/platform/serial8250" / port.name;
				fs::create_directories(device);
			}
			fs::create_directory_symlink(sys / "bus/drivers/serial", device / "driver");
			fs::create_directories(sys / "class/tty" / port.name);
			fs::create_directory_symlink(device, sys / "class/tty" / port.name / "device");
			if (!port.byId.empty())
				fs::create_symlink("../../" + port.name, dev / "serial/by-id" / port.byId);
		}
	}

	TempDir dir{"kv-machine"};
	fs::path sys;
	fs::path dev;
};

KVSettingsWindow*
settings_window(KVWindow* window)
{
	return dynamic_cast<KVSettingsWindow*>(window->SettingsWindow());
}

std::vector<std::string>
entries(BListView* list)
{
	std::vector<std::string> texts;
	for (int32 i = 0; list != nullptr && i < list->CountItems(); i++) {
		BStringItem* item = dynamic_cast<BStringItem*>(list->ItemAt(i));
		texts.push_back(item != nullptr ? item->Text() : "<not a string item>");
	}
	return texts;
}

BListView*
list_of(BWindow* window, const char* name)
{
	return window != nullptr ? dynamic_cast<BListView*>(window->FindView(name)) : nullptr;
}

class SettingsWindowTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fDir.IsValid());
		fPath = fDir.File("kelpvane/settings");
	}

	KVWindow* Open(const FakeMachine& machine)
	{
		KVWindow* window = new KVWindow(test_application());
		window->SetDeviceRoots(machine.sys.c_str(), machine.dev.c_str());
		window->LoadSettings(fPath.c_str());
		window->Show();
		settle();
		return window;
	}

	void Close(KVWindow* window)
	{
		if (KVSettingsWindow* settings = settings_window(window)) {
			if (settings->Lock())
				settings->Quit();
		}
		if (window->Lock())
			window->Quit();
		settle();
	}

	// Opens the settings window from the main window's File menu command.
	KVSettingsWindow* OpenSettings(KVWindow* window)
	{
		window->PostMessage(kMsgSettings);
		if (!QTest::qWaitFor([&] { return settings_window(window) != nullptr; }, 15000))
			return nullptr;
		settle();
		return settings_window(window);
	}

	// Selects the entries and presses the window's button, as the user does.
	void Choose(KVWindow* window, KVSettingsWindow* settings, int32 port, int32 speed)
	{
		list_of(settings, "port list")->Select(port);
		list_of(settings, "speed list")->Select(speed);
		QAbstractButton* button = qobject_cast<QAbstractButton*>(
			BPrivate::ViewWidgetAccess::Widget(settings->FindView("choose")));
		ASSERT_NE(button, nullptr);
		QTest::mouseClick(button, Qt::LeftButton);
		ASSERT_TRUE(QTest::qWaitFor([&] { return settings_window(window) == nullptr; }, 15000));
		settle();
	}

	TempDir fDir{"kv-settings-window"};
	std::string fPath;
};

TEST_F(SettingsWindowTest, PortsAreListedAsAPersonKnowsThemAndTheChoiceIsKept)
{
	FakeMachine machine({
		{"ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI",
			"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
		{"ttyACM0", "Arduino Uno", "Arduino (www.arduino.cc)", "75735303",
			"usb-Arduino__www.arduino.cc__0043_75735303-if00"},
		{"ttyS0", "", "", "", ""},
	});
	// A port chosen before that is not plugged in now.
	KVSettings before;
	before.SetPort("/dev/serial/by-id/usb-Prolific_PL2303-if00-port0");
	ASSERT_EQ(before.Save(fPath.c_str()), B_OK);

	KVWindow* window = Open(machine);
	KVSettingsWindow* settings = OpenSettings(window);
	ASSERT_NE(settings, nullptr);
	const std::string dev = machine.dev.string();
	const std::vector<std::string> expected = {
		"ぜんぶのポートをためすですぅ",
		"Arduino Uno · Arduino (www.arduino.cc) · 75735303 — "
		"usb-Arduino__www.arduino.cc__0043_75735303-if00 (ttyACM0)",
		"FT232R USB UART · FTDI · A50285BI — usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 "
		"(ttyUSB0)",
		dev + "/ttyS0",
		"/dev/serial/by-id/usb-Prolific_PL2303-if00-port0（いまはないですぅ）",
	};
	EXPECT_EQ(entries(list_of(settings, "port list")), expected);
	// The current choice is shown chosen: the missing port, at 38,400 bps.
	EXPECT_EQ(list_of(settings, "port list")->CurrentSelection(), 4);
	EXPECT_EQ(entries(list_of(settings, "speed list")),
		(std::vector<std::string>{"38,400 bps", "9,600 bps"}));
	EXPECT_EQ(list_of(settings, "speed list")->CurrentSelection(), 0);

	// The adapter at 9,600 bps: stored by its by-id name.
	Choose(window, settings, 2, 1);
	const std::string ftdi = dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
	EXPECT_EQ(std::string(window->Settings().Port()), ftdi);
	EXPECT_EQ(window->Settings().Speed(), 9600);
	KVSettings saved;
	ASSERT_EQ(saved.Load(fPath.c_str()), B_OK);
	EXPECT_EQ(std::string(saved.Port()), ftdi);
	EXPECT_EQ(saved.Speed(), 9600);

	// Opened again, the list is read again: the adapter was unplugged meanwhile.
	fs::remove(machine.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
	fs::remove_all(machine.sys / "class/tty/ttyUSB0");
	settings = OpenSettings(window);
	ASSERT_NE(settings, nullptr);
	std::vector<std::string> shown = entries(list_of(settings, "port list"));
	ASSERT_EQ(shown.size(), 4u);
	EXPECT_EQ(shown[3], ftdi + "（いまはないですぅ）");
	EXPECT_EQ(list_of(settings, "port list")->CurrentSelection(), 3);
	EXPECT_EQ(list_of(settings, "speed list")->CurrentSelection(), 1);

	// Every port again.
	Choose(window, settings, 0, 0);
	EXPECT_STREQ(window->Settings().Port(), "");
	EXPECT_EQ(window->Settings().Speed(), 38400);
	Close(window);
}

TEST_F(SettingsWindowTest, AChosenPortIsTheOnlyOneOpenedAtTheNextConnect)
{
	// The machine lists one port, a pseudo-terminal that stands for an unrelated board; the
	// device is on the simulator's line, chosen in the settings.
	PtyPair board(PtyPair::kRaw);
	ASSERT_TRUE(board.Error().empty()) << board.Error();
	FakeMachine machine({{"ttyUSB0", "CP2102 USB to UART", "Silicon Labs", "0001", ""}});
	TempDir nodes("kv-nodes");
	ASSERT_TRUE(nodes.IsValid());
	ASSERT_EQ(symlink(board.SlavePath().c_str(), nodes.File("ttyUSB0").c_str()), 0);
	// The machine's own list, not KELPVANE_PORTS, is what "every port" means here; the made-up
	// machine stands for it, and the test's own list comes back however the test ends.
	struct MadeUpMachine {
		MadeUpMachine(const char* devices, const char* nodes)
		{
			BPrivate::SetSerialDeviceDirectory(devices);
			BPrivate::SetSerialDeviceNodeDirectory(nodes);
			KVUsePortList(nullptr);
		}
		~MadeUpMachine()
		{
			KVUsePortList(getenv("KELPVANE_PORTS"));
			BPrivate::SetSerialDeviceDirectory(nullptr);
			BPrivate::SetSerialDeviceNodeDirectory(nullptr);
		}
	} madeUp((machine.sys / "class/tty").c_str(), nodes.Path().c_str());
	TempDir device("kv-device");
	ASSERT_TRUE(device.IsValid());
	ASSERT_TRUE(device.WriteFile("hello.fx", "hello"));
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(device.Path())) << sim.Error();

	struct Case {
		const char* port; // nullptr: the simulator's line
		bool boardWoken;
	} cases[] = {{nullptr, false}, {"", true}};
	for (const Case& c : cases) {
		KVSettings chosen;
		chosen.SetPort(c.port != nullptr ? c.port : sim.Path().c_str());
		ASSERT_EQ(chosen.Save(fPath.c_str()), B_OK);
		KVWindow* window = Open(machine);
		window->PostMessage(kMsgConnect);
		BListView* remote = nullptr;
		BView* pane = window->FindView("remote list");
		for (int32 i = 0; pane != nullptr && i < pane->CountChildren() && remote == nullptr; i++)
			remote = dynamic_cast<BListView*>(pane->ChildAt(i));
		ASSERT_NE(remote, nullptr);
		if (!c.boardWoken) {
			EXPECT_TRUE(QTest::qWaitFor(
				[&] {
					std::vector<std::string> shown = entries(remote);
					return shown.size() == 2 && shown[1] == "hello.fx";
				},
				15000))
				<< log_text(window);
			// The board never heard a thing.
			EXPECT_FALSE(board.HasPending());
		} else {
			// Every port: the board is woken first (it is the only one listed).
			ASSERT_TRUE(QTest::qWaitFor([&] { return board.HasPending(); }, 15000))
				<< log_text(window);
			EXPECT_EQ(board.Receive(2), "\r\n") << log_text(window);
		}
		Close(window);
		while (board.HasPending())
			board.Receive(64, 100);
	}
}

} // namespace
