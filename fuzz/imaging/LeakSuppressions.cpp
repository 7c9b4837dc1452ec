// Leaks inside Debian's libraries that we hold no handle to free: jxrlib's contexts for an
// interleaved alpha channel and those its ImageStrDecInit fails to return (scripts/lsan.supp
// says more), libheif's dav1d glue drops its data on some damaged AVIF streams, and x265 keeps
// blocks of the first HEVC encode for the process. The renderer's per-thread scratch
// blocks are held in oneTBB's thread-specific storage, which tbbmalloc maps outside the heap that leak checking scans,
// so they look lost once a worker has kept a few. Leak checking passes over these in the harnesses and in the tests
// that replay them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:ImageStrDecInit\nleak:initLookupTables\nleak:libdav1d.so\nleak:libx265.so\nleak:gfx::render::Scratch::"
           "Buffer\n";
}
