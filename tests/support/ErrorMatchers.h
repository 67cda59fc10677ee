#pragma once

#include <functional>
#include <gtest/gtest.h>

// Runs `body` and checks that it throws exactly `ErrorType` with the given case.
template<typename ErrorType>
::testing::AssertionResult throwsCase(const std::function<void()>& body, typename ErrorType::Code expected)
{
    try {
        body();
    } catch (const ErrorType& e) {
        if (e.code() == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << e.domain() << " case " << e.code() << ", expected " << expected;
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "threw another error: " << e.what();
    }
    return ::testing::AssertionFailure() << "threw nothing";
}
