// The string view: its text and alignment on the widget, shown as plain text.

#include <StringView.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QLabel>

#include <gtest/gtest.h>

using BPrivate::InterfaceTesting;

// Sets texts and alignments on a BStringView and checks that its QLabel shows them as given, with
// markup left as plain characters.
TEST(StringViewTest, TextAndAlignmentReachTheWidgetAsPlainText)
{
	BStringView view(BRect(10, 5, 209, 24), "name", NULL);
	QLabel* label = qobject_cast<QLabel*>(InterfaceTesting::WidgetOf(&view));
	ASSERT_NE(nullptr, label);
	EXPECT_STREQ("", view.Text());
	// A BRect includes both edges: 10 to 209 is 200 pixels, 5 to 24 is 20.
	EXPECT_EQ(QRect(10, 5, 200, 20), label->geometry());

	struct Case {
		const char* text;
		alignment align;
		Qt::Alignment shown;
	} const cases[] = {
		{"きゅー 2 こ", B_ALIGN_LEFT, Qt::AlignLeft},
		{"<i>a.fx</i>", B_ALIGN_RIGHT, Qt::AlignRight},
		{"", B_ALIGN_CENTER, Qt::AlignHCenter},
	};
	for (const Case& c : cases) {
		view.SetText(c.text);
		view.SetAlignment(c.align);
		EXPECT_STREQ(c.text, view.Text());
		EXPECT_EQ(c.align, view.Alignment());
		EXPECT_EQ(QString::fromUtf8(c.text), label->text()) << c.text;
		// The kit's alignment is horizontal; the vertical centring must survive each change.
		EXPECT_EQ(c.shown | Qt::AlignVCenter, label->alignment()) << c.text;
	}
	EXPECT_EQ(Qt::PlainText, label->textFormat());
	// NULL reads back as an empty string, not as a null pointer.
	view.SetText(NULL);
	EXPECT_STREQ("", view.Text());
}
