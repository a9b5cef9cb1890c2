/*
 * Builds the Failure values a conversion reports, numbering operating-system errors 10000 plus
 * errno and mapping caught exceptions by the header's table.
 */
#include "shared/conversion/ConversionErrors.h"

#include <new>

namespace kestrova::conversion::errors {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

Failure osFailure(const std::error_code& error, const std::string& what, const std::string& path) {
    return Failure(osBase + error.value(), what + " " + quoted(path) + ": " + error.message());
}

// A Failure is returned unchanged before the general cases. A std::system_error of generic code 28
// becomes 10028, and one of any other category falls to 699.
Failure failureOf(const std::exception& caught) {
    if (const auto* failure = dynamic_cast<const Failure*>(&caught))
        return *failure;
    if (dynamic_cast<const std::bad_alloc*>(&caught))
        return Failure(outOfMemory, "Out of memory: close other programs and convert again");
    // On this platform both categories hold errno values.
    if (const auto* system = dynamic_cast<const std::system_error*>(&caught);
        system && (system->code().category() == std::generic_category() ||
                   system->code().category() == std::system_category()))
        return Failure(osBase + system->code().value(), system->what());
    return Failure(unexpected, std::string("Unexpected failure: ") + caught.what());
}

// Number 604 gives "Erro No604 occured.", a lone carriage return, then the description.
std::string conversionErrorMessage(const Failure& failure) {
    return "Erro No" + std::to_string(failure.number()) + " occured." + "\r" +
           " Error Description " + failure.description();
}

} // namespace kestrova::conversion::errors
