/*
 * Asks the suite's brand record for the name on each call.
 */
#include "brand_names.hpp"

#include <vantrel/brand.hpp>

namespace vantrel::mail {

std::string mail_module_name() { return vantrel::brand().modules.mail; }

} // namespace vantrel::mail
