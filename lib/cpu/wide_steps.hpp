// Whether the processor runs the 32-byte (AVX2) loops. Asked once per process:
// the answer cannot change while it runs, and the loops ask on every call.
#pragma once

#if defined(__x86_64__)

namespace trelvik::cpu {

inline bool wide_steps() noexcept {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}

}  // namespace trelvik::cpu

#endif
