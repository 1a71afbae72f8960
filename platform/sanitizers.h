// Whether this build runs under the address or leak checker, for code that
// keeps freed memory for reuse or leaves memory to the process's end: both
// would hide from the checker what it is there to see.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VORLA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLA_ASAN 1
#endif
#endif

#if defined(__has_feature)
#if __has_feature(leak_sanitizer)
#define VORLA_LSAN 1
#endif
#endif

namespace platform {
#ifdef VORLA_ASAN
inline constexpr bool kAddressChecked = true;
#else
inline constexpr bool kAddressChecked = false;
#endif
// The address checker brings the leak checker with it.
#if defined(VORLA_ASAN) || defined(VORLA_LSAN)
inline constexpr bool kLeakChecked = true;
#else
inline constexpr bool kLeakChecked = false;
#endif
}  // namespace platform
