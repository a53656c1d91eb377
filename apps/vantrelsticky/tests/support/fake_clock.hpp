#pragma once
// A clock that moves only when the test moves it.
#include "sticky_app.hpp"

namespace vantrel::sticky::testing {

class FakeClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::uint64_t unix = 1766000000;
    std::chrono::steady_clock::time_point monotonic() const override { return now; }
    std::uint64_t unix_seconds() const override { return unix; }
    void advance(std::chrono::milliseconds d) { now += d; }
};

} // namespace vantrel::sticky::testing
