#pragma once
// The brand values the mail back end needs, from the suite's brand records.
#include <string>

namespace vantrel::mail {

// The mail module's display name; names the program in texts and the credential entries.
std::string mail_module_name();

} // namespace vantrel::mail
