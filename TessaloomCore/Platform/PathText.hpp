#pragma once
#include <string>
#include <string_view>

// Lexical path operations on text, without touching the disk. Resource keys
// are built from paths as the user's applications report them, which may name
// files that no longer exist, so nothing here resolves links or checks existence.
namespace tessaloom::PathText {

// Expands a leading "~" (the current user's home folder) and removes ".",
// "..", repeated and trailing slashes. ".." at the root stays at the root; a
// relative path keeps the ".." it cannot resolve, and one that reduces to
// nothing becomes "".
std::string standardized(std::string_view path);

// The last component: "/a/b/" gives "b", "/" gives "/", "" gives "".
std::string lastComponent(std::string_view path);

// The path without its last component: "/a/b" gives "/a", "/a" gives "/",
// "b" gives "".
std::string deletingLastComponent(std::string_view path);

// The extension of the last component, without its dot, as written: "a.tar.gz"
// gives "gz"; "Makefile", "file." and ".zshrc" give "".
std::string extension(std::string_view path);

}  // namespace tessaloom::PathText
