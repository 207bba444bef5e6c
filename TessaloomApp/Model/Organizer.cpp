#include "TessaloomApp/Model/Organizer.hpp"

namespace tessaloom {

OrganizerFactory& organizerFactory() {
    static OrganizerFactory factory;
    return factory;
}

}  // namespace tessaloom
