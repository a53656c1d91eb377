#pragma once
// The shared test folder and file helpers, under the names the board's tests use.
#include "vantrel/test/temp_dir.hpp"

namespace vantrel::sticky::testing {

using vantrel::test::read_file;
using vantrel::test::TempDir;
using vantrel::test::write_file;

} // namespace vantrel::sticky::testing
