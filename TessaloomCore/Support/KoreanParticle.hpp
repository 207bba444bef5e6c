#pragma once
#include <string>
#include <string_view>

// The Korean particles whose form follows the sound that ends the word
// before them: 이/가, 은/는, 을/를, 과/와, 이에요/예요 and 으로/로. Texts put
// a name the program learns only at run time (a task, a file, a search, a
// connector) before one of them through here.
namespace tessaloom::KoreanParticle {

// How a text ends when read aloud.
enum class Ending { vowel, rieul, consonant, unknown };

// Read from the last letter or digit, past spaces, closing punctuation and
// quotes, characters that do not draw (controls, direction marks and
// isolates: a name set apart in a sentence ends in its letters), and past a
// closing note in parentheses ("활동 기록(앱·주소)" ends in 기록):
// - a Hangul syllable or letter by its final consonant;
// - a digit as Korean reads it (영 일 이 삼 사 오 육 칠 팔 구: "10" ends in 영,
//   as 십 ends in a consonant);
// - Latin letters: a capital abbreviation ("GPT", "HTML", the "AI" of
//   "OpenAI"), a single letter ("4o") or a file's extension ("main.cpp") by
//   the letters' names, L and R ending in ㄹ (엘, 알), M and N in another
//   consonant (엠, 엔), the rest in a vowel; a word ("Zul", "Slack",
//   "Chrome", "Docker", and capital words of four letters or more with a
//   vowel, "GNOME") as Korean writes English words: l and le end in ㄹ; m,
//   n, ng, me and ne in a consonant; c and k after a vowel, ck, p and t
//   after a single vowel, pp and tt in a consonant; everything else (r, s,
//   a silent e…) in a vowel;
// - anything else (an emoji, a symbol, Chinese characters, nothing) unknown.
Ending ending(std::string_view text);

enum class Kind {
    subject,    // 이 / 가
    topic,      // 은 / 는
    object,     // 을 / 를
    with,       // 과 / 와
    copula,     // 이에요 / 예요
    direction,  // 으로 / 로, 로 after ㄹ as after a vowel
};

// The particle's form after `text`; where its ending is unknown, both forms,
// the one after a consonant first: "을(를)", "(이)에요", "(으)로".
std::string after(std::string_view text, Kind kind);

}  // namespace tessaloom::KoreanParticle
