#pragma once
#include <string>
#include <string_view>

// Text out of the bytes of a file whose encoding nobody stated.
namespace tessaloom::TextDecoding {

// The text of a file's bytes, read in one pass: UTF-8 when the bytes are
// UTF-8, else the Korean legacy encoding (CP949, which holds EUC-KR) when
// they are that whole, else UTF-8 with each ill-formed sequence as U+FFFD.
// A character cut off at the end (a read that stopped at a limit) is left
// out.
std::string readable(std::string_view bytes);

}  // namespace tessaloom::TextDecoding
