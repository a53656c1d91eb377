#pragma once
// A unique temporary folder for one test, removed afterwards: the shared test helper.
#include "vantrel/test/temp_dir.hpp"
