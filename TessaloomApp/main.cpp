#include "TessaloomApp/Shell/AppEntry.hpp"

int main(int argc, char** argv) { return tessaloom::AppEntry::main(argc, argv); }
