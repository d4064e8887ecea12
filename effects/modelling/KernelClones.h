// Hot kernels may be built twice, for wide registers (AVX2) and for the baseline, with the loader
// choosing one at start-up. That needs the GNU indirect functions of x86-64 Linux; the thread
// sanitizer's runtime is not up yet when the loader makes that choice, so its builds keep the
// baseline only. Mark such a kernel with VANTREL_KERNEL_CLONES; both builds must give the same bits.
#pragma once

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define VANTREL_KERNEL_THREAD_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define VANTREL_KERNEL_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && ! defined(VANTREL_KERNEL_THREAD_SANITIZER)
 #define VANTREL_KERNEL_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define VANTREL_KERNEL_CLONES
#endif
