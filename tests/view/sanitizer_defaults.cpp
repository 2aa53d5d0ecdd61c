// Qt 5.15's offscreen platform never frees its screen and cursor (they are made once, when
// QApplication sets up the platform). The leak report names that allocation only with full
// stacks, which the allocator then records for every allocation of this test program.

//
// intercept_tls_get_addr=0: see LXCAM_VIEW_ASAN_TLS in CMakeLists.txt. The module and the SDK
// stand-in, loaded by this program, keep thread_local variables, whose blocks this toolchain's
// leak checker can mistake for a range it then crashes scanning at exit.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
