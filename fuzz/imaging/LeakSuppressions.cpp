// Leaks inside Debian's libraries, not ours: jxrlib keeps the context it makes for an
// interleaved alpha channel, and libheif's dav1d glue drops its data on some damaged AVIF
// streams. Leak checking passes over them in the harnesses and in the tests that replay them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjpegxr.so\nleak:libdav1d.so\n"; }
