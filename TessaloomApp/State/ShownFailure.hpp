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

}  // namespace tessaloom
