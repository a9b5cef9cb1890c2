/*
 * Turns an errno into a tag-writer Failure, numbered osBase plus errno, with the system's text
 * appended.
 */
#include "adapters/tags/Errors.h"

#include <cstring>

namespace kestrova::tags::errors {

Failure osFailure(int errnoValue, const std::string& what) {
    // For example, errno 2 gives number 70002 and the message what, ": " and strerror(2)'s text.
    return Failure(osBase + errnoValue, what + ": " + std::strerror(errnoValue));
}

} // namespace kestrova::tags::errors
