// Lock contracts the compiler checks: Clang's thread-safety attributes,
// spelled as macros that are empty for every other compiler. A member marked
// KM_GUARDED_BY(m_cs) may only be touched with m_cs held; a function marked
// KM_REQUIRES(m_cs) only be called with it held; KM_EXCLUDES(m_cs) only
// without it. The test command builds once with Clang and
// -Werror=thread-safety, so a broken contract fails the build.
#pragma once

#if defined(__clang__)
#define KM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KM_THREAD_ANNOTATION(x)
#endif

#define KM_CAPABILITY(name) KM_THREAD_ANNOTATION(capability(name))
#define KM_SCOPED_CAPABILITY KM_THREAD_ANNOTATION(scoped_lockable)
#define KM_GUARDED_BY(x) KM_THREAD_ANNOTATION(guarded_by(x))
#define KM_PT_GUARDED_BY(x) KM_THREAD_ANNOTATION(pt_guarded_by(x))
#define KM_ACQUIRED_BEFORE(...) KM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define KM_ACQUIRED_AFTER(...) KM_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define KM_REQUIRES(...) KM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KM_ACQUIRE(...) KM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KM_RELEASE(...) KM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KM_TRY_ACQUIRE(...) KM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KM_EXCLUDES(...) KM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KM_ASSERT_CAPABILITY(x) KM_THREAD_ANNOTATION(assert_capability(x))
#define KM_RETURN_CAPABILITY(x) KM_THREAD_ANNOTATION(lock_returned(x))
#define KM_NO_THREAD_SAFETY_ANALYSIS KM_THREAD_ANNOTATION(no_thread_safety_analysis)
