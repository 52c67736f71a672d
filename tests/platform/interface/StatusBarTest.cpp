// The status bar: value, maximum, texts and labels as the kit keeps them and as its widget shows
// them, in the determinate and the indeterminate form.

#include <StatusBar.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

using BPrivate::InterfaceTesting;

namespace {

// Compares what a BStatusBar reports about its value, texts and labels with the QLabels and the
// QProgressBar inside its widget. Labels are found by object name, "leading" or "trailing", and
// the filled share is worked out from the progress bar's range. The widget is read straight after
// each change, without running the event loop. Filled() divides by that range, so it must not be
// called in the indeterminate form, where minimum and maximum are both 0.
QLabel*
Line(BStatusBar* bar, const char* which)
{
	return InterfaceTesting::WidgetOf(bar)->findChild<QLabel*>(which);
}


QProgressBar*
Bar(BStatusBar* bar)
{
	return InterfaceTesting::WidgetOf(bar)->findChild<QProgressBar*>();
}


// The bar's filled share, in thousandths.
int
Filled(BStatusBar* bar)
{
	QProgressBar* widget = Bar(bar);
	// Widened to 64 bits before the multiplication, which could overflow an int for a large range.
	return (int)((int64)(widget->value() - widget->minimum()) * 1000
		/ (widget->maximum() - widget->minimum()));
}

} // namespace


TEST(StatusBarTest, UpdatesAddUpAndStayInsideTheMaximum)
{
	BStatusBar bar(BRect(0, 0, 299, 39), "progress");
	EXPECT_EQ(100.0f, bar.MaxValue());
	EXPECT_EQ(0.0f, bar.CurrentValue());
	bar.SetMaxValue(262144);

	// The deltas add up: 128 + 65408 = 65536, a quarter of 262144, which is 250 thousandths. The
	// first step is under half a thousandth and is cut to 0.
	struct Step {
		float delta;
		float value;
		int filled;
	} const steps[] = {
		{128, 128, 0}, {65408, 65536, 250}, {131072, 196608, 750},
		{131072, 262144, 1000}, // beyond the maximum: held at it
		{-300000, 0, 0},		// below 0: held at 0
	};
	for (const Step& step : steps) {
		bar.Update(step.delta);
		EXPECT_EQ(step.value, bar.CurrentValue()) << step.delta;
		EXPECT_EQ(step.filled, Filled(&bar)) << step.delta;
	}

	bar.SetTo(131072);
	EXPECT_EQ(500, Filled(&bar));
	bar.SetMaxValue(65536);
	EXPECT_EQ(65536.0f, bar.CurrentValue()) << "a smaller maximum holds the value";
	EXPECT_EQ(1000, Filled(&bar));
	bar.SetMaxValue(0);
	EXPECT_EQ(0, Filled(&bar)) << "no maximum, an empty bar";
}


TEST(StatusBarTest, TextsAndLabelsShareTheLineAndResetKeepsTheMaximum)
{
	BStatusBar bar(BRect(0, 0, 299, 39), "progress", "だうんろーど", "のこり");
	EXPECT_EQ(QString("だうんろーど"), Line(&bar, "leading")->text());
	EXPECT_EQ(QString("のこり"), Line(&bar, "trailing")->text());

	bar.SetMaxValue(1000);
	bar.Update(250, "a.fx", "3 びょう");
	EXPECT_STREQ("a.fx", bar.Text());
	EXPECT_STREQ("3 びょう", bar.TrailingText());
	// The label comes before the text on the leading side and after it on the trailing side, with
	// a space between.
	EXPECT_EQ(QString("だうんろーど a.fx"), Line(&bar, "leading")->text());
	EXPECT_EQ(QString("3 びょう のこり"), Line(&bar, "trailing")->text());

	bar.Update(250);
	EXPECT_STREQ("a.fx", bar.Text()) << "NULL texts leave the texts";
	// Here NULL clears the text, unlike in Update().
	bar.SetText(NULL);
	EXPECT_STREQ("", bar.Text());
	bar.SetTrailingText("<b>x</b>");
	EXPECT_EQ(Qt::PlainText, Line(&bar, "trailing")->textFormat());

	bar.Reset("あっぷろーど");
	EXPECT_EQ(0.0f, bar.CurrentValue());
	EXPECT_EQ(1000.0f, bar.MaxValue());
	EXPECT_STREQ("", bar.TrailingText());
	EXPECT_STREQ("", bar.TrailingLabel());
	EXPECT_EQ(QString("あっぷろーど"), Line(&bar, "leading")->text());
	EXPECT_TRUE(Line(&bar, "trailing")->text().isEmpty());
}


TEST(StatusBarTest, TheIndeterminateFormMovesAndKeepsTheValue)
{
	BStatusBar bar(BRect(0, 0, 299, 39), "progress");
	bar.SetMaxValue(1000);
	bar.Update(400);
	bar.SetIndeterminate(true);
	EXPECT_TRUE(bar.IsIndeterminate());
	EXPECT_EQ(0, Bar(&bar)->minimum());
	EXPECT_EQ(0, Bar(&bar)->maximum()) << "Qt's busy form";
	// Still counted while the busy form is shown: 400 + 100 appears as 500 of 1000 once that form
	// ends.
	bar.Update(100);
	EXPECT_EQ(500.0f, bar.CurrentValue());
	EXPECT_EQ(0, Bar(&bar)->maximum());

	bar.SetIndeterminate(false);
	EXPECT_EQ(500, Filled(&bar));
}
