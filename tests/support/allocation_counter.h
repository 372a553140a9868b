#pragma once

// Counts heap allocations: every test binary goes through the replaced global
// operator new of allocation_counter.cpp.
//
//   const long before = fieldlink_test::AllocationCount();
//   ...code that must not allocate...
//   EXPECT_EQ(fieldlink_test::AllocationCount(), before);

namespace fieldlink_test {

long AllocationCount();

} // namespace fieldlink_test
