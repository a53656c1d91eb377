#pragma once
// The shared test folder and file helpers, under the names the home window's tests use.
#include "vantrel/test/temp_dir.hpp"

namespace vantrel::home::testing {

using vantrel::test::read_file;
using vantrel::test::TempDir;
// Writes the bytes, creating missing folders; `executable` sets mode 0755.
using vantrel::test::write_file;

} // namespace vantrel::home::testing
