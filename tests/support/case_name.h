#pragma once

#include <string>

#include <gtest/gtest.h>

namespace fieldlink_test {

// Names each instance of a table-driven test after its case's name field.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
        return std::string(tested.param.name);
    }
};

} // namespace fieldlink_test
