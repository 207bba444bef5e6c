#include "TessaloomApp/Shell/AppEntry.hpp"
#include "TessaloomApp/Model/BatchOrganizer.hpp"

int main(int argc, char** argv) {
    tessaloom::organizerFactory() = tessaloom::makeBatchOrganizer;
    return tessaloom::AppEntry::main(argc, argv);
}
