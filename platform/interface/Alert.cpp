/*
 * Packs an alert's button labels into the front of one array, so lookups need only check against
 * fButtonCount.
 */
#include <Alert.h>

#include <Invoker.h>

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
	const char* button2, button_width width, alert_type type) :
	fTitle(title),
	fText(text),
	fButtonCount(0),
	fWidth(width),
	fType(type),
	fInvoker(NULL),
	fStarted(false),
	fBox(NULL)
{
	const char* labels[3] = {button0, button1, button2};
	// Labels close up over NULLs: ("Yes", NULL, "No") gives "Yes" index 0 and "No" index 1.
	for (const char* label : labels) {
		if (label != NULL)
			fButtons[fButtonCount++].SetTo(label);
	}
	if (fButtonCount == 0)
		fButtons[fButtonCount++].SetTo("OK");
}


const char*
BAlert::ButtonLabel(int32 index) const
{
	if (index < 0 || index >= fButtonCount)
		return NULL;
	return fButtons[index].String();
}
