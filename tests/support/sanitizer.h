#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer: their allocators
// report an allocation failure themselves and reserve terabytes of address space, so
// tests of what the program does when memory runs out skip there.

namespace qvtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedAllocator = true;
#else
inline constexpr bool kSanitizedAllocator = false;
#endif
#else
inline constexpr bool kSanitizedAllocator = false;
#endif

}  // namespace qvtest
