#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace tessaloom {

// What a screen says when something the user did has failed: our failures'
// own Korean sentence (the store's, one for each kind of its errors), and for
// any other exception, whose text is a library's English, a sentence of ours.
// The exception's technical text goes to the app log, after `action` ("대화
// 삭제 실패"). Safe on any thread.
std::string shownFailure(const std::exception& e, std::string_view action);

// What a screen says when what the user deleted is gone from the records
// but `files` of its files could not go yet (their disk away, or their
// folder refusing): `done` says what went, the rest that they wait and go
// when they can. The app log names each file.
std::string filesLeftNotice(std::string_view done, std::size_t files);

}  // namespace tessaloom
