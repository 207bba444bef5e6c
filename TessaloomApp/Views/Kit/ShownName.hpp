#pragma once
#include <QString>
#include <string_view>

namespace tessaloom {

// A name from outside (a file's, a folder's, a task's, a conversation's) as
// a row, a card or a heading shows it on its own: line breaks, controls and
// direction overrides show as escapes, as `NameText::escaped` writes them.
QString shownName(std::string_view name);
QString shownName(const QString& name);

// The name as a piece of one of the screen's sentences: the same escapes,
// and a name written right to left set apart so that the sentence stays
// laid out left to right, as `NameText::inSentence` writes it.
QString sentenceName(std::string_view name);

}  // namespace tessaloom
