// The sanitizer this test binary is built with, for the tests that set limits on the programs
// they run: a sanitizer needs its own address space and takes its limits through its options.
#pragma once

namespace lift::test {

// The environment variable of the sanitizer's options; nullptr in a plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr const char* kSanitizerOptions = "ASAN_OPTIONS";
#elif defined(__SANITIZE_THREAD__)
inline constexpr const char* kSanitizerOptions = "TSAN_OPTIONS";
#else
inline constexpr const char* kSanitizerOptions = nullptr;
#endif

}  // namespace lift::test
