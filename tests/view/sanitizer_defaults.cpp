// Qt 5.15's offscreen platform never frees its screen and cursor (they are made once, when
// QApplication sets up the platform). The leak report names that allocation only with full
// stacks, which the allocator then records for every allocation of this test program.

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
