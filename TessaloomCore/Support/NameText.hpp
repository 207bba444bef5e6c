#pragma once
#include <string>
#include <string_view>

// Names from outside (a file's, a folder's, a path) as they stand in the
// program's own sentences. Anyone can name a file: a name may hold a line
// break, which would read as a line of its own in a list of failures, or a
// bidirectional control, which turns the rest of the sentence around on
// screen ("U+202E" makes "gpj.exe" read "exe.jpg").
namespace tessaloom::NameText {

// The text with ill-formed UTF-8 as U+FFFD and the characters that break a
// line or turn the text around without drawing shown as visible escapes
// ("\n", "\t", "\r", else "\u" and four hexadecimal digits): control
// characters (C0, DEL, C1), the line and paragraph separators and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069). Any other text comes back as it is. A backslash is not
// escaped: the form is for reading, not for writing the text back.
//
// It is also how a name standing alone shows, as a list's row, a card or a
// heading: nothing else added, so that its own letters decide its
// direction. A line break, an override or an embedding in a name can
// neither make it read as another name ("report\u202Efdp.exe" cannot pass
// for "reportexe.pdf") nor add a line that looks like the screen's own. The
// escapes are shown rather than the characters dropped: "a\nb" is not taken
// for a file named "a b".
std::string escaped(std::string_view text);

// The name as one piece of a sentence: escaped as above, so that the user
// sees what is there; and a name with right-to-left letters is set apart by
// a first-strong isolate (U+2068 to U+2069), so that its direction neither
// takes the sentence's words or digits beside it nor sets the paragraph's,
// and led by a left-to-right mark: a layout that takes a paragraph's
// direction from its first strong letter without looking past isolates
// (Qt's text documents, some notification servers) would otherwise lay out
// a sentence that begins with the name right to left, its full stop at the
// far end.
std::string inSentence(std::string_view name);

}  // namespace tessaloom::NameText
