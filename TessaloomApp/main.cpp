#include "TessaloomApp/Shell/AppEntry.hpp"
#include "TessaloomApp/Shell/BatchOrganizer.hpp"

int main(int argc, char** argv) {
    tessaloom::organizerFactory() = tessaloom::makeBatchOrganizer;
    return tessaloom::AppEntry::main(argc, argv);
}
