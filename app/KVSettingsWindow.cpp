/*
 * Builds the whole dialog in the constructor: one list filled from the serial ports found at that
 * moment, one from kSpeeds, and a button. The row numbers carry the choice, so fPortNames and
 * kSpeeds follow the order of the rows. The button's message comes back to MessageReceived, where
 * _Choose turns the selected rows into a port name and a speed, sends them to the target and quits
 * the window.
 */
#include "KVSettingsWindow.h"

#include "KVMessages.h"

#include <Button.h>
#include <Catalog.h>
#include <ListView.h>
#include <Message.h>
#include <StringItem.h>
#include <StringView.h>
#include <View.h>

#include <new>

namespace {

const uint32 kMsgChoose = 'KsOK';

// Only marked here for the catalogs; B_TRANSLATE looks each text up where it is used.
const char* kTitle = B_TRANSLATE_MARK("せっていだよ");
const char* kPortLabel = B_TRANSLATE_MARK("つなぐポート");
const char* kEveryPort = B_TRANSLATE_MARK("ぜんぶのポートをためすですぅ");
const char* kMissing = B_TRANSLATE_MARK("（いまはないですぅ）");
const char* kSpeedLabel = B_TRANSLATE_MARK("はやさ");
const char* kChooseLabel = B_TRANSLATE_MARK("これにするですぅ");

struct Speed {
	int32 speed;
	const char* label;
};
// The first entry is the fallback when no speed matches or none is selected.
const Speed kSpeeds[] = {{38400, "38,400 bps"}, {9600, "9,600 bps"}};

void
add_entry(BListView* list, const char* text)
{
	BStringItem* item = new (std::nothrow) BStringItem(text);
	// The list takes the item only when AddItem succeeds; otherwise it is still ours to delete.
	if (item != nullptr && !list->AddItem(item))
		delete item;
}

} // namespace

KVSettingsWindow::KVSettingsWindow(BMessenger target, const char* port, int32 speed,
	const char* sysfsRoot, const char* devRoot) :
	BWindow(BRect(160, 160, 619, 519), B_TRANSLATE(kTitle), B_TITLED_WINDOW, B_NOT_ZOOMABLE),
	fTarget(target),
	fPortList(nullptr),
	fSpeedList(nullptr)
{
	BView* base = new (std::nothrow) BView(Bounds(), "settings", B_FOLLOW_ALL_SIDES, 0);
	// Without the base view the window stays empty and both list pointers stay null.
	if (base == nullptr)
		return;
	AddChild(base);
	base->SetViewColor(224, 224, 224, 255);
	const float right = Bounds().Width() - 10;

	BStringView* portLabel = new (std::nothrow)
		BStringView(BRect(10, 8, right, 27), "port label", B_TRANSLATE(kPortLabel));
	if (portLabel != nullptr)
		base->AddChild(portLabel);
	fPortList = new (std::nothrow) BListView(BRect(10, 30, right, 219), "port list",
		B_SINGLE_SELECTION_LIST, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM);
	if (fPortList != nullptr) {
		base->AddChild(fPortList);
		add_entry(fPortList, B_TRANSLATE(kEveryPort));
		fPortNames.push_back(BString(""));
		std::vector<serial_port_info> ports;
		get_serial_ports(sysfsRoot, devRoot, &ports);
		int32 chosen = 0;
		const BString current(port != nullptr ? port : "");
		for (const serial_port_info& each : ports) {
			BString name = PortName(each);
			// The setting may hold the by-id path or the plain device path, so both are compared.
			// CountItems is read before the row is added and so gives its coming index: with the
			// "every port" row and one port listed, the next port gets 2.
			if (name == current || (current.Length() > 0 && current == each.path.c_str()))
				chosen = fPortList->CountItems();
			add_entry(fPortList, PortLabel(each).String());
			fPortNames.push_back(name);
		}
		// Row 0 stands for every port, so 0 here means that no port matched.
		if (current.Length() > 0 && chosen == 0) {
			// The chosen port is not plugged in: it stays listed, and chosen.
			BString missing(current);
			missing += B_TRANSLATE(kMissing);
			chosen = fPortList->CountItems();
			add_entry(fPortList, missing.String());
			fPortNames.push_back(current);
		}
		fPortList->Select(chosen);
	}

	BStringView* speedLabel = new (std::nothrow) BStringView(BRect(10, 228, right, 247),
		"speed label", B_TRANSLATE(kSpeedLabel), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
	if (speedLabel != nullptr)
		base->AddChild(speedLabel);
	fSpeedList = new (std::nothrow) BListView(BRect(10, 250, right, 299), "speed list",
		B_SINGLE_SELECTION_LIST, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
	if (fSpeedList != nullptr) {
		base->AddChild(fSpeedList);
		for (const Speed& each : kSpeeds) {
			add_entry(fSpeedList, each.label);
			if (each.speed == speed)
				fSpeedList->Select(fSpeedList->CountItems() - 1);
		}
		if (fSpeedList->CurrentSelection() < 0)
			fSpeedList->Select(0);
	}

	BButton* choose = new (std::nothrow)
		BButton(BRect(right - 159, 314, right, 339), "choose", B_TRANSLATE(kChooseLabel),
			new (std::nothrow) BMessage(kMsgChoose), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
	if (choose != nullptr)
		base->AddChild(choose);
}

KVSettingsWindow::~KVSettingsWindow()
{
}

BString
KVSettingsWindow::PortName(const serial_port_info& port)
{
	// The by-id path stays with the adapter when it is plugged in again, while a name such as
	// ttyUSB0 can pass to another.
	return BString(port.byIdPath.empty() ? port.path.c_str() : port.byIdPath.c_str());
}

BString
KVSettingsWindow::PortLabel(const serial_port_info& port)
{
	// "FT232R USB UART · FTDI · A50285BI — usb-FTDI_..._A50285BI-if00-port0 (ttyUSB0)"
	BString label;
	for (const std::string* part : {&port.product, &port.manufacturer, &port.serial}) {
		if (part->empty())
			continue;
		if (label.Length() > 0)
			label += " · ";
		label += part->c_str();
	}
	if (label.Length() > 0)
		label += " — ";
	if (!port.byIdPath.empty()) {
		size_t slash = port.byIdPath.rfind('/');
		// Only the part after the last slash is shown; without a slash, the whole path.
		label += port.byIdPath.substr(slash == std::string::npos ? 0 : slash + 1).c_str();
		label += " (";
		label += port.name.c_str();
		label += ")";
	} else {
		label += port.path.c_str();
	}
	return label;
}

void
KVSettingsWindow::MessageReceived(BMessage* message)
{
	if (message->what == kMsgChoose) {
		_Choose();
		return;
	}
	BWindow::MessageReceived(message);
}

void
KVSettingsWindow::_Choose()
{
	int32 portIndex = fPortList != nullptr ? fPortList->CurrentSelection() : 0;
	int32 speedIndex = fSpeedList != nullptr ? fSpeedList->CurrentSelection() : 0;
	if (portIndex < 0 || static_cast<size_t>(portIndex) >= fPortNames.size())
		portIndex = 0;
	if (speedIndex < 0 || speedIndex >= static_cast<int32>(std::size(kSpeeds)))
		speedIndex = 0;
	BMessage chosen(kMsgSettingsChosen);
	chosen.AddString(KV_FIELD_PORT, fPortNames[portIndex].String());
	chosen.AddInt32(KV_FIELD_SPEED, kSpeeds[speedIndex].speed);
	fTarget.SendMessage(&chosen);
	// This comes last because Quit destroys the window: the message has to be sent before it, and
	// no member may be touched after it.
	Quit();
}
