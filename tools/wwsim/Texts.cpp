/*
 * Holds the device's texts and converts them to the bytes sent on the line. One table, kFields,
 * ties each option name to its member and its two defaults; Defaults fills the members from it and
 * Set replaces one by name. Defaults overwrites every member, so it has to run before Set.
 */
#include "Texts.h"

#include <cerrno>
#include <iconv.h>

namespace wwsim {

namespace {

struct TextField {
	const char* name;
	std::string Texts::*field;
	const char* english;
	const char* japanese;
};

// Names() repeats these names by hand, so a new row needs an entry there as well. In the Japanese
// ls-header each character takes two bytes, which keeps the columns in line with the English ones.
const TextField kFields[] = {
	{"banner", &Texts::banner, "WonderWitch console ready (wwsim)",
		"ワンダーウィッチ コンソール 準備完了 (wwsim)"},
	{"ok", &Texts::ok, "OK", "完了"},
	{"listing", &Texts::listing, "Listing follows", "一覧を送ります"},
	{"sending", &Texts::sending, "Sending file, start XMODEM receive",
		"ファイルを送信します。XMODEM 受信を開始してください"},
	{"receiving", &Texts::receiving, "Ready to receive, start XMODEM send",
		"受信します。XMODEM 送信を開始してください"},
	{"ls-header", &Texts::listHeader, "name             attr     size date",
		"名前             属性   サイズ 日付"},
	{"unknown", &Texts::unknown, "Unknown command", "不明なコマンドです"},
	{"syntax", &Texts::syntax, "Syntax error in arguments", "引数が正しくありません"},
	{"not-found", &Texts::notFound, "No such file or directory",
		"ファイルまたはディレクトリがありません"},
	{"not-directory", &Texts::notDirectory, "Not a directory", "ディレクトリではありません"},
	{"not-file", &Texts::notFile, "Not a file", "ファイルではありません"},
	{"outside", &Texts::outside, "Path not allowed", "そのパスは使えません"},
	{"refused", &Texts::refused, "Command refused", "コマンドは拒否されました"},
	{"aborted", &Texts::aborted, "Transfer aborted", "転送を中止しました"},
	{"store-failed", &Texts::storeFailed, "Cannot store file", "ファイルを保存できません"},
	{"chatter", &Texts::chatter, "Device busy, please wait", "処理中です。しばらくお待ちください"},
};

} // namespace


bool
ToShiftJis(const std::string& utf8, std::string* sjis)
{
	// Cleared first, so the target is empty after a failure; the two arguments must not be the
	// same string.
	sjis->clear();
	iconv_t converter = iconv_open("CP932", "UTF-8");
	if (converter == reinterpret_cast<iconv_t>(-1))
		return false;
	// A CP932 character has at most two bytes, so this is room enough: テスト is 9 bytes of UTF-8,
	// gets 22 and fills 6.
	std::string out(utf8.size() * 2 + 4, '\0');
	char* in = const_cast<char*>(utf8.data());
	size_t inLeft = utf8.size();
	char* outPointer = out.data();
	size_t outLeft = out.size();
	size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
	iconv_close(converter);
	if (result == static_cast<size_t>(-1) || inLeft != 0)
		return false;
	out.resize(out.size() - outLeft);
	*sjis = out;
	return true;
}


bool
Texts::Defaults(bool japanese, Texts* texts, std::string* error)
{
	for (const TextField& field : kFields) {
		// The English texts are plain ASCII and skip iconv, so they work without CP932 support.
		if (!japanese) {
			texts->*field.field = field.english;
			continue;
		}
		if (!ToShiftJis(field.japanese, &(texts->*field.field))) {
			*error = "iconv has no UTF-8 to CP932 conversion";
			return false;
		}
	}
	return true;
}


bool
Texts::Set(const std::string& assignment, std::string* error)
{
	// The first '=' splits, so "ok=a=b" sets the text "a=b". Without one, no row matches and the
	// unknown-text message results.
	std::string::size_type equals = assignment.find('=');
	std::string name = assignment.substr(0, equals);
	for (const TextField& field : kFields) {
		if (equals == std::string::npos || name != field.name)
			continue;
		std::string text = assignment.substr(equals + 1);
		if (text.find_first_of("\r\n") != std::string::npos) {
			*error = "text " + name + " must be one line";
			return false;
		}
		if (!ToShiftJis(text, &(this->*field.field))) {
			*error = "text " + name + " has no Shift-JIS form";
			return false;
		}
		return true;
	}
	*error = "unknown text '" + assignment + "' (want NAME=TEXT, NAME one of " + Names() + ")";
	return false;
}


const char*
Texts::Names()
{
	// Usage breaks this list at its spaces.
	return "banner, ok, listing, sending, receiving, ls-header, unknown, syntax, not-found, "
		   "not-directory, not-file, outside, refused, aborted, store-failed, chatter";
}

} // namespace wwsim
