#pragma once
// The shared test folder and file helpers, under the names the editor's tests use. read_bytes
// and write_bytes throw when the file cannot be read or written.
#include "vantrel/test/temp_dir.hpp"

namespace vantrel::notes::testing {

using vantrel::test::read_bytes;
using vantrel::test::TempDir;
using vantrel::test::write_bytes;

} // namespace vantrel::notes::testing
